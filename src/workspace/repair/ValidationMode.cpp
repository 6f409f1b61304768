/*
 * Maps each validation mode to its text and back; a new mode must join both the switch and
 * allValidationModes, which the way back is given.
 */
#include "workspace/repair/ValidationMode.h"

#include "common/RawValue.h"

using namespace Qt::StringLiterals;

namespace qel {

QString rawValue(ValidationMode mode)
{
    switch (mode) {
    case ValidationMode::QuickAnalyze:
        return u"quickAnalyze"_s;
    case ValidationMode::FullBuild:
        return u"fullBuild"_s;
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<ValidationMode> validationModeFromRawValue(QStringView text)
{
    return enumFromRawValue(allValidationModes, text);
}

} // namespace qel
