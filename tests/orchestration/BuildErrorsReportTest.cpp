/*
 * Checks the request that carries a failed build to the chat: a fixed prompt around a fenced JSON
 * context. The first tests build the context from a hand-made run, turn it into text and then into
 * the request, and parse the JSON back out of the fence to compare values. The table of cuts
 * changes one field of that run at a time and looks at one key of the result. The last test goes
 * through the workspace's own action, with no run behind it, and catches the request as it passes
 * through the chat draft.
 */
#include "WorkspaceActionsTest.h"

#include "service/ServicePaths.h"
#include "support/TestCases.h"
#include "workspace/orchestration/BuildErrorsReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const QString kFence = u"```"_s;

// The context as the request text carries it, parsed back.
QJsonObject contextIn(const QString &request)
{
    // A request without the opening or the closing fence gives an empty object, so a comparison
    // with an expected context fails instead of reading stray text.
    const qsizetype start = request.indexOf(kFence + u"json\n"_s);
    const qsizetype end = request.indexOf(u'\n' + kFence + u'\n', start);
    if (start < 0 || end < 0)
        return {};
    // The 5 is the length of "json" and its line break. With the three backticks that makes 8
    // characters after start, which is where the JSON begins.
    const qsizetype from = start + kFence.size() + 5;
    return QJsonDocument::fromJson(request.mid(from, end - from).toUtf8()).object();
}

// The keys in the order the text lists them.
QStringList keyOrder(const QString &contextText)
{
    QStringList keys;
    // A key at the start of a line: the object's own keys, one per line.
    static const QRegularExpression keyLine(u"^\\s*\"(\\w+)\":"_s, QRegularExpression::MultilineOption);
    // With the multiline option ^ matches at each line start, not just at the start of the text.
    // Array elements are passed over because no colon follows their closing quote.
    for (const QRegularExpressionMatch &match : keyLine.globalMatch(contextText))
        keys.append(match.captured(1));
    return keys;
}

// Counting starts at 1, so numbered(3, "l") gives l1, l2, l3, and the number in a line is its
// index plus one.
QStringList numbered(int count, const QString &prefix)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(prefix + QString::number(i));
    return lines;
}

// Two errors show how lines are joined, and the path given twice shows that the context keeps
// duplicates.
BuildErrorsReport::FailedRun failedRun()
{
    return {.projectId = u"p1"_s,
            .framework = u"flutter"_s,
            .runtime = u"Dart"_s,
            .packageManager = u"pub"_s,
            .command = u"flutter run"_s,
            .logs = {u"log 1"_s},
            .errors = {u"error: a"_s, u"error: b"_s},
            .status = u"failed"_s,
            .buildId = u"local-1234abcd"_s,
            .phase = u"failed"_s,
            .affectedFiles = {u"lib/a.dart"_s, u"lib/a.dart"_s}};
}

TEST(BuildErrorsReportTest, TheRequestCarriesTheTwelveKeysInAscendingOrder)
{
    const QString context = BuildErrorsReport::contextText(BuildErrorsReport::debugContext(failedRun()));
    // Order has to be read from the text: two QJsonObjects with the same keys and values are equal
    // in whatever order they were written, so the comparison further down can't see it.
    EXPECT_EQ(keyOrder(context), QStringList({u"affectedFiles"_s, u"buildId"_s, u"command"_s, u"exitCode"_s,
                                              u"framework"_s, u"packageManager"_s, u"phase"_s, u"project"_s,
                                              u"runtime"_s, u"stackTrace"_s, u"stderr"_s, u"stdout"_s}));
    const QString request = BuildErrorsReport::requestText(context);
    // The run's fields change names on the way: projectId becomes project, logs become stdout, and
    // status becomes exitCode, as text and not as a number. The errors go out twice, as stderr and
    // as stackTrace, which differ only in how much of them is kept.
    EXPECT_EQ(contextIn(request), QJsonObject({{u"project"_s, u"p1"_s},
                                               {u"framework"_s, u"flutter"_s},
                                               {u"runtime"_s, u"Dart"_s},
                                               {u"packageManager"_s, u"pub"_s},
                                               {u"command"_s, u"flutter run"_s},
                                               {u"stdout"_s, u"log 1"_s},
                                               {u"stderr"_s, u"error: a\nerror: b"_s},
                                               {u"exitCode"_s, u"failed"_s},
                                               {u"stackTrace"_s, u"error: a\nerror: b"_s},
                                               {u"affectedFiles"_s, QJsonArray{u"lib/a.dart"_s, u"lib/a.dart"_s}},
                                               {u"buildId"_s, u"local-1234abcd"_s},
                                               {u"phase"_s, u"failed"_s}}));
    EXPECT_EQ(request,
              u"Fix this build/runtime failure. Use the full technical context below.\n\n```json\n"_s + context
                  + u"\n```\n\nRespond with:\nProblem\nRoot Cause\nAffected Files\nPlanned Fix\n"
                    "Then apply minimal correct code changes and include Changes Applied / Remaining Issues."_s);
}

