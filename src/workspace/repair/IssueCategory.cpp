/*
 * Keeps the fixed texts and the check preference of the issue categories. One switch holds a row
 * per category, and the three forward lookups each read one field of that row. The way back from
 * text searches the header's list of categories instead, so a new category needs both a row here
 * and an entry in that list.
 */
#include "workspace/repair/IssueCategory.h"

#include "common/RawValue.h"

using namespace Qt::StringLiterals;

namespace qel {

namespace {

struct CategoryTraits {
    // Both texts are views of string literals, which live as long as the program, so a row can be
    // returned by value.
    QLatin1StringView rawValue;
    QLatin1StringView label;
    bool prefersQuickAnalyze;
};

CategoryTraits traitsOf(IssueCategory category)
{
    switch (category) {
    case IssueCategory::Dart:
        return {"dart"_L1, "Dart compile"_L1, true};
    case IssueCategory::Pubspec:
        return {"pubspec"_L1, "pubspec / deps"_L1, true};
    case IssueCategory::Xcode:
        return {"xcode"_L1, "Xcode / pbxproj"_L1, false};
    case IssueCategory::Xcconfig:
        return {"xcconfig"_L1, "iOS xcconfig"_L1, false};
    case IssueCategory::Gradle:
        return {"gradle"_L1, "Gradle / Android"_L1, false};
    case IssueCategory::NextTsc:
        return {"nextTsc"_L1, "TypeScript"_L1, true};
    case IssueCategory::NextBuild:
        return {"nextBuild"_L1, "Next.js build"_L1, false};
    case IssueCategory::Swift:
        return {"swift"_L1, "Swift compile"_L1, false};
    case IssueCategory::Signing:
        return {"signing"_L1, "Code signing"_L1, false};
    case IssueCategory::Assets:
        return {"assets"_L1, "Assets"_L1, true};
    case IssueCategory::Sync:
        return {"sync"_L1, "Disk sync / folder marker"_L1, true};
    case IssueCategory::FlutterModule:
        return {"flutterModule"_L1, "Flutter module / CocoaPods"_L1, false};
    case IssueCategory::Imports:
        return {"imports"_L1, "Imports / modules"_L1, true};
    case IssueCategory::Navigation:
        return {"navigation"_L1, "Navigation / links"_L1, true};
    case IssueCategory::Unknown:
        return {"unknown"_L1, "General"_L1, false};
    }
    // Reached only by a value outside the enumeration. Without a default label, the compiler can
    // warn of a category that has no row.
    Q_UNREACHABLE();
    return {};
}

} // namespace

QString rawValue(IssueCategory category)
{
    return traitsOf(category).rawValue;
}

std::optional<IssueCategory> issueCategoryFromRawValue(QStringView text)
{
    // Only categories in allIssueCategories are candidates; one left out there could be written as
    // text but not read back.
    return enumFromRawValue(allIssueCategories, text);
}

QString label(IssueCategory category)
{
    return traitsOf(category).label;
}

bool prefersQuickAnalyze(IssueCategory category)
{
    return traitsOf(category).prefersQuickAnalyze;
}

} // namespace qel
