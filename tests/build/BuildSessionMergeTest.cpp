/*
 * Checks how a BuildSessionStore turns error lines, editor issues and repair passes into issue
 * rows, error lists and timeline entries. The tests feed the store through ingestAiFix, which
 * takes a phase, the changed paths and the current error lines, and through ingestEditorIssues,
 * then read back issues(), errors() and timeline(). Two parameterised suites look at a single
 * line's place and wording, two tests call the static mergeFrameworkErrors directly, and the
 * fixture at the end covers what successive calls do to one store. There the order of calls
 * matters, because rows, errors and the repair flag carry over from one call to the next.
 */
#include "workspace/build/BuildSessionStore.h"

#include "support/TestCases.h"
#include "workspace/repair/EditorIssue.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

// One error line and the place its row must show. In the cases below, path and lineNumber are
// either both set or both empty: a file without a usable line gives no place at all.
struct HintCase {
    const char *name;
    QString line;
    std::optional<QString> path;
    std::optional<qint64> lineNumber;
};

class BuildSessionRowPlaces : public ::testing::TestWithParam<HintCase>
{
};

// A row is where the line's own file reference points (BuildLocation); a file it only mentions,
// or a number elsewhere on the line, places nothing.
TEST_P(BuildSessionRowPlaces, TakesTheFileAndLineTheLineReferences)
{
    BuildSessionStore store{u"p1"_s};
    // The root decides what becomes of absolute paths: /home/u/app/lib/a.dart is shown as
    // lib/a.dart, while /etc/passwd.json lies outside it and gives no place.
    store.setProjectRoot(u"/home/u/app"_s);
    store.ingestAiFix(QString(), {}, {GetParam().line});
    // ASSERT rather than EXPECT, since first() on an empty list is not allowed and the test must
    // stop before it.
    ASSERT_EQ(store.issues().size(), 1);
    EXPECT_EQ(store.issues().first().path, GetParam().path);
    EXPECT_EQ(store.issues().first().line, GetParam().lineNumber);
}

// The near misses matter as much as the hits: in "12:30 lib/a.dart failed" the numbers stand
// before the path, so neither is its line. A leading "./" is dropped from the path shown. CaseName
// supplies the test names, which gtest requires to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, BuildSessionRowPlaces,
    ::testing::Values(HintCase{"PathLineAndColumn", u"lib/main.dart:42:7: Error: x"_s, u"lib/main.dart"_s, 42},
                      HintCase{"NoLineIsNoReference", u"lib/main.dart: Error"_s, std::nullopt, std::nullopt},
                      HintCase{"RustFile", u"src/x.rs:3: oops"_s, u"src/x.rs"_s, 3},
                      HintCase{"ClockTimeBeforeThePath", u"12:30 lib/a.dart failed"_s, std::nullopt, std::nullopt},
                      HintCase{"AFileOnlyMentioned", u"Cannot read package.json"_s, std::nullopt, std::nullopt},
                      HintCase{"TsxFile", u"./app/page.tsx:9:1 Type error"_s, u"app/page.tsx"_s, 9},
                      HintCase{"JsFile", u"at server.js:120"_s, u"server.js"_s, 120},
                      HintCase{"AbsoluteInsideTheProject", u"/home/u/app/lib/a.dart:4:2: Error: x"_s, u"lib/a.dart"_s,
                               4},
                      HintCase{"AbsoluteOutside", u"/etc/passwd.json:1:1 - error"_s, std::nullopt, std::nullopt},
                      HintCase{"Nothing", u"Build failed"_s, std::nullopt, std::nullopt}),
    CaseName{});

// An error line and the complete text its row must show, including any plain sentence put in
// front.
struct WordsCase {
    const char *name;
    QString line;
    QString message;
};

class BuildSessionRowWords : public ::testing::TestWithParam<WordsCase>
{
};

// A fault of this computer reads in the row as the chat says it, with the tool's own line after it.
TEST_P(BuildSessionRowWords, SaysAFaultOfThisComputerInPlainWords)
{
    BuildSessionStore store{u"p1"_s};
    store.ingestAiFix(QString(), {}, {GetParam().line});
    ASSERT_EQ(store.issues().size(), 1);
    EXPECT_EQ(store.issues().first().message, GetParam().message);
}

// The explanation goes first, then a dash, then the untouched tool line, so the original stays
// searchable. An ordinary code error gets no prefix. The permission text is two adjacent literals,
// which the compiler joins before applying _s, so both halves form one QString.
INSTANTIATE_TEST_SUITE_P(
    Lines, BuildSessionRowWords,
    ::testing::Values(
        WordsCase{"full_disk", u"npm error nospc ENOSPC: no space left on device, write"_s,
                  u"The disk is full or read-only. — npm error nospc ENOSPC: no space left on device, write"_s},
        WordsCase{"no_permission", u"npm error code EACCES"_s,
                  u"npm may not write a folder it needs on this computer (the project folder, node_modules or its "
                  "cache). — npm error code EACCES"_s},
        WordsCase{"a_code_error_stays_as_it_is", u"lib/main.dart:42:7: Error: x"_s, u"lib/main.dart:42:7: Error: x"_s}),
    CaseName());

