/*
 * Maps each side panel section to its text and symbol through one table-like switch, which both
 * getters read. Parsing goes the other way, over allSideRails, so a section missing there cannot
 * be found from its text.
 */
#include "workspace/orchestration/SideRail.h"

#include "common/RawValue.h"

using namespace Qt::StringLiterals;

namespace qel {
namespace {

struct RailTexts {
    // Views suffice because they point at string literals, which live as long as the program.
    QStringView rawValue;
    QStringView icon;
};

RailTexts textsOf(SideRail rail)
{
    switch (rail) {
    case SideRail::Explorer:
        return {u"Explorer", u"folder"};
    case SideRail::Devices:
        return {u"Devices", u"iphone"};
    case SideRail::Environment:
        return {u"Environment", u"cpu"};
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace

QString rawValue(SideRail rail)
{
    return textsOf(rail).rawValue.toString();
}

std::optional<SideRail> sideRailFromRawValue(QStringView text)
{
    return enumFromRawValue(allSideRails, text);
}

QString icon(SideRail rail)
{
    return textsOf(rail).icon.toString();
}

} // namespace qel
