/*
 * Pins the vocabulary that describes a framework problem: the issue categories, the validation
 * modes and the issue value built from them. Table and near-miss tests cover the conversion
 * between enum values and raw texts. The remaining tests call FrameworkIssue::make and check how
 * the id is joined, where long messages are cut and how display puts the parts together.
 */
#include "RepairTestSupport.h"

#include "workspace/repair/FrameworkIssue.h"
#include "workspace/repair/ValidationMode.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

using Category = IssueCategory;

TEST(IssueCategoryTest, TheFifteenCategoriesInOrderWithTheirTexts)
{
    struct Row {
        Category category;
        QString raw;
        QString label;
        bool quick;
    };
    // Listed in the order of allIssueCategories, which the loop relies on. The last column is the
    // expected answer of prefersQuickAnalyze: TypeScript checking takes the quick route, for
    // instance, while a Next.js build does not.
    const std::vector<Row> table{
        {Category::Dart, u"dart"_s, u"Dart compile"_s, true},
        {Category::Pubspec, u"pubspec"_s, u"pubspec / deps"_s, true},
        {Category::Xcode, u"xcode"_s, u"Xcode / pbxproj"_s, false},
        {Category::Xcconfig, u"xcconfig"_s, u"iOS xcconfig"_s, false},
        {Category::Gradle, u"gradle"_s, u"Gradle / Android"_s, false},
        {Category::NextTsc, u"nextTsc"_s, u"TypeScript"_s, true},
        {Category::NextBuild, u"nextBuild"_s, u"Next.js build"_s, false},
        {Category::Swift, u"swift"_s, u"Swift compile"_s, false},
        {Category::Signing, u"signing"_s, u"Code signing"_s, false},
        {Category::Assets, u"assets"_s, u"Assets"_s, true},
        {Category::Sync, u"sync"_s, u"Disk sync / folder marker"_s, true},
        {Category::FlutterModule, u"flutterModule"_s, u"Flutter module / CocoaPods"_s, false},
        {Category::Imports, u"imports"_s, u"Imports / modules"_s, true},
        {Category::Navigation, u"navigation"_s, u"Navigation / links"_s, true},
        {Category::Unknown, u"unknown"_s, u"General"_s, false},
    };
    ASSERT_EQ(allIssueCategories.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Row &row = table[i];
        // Adds the raw text to each failure message, since a failing line inside the loop would
        // not show which row it came from.
        SCOPED_TRACE(row.raw.toStdString());
        EXPECT_EQ(allIssueCategories[i], row.category);
        EXPECT_EQ(rawValue(row.category), row.raw);
        EXPECT_EQ(label(row.category), row.label);
        EXPECT_EQ(prefersQuickAnalyze(row.category), row.quick);
        EXPECT_EQ(issueCategoryFromRawValue(row.raw), row.category);
    }
}

TEST(IssueCategoryTest, OnlyExactRawValuesMakeACategoryOrMode)
{
    EXPECT_EQ(issueCategoryFromRawValue(u"Dart"), std::nullopt);
    // Case matters in the middle of a word too, because the raw value is "nextTsc".
    EXPECT_EQ(issueCategoryFromRawValue(u"nexttsc"), std::nullopt);
    EXPECT_EQ(issueCategoryFromRawValue(u""), std::nullopt);

    EXPECT_EQ(validationModeFromRawValue(u"quickAnalyze"), ValidationMode::QuickAnalyze);
    EXPECT_EQ(validationModeFromRawValue(u"fullBuild"), ValidationMode::FullBuild);
    EXPECT_EQ(validationModeFromRawValue(u"full"), std::nullopt);
    EXPECT_EQ(validationModeFromRawValue(u"FullBuild"), std::nullopt);
    EXPECT_EQ(rawValue(ValidationMode::QuickAnalyze), u"quickAnalyze"_s);
    EXPECT_EQ(rawValue(ValidationMode::FullBuild), u"fullBuild"_s);
}

