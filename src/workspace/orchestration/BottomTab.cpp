/*
 * Keeps the fixed texts of each bottom tab in one switch, from which rawValue and icon each take
 * their half; the way back from text to tab goes over allBottomTabs instead.
 */
#include "workspace/orchestration/BottomTab.h"

#include "common/RawValue.h"

using namespace Qt::StringLiterals;

namespace qel {
namespace {

struct TabTexts {
    QStringView rawValue;
    QStringView icon;
};

TabTexts textsOf(BottomTab tab)
{
    // Without a default label, a compiler can warn here about a tab added to the enum but not
    // handled. A value outside the enum must not get this far: Q_UNREACHABLE makes that undefined
    // behaviour.
    switch (tab) {
    case BottomTab::Terminal:
        return {u"Terminal", u"terminal"};
    case BottomTab::Output:
        return {u"Output", u"list.bullet.rectangle"};
    case BottomTab::Issues:
        return {u"Issues", u"exclamationmark.triangle"};
    case BottomTab::Devices:
        return {u"Devices", u"iphone"};
    case BottomTab::Build:
        return {u"Build", u"hammer"};
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace

QString rawValue(BottomTab tab)
{
    return textsOf(tab).rawValue.toString();
}

std::optional<BottomTab> bottomTabFromRawValue(QStringView text)
{
    return enumFromRawValue(allBottomTabs, text);
}

QString icon(BottomTab tab)
{
    return textsOf(tab).icon.toString();
}

} // namespace qel
