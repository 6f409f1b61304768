#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace qel {

// What kind of build problem an issue is; the repair loop narrates each cycle with its label.
enum class IssueCategory {
    Dart,
    Pubspec,
    Xcode,
    Xcconfig,
    Gradle,
    NextTsc,
    NextBuild,
    Swift,
    Signing,
    Assets,
    Sync,
    FlutterModule,
    Imports,
    Navigation,
    Unknown,
};

inline constexpr std::array allIssueCategories{
    IssueCategory::Dart,    IssueCategory::Pubspec,    IssueCategory::Xcode,     IssueCategory::Xcconfig,
    IssueCategory::Gradle,  IssueCategory::NextTsc,    IssueCategory::NextBuild, IssueCategory::Swift,
    IssueCategory::Signing, IssueCategory::Assets,     IssueCategory::Sync,      IssueCategory::FlutterModule,
    IssueCategory::Imports, IssueCategory::Navigation, IssueCategory::Unknown,
};

// The case name as text: "dart", "nextTsc", "flutterModule", ...
QString rawValue(IssueCategory category);
// An exact, case-sensitive raw value; any other text gives nothing.
std::optional<IssueCategory> issueCategoryFromRawValue(QStringView text);

QString label(IssueCategory category);
// Whether a quick analysis is enough to check a repair of this kind.
bool prefersQuickAnalyze(IssueCategory category);

} // namespace qel