// Containment counts in both directions and position decides: the short text is dropped after the
// long line, but when it comes first it stays and the longer, more detailed line is dropped.
TEST(BuildSessionMerge, AnEarlierLineWinsOverARepeatOrAPartOfIt)
{
    const QString longLine = u"lib/a.dart:3: Error: Undefined name 'foo'"_s;
    EXPECT_EQ(BuildSessionStore::mergeFrameworkErrors({longLine}, {u"Undefined name 'foo'"_s}), QStringList{longLine});
    EXPECT_EQ(BuildSessionStore::mergeFrameworkErrors({u"Undefined name 'foo'"_s}, {longLine}),
              QStringList{u"Undefined name 'foo'"_s});
}

TEST(BuildSessionMerge, DropsBlankAndFillerLinesAndStaysBounded)
{
    QStringList many;
    // Each line is over 700 characters long and has its number at the front, padded to three
    // digits, so the lines still differ once their tails are cut off.
    for (int i = 0; i < 70; ++i)
        many.append(u"error %1: "_s.arg(i, 3, 10, QChar(u'0')) + QString(700, u'x') + QString::number(i));
    // The whole first list is blank or filler, so the result must come from the second alone: 70
    // lines go in, the first 50 come out, each cut to 600 characters, starting with error 000.
    const QStringList merged = BuildSessionStore::mergeFrameworkErrors(
        {u"   "_s, u"No Flutter compiler/analyzer lines were captured"_s, u"Scanning local devices…"_s}, many);
    ASSERT_EQ(merged.size(), 50);
    EXPECT_TRUE(std::all_of(merged.cbegin(), merged.cend(), [](const QString &line) { return line.size() == 600; }));
    EXPECT_TRUE(merged.first().startsWith(u"error 000"_s));
}

class BuildSessionRowsTest : public ::testing::Test
{
protected:
    BuildSessionStore store{u"p1"_s};

    // Picks the timeline entries of one kind, in timeline order, so that a test can count them
    // without the other kinds getting in the way.
    QList<BuildTimelineEntry> entriesOf(const QString &kind) const
    {
        QList<BuildTimelineEntry> found;
        for (const BuildTimelineEntry &entry : store.timeline()) {
            if (entry.kind == kind)
                found.append(entry);
        }
        return found;
    }

    static QList<EditorIssue> editorIssues(int count)
    {
        QList<EditorIssue> issues;
        for (int i = 0; i < count; ++i)
            issues.append(
                EditorIssue::make(u"lib/e%1.dart"_s.arg(i), i + 1, u"warning %1"_s.arg(i), EditorIssue::warning));
        return issues;
    }
};

// The second sync replaces the first one's row and error but leaves the two editor rows, with the
// new row behind them. An error sync therefore must not clear the whole row list.
TEST_F(BuildSessionRowsTest, ErrorSyncKeepsEditorRowsAndReplacesBuildRows)
{
    store.ingestEditorIssues(editorIssues(2));
    store.ingestAiFix(QString(), {}, {u"lib/main.dart:3:1: Error: a"_s, u"Scanning local devices…"_s});
    store.ingestAiFix(QString(), {}, {u"lib/b.dart:9: Error: b"_s});

    EXPECT_EQ(store.errors(), QStringList{u"lib/b.dart:9: Error: b"_s});
    const QList<BuildIssueItem> rows = store.issues();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).source, u"editor"_s);
    EXPECT_EQ(rows.at(1).source, u"editor"_s);
    EXPECT_EQ(rows.at(2).source, u"ai"_s);
    EXPECT_EQ(rows.at(2).severity, u"error"_s);
    EXPECT_EQ(rows.at(2).path, u"lib/b.dart"_s);
    EXPECT_EQ(rows.at(2).line, 9);
    EXPECT_TRUE(rows.at(2).id.startsWith(u"ai-err-0-"_s));
    EXPECT_TRUE(rows.at(2).fixing) << "a repair pass runs";
}

