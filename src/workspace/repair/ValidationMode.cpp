#include "workspace/repair/ValidationMode.h"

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
    if (text == "quickAnalyze"_L1)
        return ValidationMode::QuickAnalyze;
    if (text == "fullBuild"_L1)
        return ValidationMode::FullBuild;
    return std::nullopt;
}

} // namespace qel