TEST(FrameworkIssueTest, IdJoinsFiveFieldsWithoutPathOrLine)
{
    const FrameworkIssue issue = FrameworkIssue::make(Category::Dart, FrameworkKind::Flutter, u"x"_s);
    // The fields are framework, category, path, line and message. A missing path leaves an empty
    // field and a missing line becomes 0.
    EXPECT_EQ(issue.id, u"flutter|dart||0|x"_s);
    EXPECT_EQ(issue.message, u"x"_s);
    EXPECT_EQ(issue.path, std::nullopt);
    EXPECT_EQ(issue.line, std::nullopt);
    EXPECT_EQ(FrameworkIssue::make(Category::Dart, FrameworkKind::Flutter, u"x"_s, std::nullopt, 0).id, issue.id);
}

TEST(FrameworkIssueTest, KeepsPathAndLineAsGivenAndPipesInTheId)
{
    const FrameworkIssue issue =
        FrameworkIssue::make(Category::NextTsc, FrameworkKind::NextJs, u"a|b"_s, u" app/x|y.tsx"_s, 7);
    // Neither the leading space nor the pipes are altered. Splitting this id at each pipe gives
    // seven pieces, not five, so the fields can't be recovered from it; read them from the issue.
    EXPECT_EQ(issue.id, u"nextjs|nextTsc| app/x|y.tsx|7|a|b"_s);
    EXPECT_EQ(issue.path, u" app/x|y.tsx"_s);
    EXPECT_EQ(issue.line, 7);
    EXPECT_EQ(issue.category, Category::NextTsc);
    EXPECT_EQ(issue.framework, FrameworkKind::NextJs);
}

TEST(FrameworkIssueTest, CutsTheMessageToWholeCharacters)
{
    // A plain e followed by a combining acute accent. A cut between the two units would strip the
    // accent from its letter.
    const QString accent = u"e\u0301"_s; // one character, two code units
    QString message;
    for (int i = 0; i < 1000; ++i)
        message += accent;
    const FrameworkIssue issue = FrameworkIssue::make(Category::Unknown, FrameworkKind::Android, message);
    // left() counts code units, so 1200 units are 600 of the 1000 accented characters.
    EXPECT_EQ(issue.message, message.left(1200));
    // The id takes a shorter piece of the message: 160 units, which is 80 characters here.
    EXPECT_EQ(issue.id, u"android|unknown||0|"_s + message.left(160));
}

TEST(FrameworkIssueTest, MessagesDifferingAfterTheEightiethCharacterShareTheIdOnly)
{
    const QString head(80, u'm');
    const FrameworkIssue a = FrameworkIssue::make(Category::Swift, FrameworkKind::Swift, head + u"a"_s);
    const FrameworkIssue b = FrameworkIssue::make(Category::Swift, FrameworkKind::Swift, head + u"b"_s);
    // The messages first differ at character 81, just past the part that enters the id. Code that
    // keys issues by id would merge these two, while comparing whole issues keeps them apart
    // because the full message is kept.
    EXPECT_EQ(a.id, b.id);
    EXPECT_NE(a, b);
}

TEST(FrameworkIssueTest, DisplayShowsTheLocationOnlyWithAPath)
{
    using Fi = FrameworkIssue;
    EXPECT_EQ(Fi::make(Category::Dart, FrameworkKind::Flutter, u"Expected ';'"_s, u"lib/main.dart"_s, 12).display(),
              u"[Dart compile] lib/main.dart:12 — Expected ';'"_s);
    // Without a line the colon goes too, so no placeholder 0 appears as it does in the id.
    EXPECT_EQ(Fi::make(Category::Dart, FrameworkKind::Flutter, u"m"_s, u"lib/main.dart"_s).display(),
              u"[Dart compile] lib/main.dart — m"_s);
    EXPECT_EQ(Fi::make(Category::Unknown, FrameworkKind::Flutter, u"m"_s, std::nullopt, 4).display(), u"[General] m"_s);
    EXPECT_EQ(Fi::make(Category::Unknown, FrameworkKind::Flutter, u"m"_s).display(), u"[General] m"_s);
}

} // namespace
