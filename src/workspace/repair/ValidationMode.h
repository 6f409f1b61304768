#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace qel {

// How a project is checked after a repair: a static analysis or type check only, or a whole build.
enum class ValidationMode { QuickAnalyze, FullBuild };

inline constexpr std::array allValidationModes{ValidationMode::QuickAnalyze, ValidationMode::FullBuild};

// "quickAnalyze" or "fullBuild", the name log lines and the chat use.
QString rawValue(ValidationMode mode);
std::optional<ValidationMode> validationModeFromRawValue(QStringView text);

} // namespace qel
