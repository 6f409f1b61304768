/*
 * Converts the layout presets to their text names and back.
 */
#include "workspace/orchestration/LayoutFocus.h"

#include "common/RawValue.h"

using namespace Qt::StringLiterals;

namespace qel {

QString rawValue(LayoutFocus focus)
{
    switch (focus) {
    case LayoutFocus::Balanced:
        return u"balanced"_s;
    case LayoutFocus::Editor:
        return u"editor"_s;
    case LayoutFocus::Chat:
        return u"chat"_s;
    case LayoutFocus::Bottom:
        return u"bottom"_s;
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<LayoutFocus> layoutFocusFromRawValue(QStringView text)
{
    // Searches allLayoutFocuses, so a new preset has to be added to that array as well as to
    // rawValue, or its name is not read back.
    return enumFromRawValue(allLayoutFocuses, text);
}

} // namespace qel
