#include "WorkspaceOrchestratorFixture.h"

#include "common/ToolPathsTesting.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/repair/EditorDiagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const QString kDeviceStatus = u"Scanning local devices…"_s;

// The issue refresh of an opened workspace and what the build session's Issues list makes of it.
class IssueRefreshTest : public WorkspaceOrchestratorTest
{
protected:
    void TearDown() override
    {
        WorkspaceOrchestratorTest::TearDown();
        ToolPaths::Testing::reset();
    }

    BuildSessionStore &session() const { return workspace->buildSessionStore(); }

    // Refreshes the whole project's issues and waits for the scan.
    void refresh()
    {
        orchestrator().refreshIssues(false);
        ASSERT_TRUE(waitUntil([this] { return !state().issuesScanning(); }));
    }

    static bool hasRow(const QList<BuildIssueItem> &rows, const QString &source, const QString &path)
    {
        return std::any_of(rows.cbegin(), rows.cend(), [&](const BuildIssueItem &row) {
            return row.source == source && row.path.value_or(QString()) == path;
        });
    }
};

TEST_F(IssueRefreshTest, AfterAFailedBuildTheEditorsProblemsStayInTheIssuesList)
{
    setCloudFiles({{u"lib/main.dart"_s, u"void main() {}"_s}, {u"lib/broken.dart"_s, u"void f() {"_s}});
    make();
    openAndWait();
    // The failed build's own row takes the list over.
    session().setIssues({{.id = u"b"_s,
                          .source = u"flutter"_s,
                          .severity = u"error"_s,
                          .message = u"lib/main.dart:1:1: Error: boom"_s,
                          .path = u"lib/main.dart"_s,
                          .line = 1}});

    refresh();
    EXPECT_TRUE(hasRow(session().issues(), u"flutter"_s, u"lib/main.dart"_s)) << "the build's row stays";
    EXPECT_TRUE(hasRow(session().issues(), u"editor"_s, u"lib/broken.dart"_s));

    // A refresh of the open file alone hands its issues over too.
    files().setSelectedPath(u"lib/broken.dart"_s);
    orchestrator().refreshIssues(true);
    EXPECT_TRUE(hasRow(session().issues(), u"editor"_s, u"lib/broken.dart"_s));
}

TEST_F(IssueRefreshTest, TheDevicesOwnStatusLinesLeaveTheIssuesList)
{
    make();
    openAndWait();
    session().setIssues({{.id = u"s"_s, .source = u"build"_s, .severity = u"error"_s, .message = kDeviceStatus},
                         {.id = u"k"_s, .source = u"build"_s, .severity = u"error"_s, .message = u"error: k"_s}});
    session().setErrors({kDeviceStatus, u"error: k"_s});

    refresh();
    const QList<BuildIssueItem> rows = session().issues();
    EXPECT_TRUE(std::any_of(rows.cbegin(), rows.cend(), [](const BuildIssueItem &row) { return row.id == u"k"_s; }));
    EXPECT_FALSE(std::any_of(rows.cbegin(), rows.cend(),
                             [](const BuildIssueItem &row) { return row.message == kDeviceStatus; }));
    EXPECT_EQ(session().errors(), QStringList{u"error: k"_s});
}

// A Next.js build's errors live in the build session only; the editor marks the lines they name.
TEST_F(IssueRefreshTest, AFailedNextBuildMarksTheLinesItsErrorsName)
{
    ToolPaths::Testing::setFakeFolder(fakeToolsFolder());
    const ScopedEnv failing("QEL_FAKE_NPM_BUILD", "fail");
    const QString page = u"export default function Page() {\n  const n: number = 1;\n  const s: number = 'x';\n}\n"_s;
    setCloudFiles(
        {{u"package.json"_s, uR"({"name": "shop", "scripts": {"build": "next build"}})"_s}, {u"app/page.tsx"_s, page}});
    make();
    openAndWait();
    // No repair follows: the marks come from the build itself.
    state().setFixVerifyRunning(true);

    awaitTask(orchestrator().runNextBuildFromChat(false));
    ASSERT_EQ(session().status(), u"failed"_s);
    ASSERT_TRUE(waitUntil([this] {
        return !state().issuesScanning()
               && EditorDiagnostics::errorLineNumbers(u"app/page.tsx"_s, state().editorIssues(), files().files())
                      .contains(3);
    })) << session().errors().join(u'\n').toStdString();
    // The Issues list holds the error once, at the line it names: the build's row, which the
    // editor's mark of that line repeats.
    const QList<BuildIssueItem> rows = session().issues();
    QStringList shown;
    for (const BuildIssueItem &row : rows)
        shown.append(row.source + u' ' + row.path.value_or(QString()) + u':' + QString::number(row.line.value_or(0))
                     + u' ' + row.message);
    EXPECT_EQ(std::count_if(rows.cbegin(), rows.cend(),
                            [](const BuildIssueItem &row) { return row.path == u"app/page.tsx"_s && row.line == 3; }),
              1)
        << shown.join(u'\n').toStdString();
}

} // namespace