// The comparison covers the whole list with its order. Repeating it leaves rows and timeline
// alone, while swapping the two lines writes both again, which makes 2 + 2 = 4 error entries.
TEST_F(BuildSessionRowsTest, ErrorSyncOfTheSameListAddsNothing)
{
    const QStringList lines{u"error: one"_s, u"error: two"_s};
    store.ingestAiFix(QString(), {}, lines);
    const QList<BuildIssueItem> rows = store.issues();
    const qsizetype entries = store.timeline().size();

    store.ingestAiFix(QString(), {}, lines);
    EXPECT_EQ(store.issues(), rows);
    EXPECT_EQ(store.timeline().size(), entries);

    store.ingestAiFix(QString(), {}, {lines.at(1), lines.at(0)});
    EXPECT_EQ(entriesOf(u"error"_s).size(), 4) << "another order is another list";
}

// Three separate limits apply to the 100 lines: the error list keeps them all, the rows stop at 80
// and the timeline at 20 entries. A row's message is also cut, here from over 600 characters to
// 500.
TEST_F(BuildSessionRowsTest, ErrorSyncBoundsRowsAndEntries)
{
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines.append(u"error: number %1 "_s.arg(i) + QString(600, u'y'));
    store.ingestAiFix(QString(), {}, lines);
    EXPECT_EQ(store.errors().size(), 100);
    EXPECT_EQ(store.issues().size(), 80);
    EXPECT_EQ(store.issues().first().message.size(), 500);
    EXPECT_EQ(entriesOf(u"error"_s).size(), 20);
}

TEST_F(BuildSessionRowsTest, EditorRowsComeAfterTheOthersAndAreBounded)
{
    store.ingestAiFix(QString(), {}, {u"error: build"_s});
    QList<EditorIssue> issues = editorIssues(100);
    // Turns the first issue into a filler line, so of the first 80 issues only 79 can become rows.
    issues[0].message = u"Scanning local devices…"_s;
    store.ingestEditorIssues(issues);

    const QList<BuildIssueItem> rows = store.issues();
    ASSERT_EQ(rows.size(), 1 + 79) << "the status line counts towards the 80 but makes no row";
    EXPECT_EQ(rows.first().source, u"ai"_s);
    EXPECT_EQ(rows.at(1).id, issues.at(1).id);
    EXPECT_EQ(rows.at(1).severity, u"warning"_s);
    EXPECT_EQ(rows.at(1).path, u"lib/e1.dart"_s);
    EXPECT_TRUE(rows.at(1).fixing) << "follows the session's repair flag";

    // An empty editor list clears the editor's rows and leaves the build row in place.
    store.ingestEditorIssues({});
    EXPECT_EQ(store.issues().size(), 1);
}

// The same status text is planted in four places: a row, the error list, an error entry and a log
// entry. Only the log entry survives, because there it is ordinary output.
TEST_F(BuildSessionRowsTest, PurgeRemovesDeviceStatusLinesOnlyWhereTheyCountAsErrors)
{
    const QString status = u"Scanning local devices…"_s;
    store.setIssues(
        {BuildIssueItem{.id = u"s"_s, .source = u"build"_s, .severity = u"error"_s, .message = status},
         BuildIssueItem{.id = u"k"_s, .source = u"build"_s, .severity = u"error"_s, .message = u"error: k"_s}});
    store.setErrors({status, u"error: k"_s});
    store.appendTimelinePublic(u"error"_s, u"qel"_s, status);
    store.appendTimelinePublic(u"log"_s, u"qel"_s, status);

    store.purgeDeviceStatusNoise();

    ASSERT_EQ(store.issues().size(), 1);
    EXPECT_EQ(store.issues().first().id, u"k"_s);
    EXPECT_EQ(store.errors(), QStringList{u"error: k"_s});
    ASSERT_EQ(store.timeline().size(), 1);
    EXPECT_EQ(store.timeline().first().kind, u"log"_s);
}

TEST_F(BuildSessionRowsTest, AiFixMarksRowsWhosePathMatchesTheChangedFile)
{
    // Rows start out as fixed, so a row counts as marked below only if the pass both sets fixing
    // and clears fixed.
    const auto row = [](const QString &id, std::optional<QString> path) {
        return BuildIssueItem{
            .id = id, .source = u"editor"_s, .severity = u"error"_s, .message = id, .path = path, .fixed = true};
    };
    store.setIssues({row(u"inside"_s, u"lib/main.dart"_s), row(u"outside"_s, u"/work/app/lib/a.dart"_s),
                     row(u"other"_s, u"lib/b.dart"_s), row(u"none"_s, std::nullopt),
                     // Ends with "lib/a.dart", but inside a folder's name: another file.
                     row(u"another_folder"_s, u"mylib/a.dart"_s)});

    // Passes the store's own, here empty, error list back, so the error list does not change and
    // the marking is seen on the rows set above.
    store.ingestAiFix(u"Applying fixes"_s, {u"/work/app/lib/main.dart"_s, u"lib/a.dart"_s}, store.errors());

    QStringList marked;
    for (const BuildIssueItem &item : store.issues()) {
        if (item.fixing && !item.fixed)
            marked.append(item.id);
    }
    // Either path may be the longer one: lib/main.dart matches /work/app/lib/main.dart, and
    // /work/app/lib/a.dart matches lib/a.dart. The shorter one must begin at a folder boundary. A
    // row without a path is marked too, as no file rules it out.
    EXPECT_EQ(marked, (QStringList{u"inside"_s, u"outside"_s, u"none"_s}));
    EXPECT_TRUE(store.isFixing());
    EXPECT_EQ(store.status(), u"Applying fixes"_s);
    EXPECT_EQ(store.activeSource(), u"ai"_s);
    QStringList texts;
    for (const BuildTimelineEntry &entry : entriesOf(u"fix"_s))
        texts.append(entry.text);
    EXPECT_EQ(texts, (QStringList{u"Applying fixes"_s, u"Updated /work/app/lib/main.dart to resolve build issues"_s,
                                  u"Updated lib/a.dart to resolve build issues"_s}));
}