// One bound of the context: change is applied to a fresh failedRun(), and only the value under key
// is compared with expected.
struct CutCase {
    std::string name;
    std::function<void(BuildErrorsReport::FailedRun &)> change;
    QString key;
    QString expected;
};

void PrintTo(const CutCase &c, std::ostream *out)
{
    *out << c.name;
}

class BuildErrorsCutTest : public ::testing::TestWithParam<CutCase>
{
};

TEST_P(BuildErrorsCutTest, TheContextIsBounded)
{
    BuildErrorsReport::FailedRun run = failedRun();
    GetParam().change(run);
    // The value takes the whole way through the request text and back, so a cut that left half a
    // character would show up as a difference here.
    const QJsonObject context =
        contextIn(BuildErrorsReport::requestText(BuildErrorsReport::contextText(BuildErrorsReport::debugContext(run))));
    EXPECT_EQ(context.value(GetParam().key).toString(), GetParam().expected);
}

// Errors of 10000 characters, whose 4000th and 8000th are one cluster of two code points each.
const QString kCluster = u"👍🏽"_s;
// The cluster is 4 UTF-16 units long but counts as one character. The string therefore has 10000
// characters in 10006 units, and a cut by units at 4000 would fall inside the first cluster.
const QString kLongErrors = QString(3999, u'e') + kCluster + QString(3999, u'f') + kCluster + QString(2000, u'g');

INSTANTIATE_TEST_SUITE_P(
    Cuts, BuildErrorsCutTest,
    ::testing::Values(CutCase{"stdout_holds_the_last_80_log_lines",
                              [](BuildErrorsReport::FailedRun &run) { run.logs = numbered(1000, u"line "_s); },
                              u"stdout"_s, numbered(1000, u"line "_s).mid(920).join(u'\n')},
                      CutCase{"stdout_is_cut_at_8000_characters",
                              [](BuildErrorsReport::FailedRun &run) { run.logs = {QString(9000, u'l')}; }, u"stdout"_s,
                              QString(8000, u'l')},
                      CutCase{"stderr_is_cut_at_8000_characters",
                              [](BuildErrorsReport::FailedRun &run) { run.errors = {kLongErrors}; }, u"stderr"_s,
                              kLongErrors.left(3999 + kCluster.size() + 3999 + kCluster.size())},
                      CutCase{"stack_trace_is_cut_at_4000_characters",
                              [](BuildErrorsReport::FailedRun &run) { run.errors = {kLongErrors}; }, u"stackTrace"_s,
                              kLongErrors.left(3999 + kCluster.size())},
                      CutCase{"fewer_than_80_lines_go_whole",
                              [](BuildErrorsReport::FailedRun &run) { run.logs = numbered(3, u"l"_s); }, u"stdout"_s,
                              u"l1\nl2\nl3"_s}),
    CaseName());

// The workspace's action over an open project that has not run yet.
class BuildErrorsToChatTest : public WorkspaceActionsTest
{
};

// With no run there is no command, log, status or build id to report. The keys must still be there
// with empty strings, while the affected files come from the editor's issues, one entry per issue
// even when the path repeats.
TEST_F(BuildErrorsToChatTest, BeforeAnyRunTheContextGoesOutWithEmptyJobValues)
{
    open();
    state().setEditorIssues(
        {EditorIssue::make(u"lib/a.dart"_s, 3, u"x"_s), EditorIssue::make(u"lib/a.dart"_s, 9, u"y"_s)});
    // The chat is hidden and another tab chosen first, so that the checks below can only pass if
    // the action itself shows the chat and turns to the issues.
    state().layout().setShowChat(false);
    state().layout().setBottomTab(BottomTab::Terminal);
    QString request;
    // The draft is empty again by the time the task ends, so the request is taken from the first
    // change that leaves text in it. Later changes must not overwrite it.
    QObject::connect(&chat(), &ChatStore::draftChanged, &chat(), [&] {
        if (request.isEmpty())
            request = chat().draft();
    });

    awaitTask(orchestrator().sendBuildErrorsToChat());

    EXPECT_TRUE(state().layout().showChat());
    EXPECT_EQ(state().layout().bottomTab(), BottomTab::Issues);
    EXPECT_EQ(contextIn(request), QJsonObject({{u"project"_s, u"p1"_s},
                                               {u"framework"_s, u"nextjs"_s},
                                               {u"runtime"_s, u"Dart"_s},
                                               {u"packageManager"_s, u"pub"_s},
                                               {u"command"_s, QString()},
                                               {u"stdout"_s, QString()},
                                               {u"stderr"_s, QString()},
                                               {u"exitCode"_s, QString()},
                                               {u"stackTrace"_s, QString()},
                                               {u"affectedFiles"_s, QJsonArray{u"lib/a.dart"_s, u"lib/a.dart"_s}},
                                               {u"buildId"_s, QString()},
                                               {u"phase"_s, QString()}}));
    EXPECT_EQ(count({"POST", ServicePaths::compile}), 1) << "the repair request goes out";
    EXPECT_TRUE(chat().draft().isEmpty());
}

} // namespace