// The editor's issue of a build line the session lists already is that same error: one row.
TEST_F(BuildSessionRowsTest, AnEditorIssueOfABuildRowsLineIsNotListedAgain)
{
    const QString typeError = u"app/page.tsx(3,7): error TS2322: Type 'string' is not assignable to type 'number'."_s;
    store.ingestAiFix(QString(), {}, {typeError, u"error: elsewhere"_s});
    store.ingestEditorIssues({EditorIssue::make(u"app/page.tsx"_s, 3, typeError),
                              EditorIssue::make(EditorIssue::wholeProject, std::nullopt, u"error: elsewhere"_s),
                              // The same words at another place are another issue.
                              EditorIssue::make(u"app/other.tsx"_s, 3, typeError),
                              EditorIssue::make(u"app/page.tsx"_s, 4, u"Unmatched closing brace '}'"_s)});

    // Flattens each row to source, path and line, with "-" and 0 standing for a missing place, so
    // one comparison checks both the rows and their order.
    QStringList rows;
    for (const BuildIssueItem &row : store.issues())
        rows.append(row.source + u' ' + row.path.value_or(u"-"_s) + u':' + QString::number(row.line.value_or(0)));
    EXPECT_EQ(rows, (QStringList{u"ai app/page.tsx:3"_s, u"ai -:0"_s, u"editor app/other.tsx:3"_s,
                                 u"editor app/page.tsx:4"_s}));
}

// With no phase there is no entry for it, so all 40 entries come from the 50 paths.
TEST_F(BuildSessionRowsTest, AiFixNarratesTheFirstFortyPaths)
{
    QStringList paths;
    for (int i = 0; i < 50; ++i)
        paths.append(u"lib/f%1.dart"_s.arg(i));
    store.ingestAiFix(QString(), paths, {});
    EXPECT_EQ(entriesOf(u"fix"_s).size(), 40);
    EXPECT_EQ(store.status(), QString()) << "an empty phase leaves the status";
}

// A pass writes one entry for its phase and one per path, hence 2. Repeating it adds nothing, even
// after markSucceeded. Changing only the path makes it a new pass, whose phase is written again
// although the words are the same: 2 + 2 = 4.
TEST_F(BuildSessionRowsTest, TheSameAiFixIsNarratedOnceEvenAfterTheSessionEnded)
{
    store.ingestAiFix(u"Fixing"_s, {u"lib/a.dart"_s}, {});
    store.ingestAiFix(u"Fixing"_s, {u"lib/a.dart"_s}, {});
    EXPECT_EQ(entriesOf(u"fix"_s).size(), 2);

    store.markSucceeded();
    store.ingestAiFix(u"Fixing"_s, {u"lib/a.dart"_s}, {});
    EXPECT_FALSE(store.isFixing()) << "a pass already recorded does not reopen the repair";
    EXPECT_EQ(entriesOf(u"fix"_s).size(), 2);

    store.ingestAiFix(u"Fixing"_s, {u"lib/b.dart"_s}, {});
    EXPECT_TRUE(store.isFixing());
    EXPECT_EQ(entriesOf(u"fix"_s).size(), 4);
}

// One call both replaces the errors and starts the repair, after the session was marked failed.
// The row built for the new error must already show that repair, not the state left by markFailed.
TEST_F(BuildSessionRowsTest, AiFixWithOtherErrorsRebuildsTheRowsAsFixing)
{
    store.ingestAiFix(QString(), {}, {u"error: old"_s});
    store.markFailed(u"x"_s);
    store.ingestAiFix(u"Retry"_s, {u"lib/z.dart"_s}, {u"error: new"_s});
    ASSERT_EQ(store.issues().size(), 1);
    EXPECT_EQ(store.issues().first().message, u"error: new"_s);
    EXPECT_TRUE(store.issues().first().fixing);
}

} // namespace
