/*
 * Exercises the two repair requests of the chat store, one from a whole build report and one for a
 * single issue, and contrasts them with ordinary prompts. Each test scripts a stream of file and
 * done events, runs the request, and then compares the prompt sent, the lines shown and recorded,
 * the files written and the action handed over. A report repair acts like a user message and leads
 * to a build. A single issue repair stays out of the record, hands over no build and returns
 * whether it changed a file.
 */
#include "ChatRequestTest.h"

#include "support/TestCases.h"
#include "workspace/chat/RepairPrompts.h"

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using standin::ScriptedReply;

namespace {

class ChatRepairTest : public ChatRequestTest
{
protected:
    QJsonObject lastCompileBody() { return standIn().requests(kCompile).constLast().json; }
    // Keeps the order of the request body, which matters because the file an issue names is
    // expected first.
    QStringList payloadPaths()
    {
        QStringList paths;
        for (const QJsonValue &file : lastCompileBody().value("files"_L1).toArray())
            paths.append(file.toObject().value("path"_L1).toString());
        return paths;
    }

    // Runs the repair to its end and passes on its result, which is true once a file was changed,
    // even if the repair was stopped afterwards.
    bool fixIssue(RepairPrompts::SingleIssue fix)
    {
        return awaitTask(chat->fixSingleIssue(std::move(fix), *files, recorder->callbacks()));
    }
};

TEST_F(ChatRepairTest, ARequirementsRepairShowsItsPromptRecordsItAndBuildsAfterwards)
{
    // An unsent draft is left in place to show that starting a repair clears it.
    chat->setDraft(u"{ \"job\": 7 }"_s);
    script({event(R"({"type":"done","explanation":"## What I fixed\n- the import"})")});
    awaitTask(chat->fixFromRequirements(u"The build failed."_s, u"flutter"_s, *files, {}, {}, recorder->callbacks()));

    // Built by the same function the store is expected to use, so the test fixes where the prompt
    // appears and not its wording.
    const QString prompt = RepairPrompts::requirements(u"The build failed."_s, {}, {}).prompt;
    EXPECT_TRUE(chat->draft().isEmpty());
    EXPECT_EQ(activityKind(u"Starting AI repair with 0 issue(s) and 0 log line(s)…"_s), u"fix"_s);
    EXPECT_EQ(lineTexts().constFirst(), prompt);
    EXPECT_EQ(chat->lines().constFirst().role, u"user"_s);
    EXPECT_EQ(recordedTexts().constFirst(), prompt);
    const QJsonObject body = lastCompileBody();
    EXPECT_EQ(body.value("prompt"_L1).toString(), prompt);
    EXPECT_EQ(body.value("compileMode"_L1).toString(), u"build"_s);
    // A repair compiles in build mode just as an approved plan does, but it must not claim a plan.
    EXPECT_FALSE(body.contains("approvedPlan"_L1));
    EXPECT_EQ(recorder->actions, QList<ChatBuildAction>{ChatBuildAction::flutterBuild()});
}

// The ways a request can stream files; the narration depends on which of them is running, not on
// the events.
enum class Request { Generation, BuildRepair, IssueRepair };

struct FileNarrationCase {
    std::string name;
    Request request;
    QString narration;
};

class FileNarrationTest : public ChatRepairTest, public ::testing::WithParamInterface<FileNarrationCase>
{
protected:
    void runRequest()
    {
        switch (GetParam().request) {
        case Request::Generation:
            send(u"add a settings page"_s);
            break;
        case Request::BuildRepair:
            awaitTask(
                chat->fixFromRequirements(u"The build failed."_s, u"flutter"_s, *files, {}, {}, recorder->callbacks()));
            break;
        case Request::IssueRepair:
            fixIssue({.framework = u"flutter"_s, .issue = u"lib/a.dart:1: Error: x"_s, .total = 1});
            break;
        }
    }
};

// The event's index counts from zero, so index 0 of 2 is narrated as 1/2.
const QString kWritten = u"Writing lib/a.dart (1/2)"_s;
const QString kRepaired = u"Fixing via lib/a.dart (1/2) — applying root-cause repair"_s;

// A generation's files are written; only a repair's files are narrated as repairs.
TEST_P(FileNarrationTest, NamesEachStreamedFileAsItsRequestWritesIt)
{
    script({event(R"({"type":"file","file":{"path":"lib/a.dart","content":"a"},"index":0,"total":2})"),
            event(R"({"type":"done"})")});
    runRequest();
    EXPECT_EQ(activityKind(GetParam().narration), u"file"_s);
    // Looks for the opposite wording as well, so a store that wrote both texts would fail.
    EXPECT_FALSE(activityTexts().contains(GetParam().narration == kWritten ? kRepaired : kWritten));
}

INSTANTIATE_TEST_SUITE_P(Requests, FileNarrationTest,
                         ::testing::Values(FileNarrationCase{"generation", Request::Generation, kWritten},
                                           FileNarrationCase{"build_repair", Request::BuildRepair, kRepaired},
                                           FileNarrationCase{"issue_repair", Request::IssueRepair, kRepaired}),
                         CaseName());

TEST_F(ChatRepairTest, ARequirementsRepairCountsTheLinesItKeeps)
{
    QStringList errors;
    for (int i = 0; i < 100; ++i)
        errors.append(u"lib/main.dart:%1: error"_s.arg(i));
    QStringList logs;
    for (int i = 0; i < 7; ++i)
        logs.append(u"log %1"_s.arg(i));
    script({event(R"({"type":"done"})")});
    awaitTask(
        chat->fixFromRequirements(u"R"_s.repeated(5000), u"flutter"_s, *files, logs, errors, recorder->callbacks()));

    EXPECT_TRUE(activityTexts().contains(u"Starting AI repair with 40 issue(s) and 7 log line(s)…"_s));
    const QString prompt = lastCompileBody().value("prompt"_L1).toString();
    // The report of 5000 characters is cut to its first 4000. Finding 4000 but not 4001 in a row
    // pins the cut exactly.
    EXPECT_TRUE(prompt.contains(u"R"_s.repeated(4000) + u"\n\n## Build errors"_s));
    EXPECT_FALSE(prompt.contains(u"R"_s.repeated(4001)));
    EXPECT_FALSE(prompt.contains(u"lib/main.dart:59: error"_s));
    EXPECT_TRUE(prompt.contains(u"fix each root cause)\nlib/main.dart:60: error\n"_s));
}

TEST_F(ChatRepairTest, ASingleIssueRepairIsNeitherShownNorRecordedAndHandsOverNoBuild)
{
    // Makes screen_00 to screen_19, padded to two digits. That is more files than the payload
    // takes, so the choice and order of files become visible.
    for (int i = 0; i < 20; ++i)
        files->applyRemoteFile(u"lib/screen_%1.dart"_s.arg(i, 2, 10, QChar(u'0')), u"// screen"_s, false);
    // The long tail exceeds both cuts checked below, 200 characters in the activity and 180 in the
    // chat line.
    const QString issue = u"lib/screen_17.dart:4 Undefined name 'Foo' "_s + u"x"_s.repeated(300);
    script({event(R"({"type":"file","file":{"path":"lib/screen_17.dart","content":"// fixed!"}})"),
            event(R"({"type":"done","explanation":"Fixed Foo."})")});
    const bool changed = fixIssue({.framework = u"flutter"_s,
                                   .issue = issue,
                                   .index = 1,
                                   .total = 3,
                                   .remaining = {u"a"_s, issue, u"c"_s},
                                   .logs = {u"Compiling…"_s}});

    // The old and new contents are both 9 characters long, so a change judged by size alone would
    // be missed.
    EXPECT_TRUE(changed) << "a file of the same length was rewritten";
    // The index counts from zero and the text from one, so index 1 of 3 reads 2/3.
    EXPECT_EQ(activityKind(u"Fixing issue 2/3:\n• "_s + issue.left(200)), u"fix"_s);
    const ChatLine &line = chat->lines().constFirst();
    EXPECT_EQ(line.role, u"activity"_s);
    EXPECT_EQ(line.text, u"🔧 Issue 2/3: "_s + issue.left(180));
    // The two lines are the activity line and the answer.
    EXPECT_EQ(lineTexts().size(), 2) << "no user line for the prompt";
    EXPECT_EQ(recordedTexts(), QStringList{u"Fixed Foo."_s});

    const QJsonObject body = lastCompileBody();
    EXPECT_EQ(body.value("prompt"_L1).toString(), RepairPrompts::singleIssue({.framework = u"flutter"_s,
                                                                              .issue = issue,
                                                                              .index = 1,
                                                                              .total = 3,
                                                                              .remaining = {u"a"_s, issue, u"c"_s},
                                                                              .logs = {u"Compiling…"_s}}));
    EXPECT_EQ(body.value("compileMode"_L1).toString(), u"build"_s);
    // Of the 20 screens and whatever else the project holds, 14 files are sent.
    EXPECT_EQ(payloadPaths().size(), 14);
    EXPECT_EQ(payloadPaths().constFirst(), u"lib/screen_17.dart"_s) << "the file the issue names goes first";
    EXPECT_TRUE(recorder->actions.isEmpty());
    EXPECT_EQ(heldContent(u"lib/screen_17.dart"_s), u"// fixed!"_s);
}

TEST_F(ChatRepairTest, ASingleIssueRepairWithoutFilesReportsNoChange)
{
    script({event(R"({"type":"done","explanation":"Nothing to change."})")});
    EXPECT_FALSE(fixIssue({.framework = u"flutter"_s, .issue = u"warning"_s, .index = 0, .total = 1}));
}

TEST_F(ChatRepairTest, ASingleIssueRepairThatFailsBeforeAnyFileReportsNoChange)
{
    const QByteArray page = "<html><body>503 Service Unavailable</body></html>";
    // Two failures are queued so that a second attempt fails like the first and no file is ever
    // streamed.
    standIn().enqueue(kCompile, ScriptedReply::raw(503, page, "text/html"));
    standIn().enqueue(kCompile, ScriptedReply::raw(503, page, "text/html"));
    EXPECT_FALSE(fixIssue({.framework = u"flutter"_s, .issue = u"error"_s, .index = 0, .total = 1}));
    EXPECT_TRUE(lineTexts().constLast().startsWith(u"Error: "_s));
    EXPECT_FALSE(lineTexts().constLast().contains(u"html"_s, Qt::CaseInsensitive));
}

TEST_F(ChatRepairTest, ASingleIssueRepairStoppedAfterAFileStillReportsTheChange)
{
    script({event(R"({"type":"file","file":{"path":"lib/fix.dart","content":"fixed"}})"),
            event(R"({"type":"done"})", std::chrono::seconds(30))});
    // Stops from inside the file callback, when the file has already been applied, while the done
    // event is still 30 seconds away. The change is real, so the result stays true.
    recorder->afterFile = [this](const QString &) { chat->stop(); };
    EXPECT_TRUE(fixIssue({.framework = u"flutter"_s, .issue = u"lib/fix.dart:1: error"_s, .index = 0, .total = 1}));
    EXPECT_EQ(chat->status(), u"Stopped"_s);
}

// A repair changes the file its issue names, and another only when its answer says why.
TEST_F(ChatRepairTest, ASingleIssueRepairChangesOnlyTheFilesItsIssueOrItsAnswerNames)
{
    // The issue names app/page.tsx, the answer mentions Hello.js by its bare file name, and
    // nothing mentions lib/theme.ts. The answer comes in the last event, after the files, so it is
    // known only then which of the unnamed files may stay.
    script({event(R"({"type":"file","file":{"path":"app/page.tsx","content":"fixed"}})"),
            event(R"({"type":"file","file":{"path":"app/Hello.js","content":"hello"}})"),
            event(R"({"type":"file","file":{"path":"lib/theme.ts","content":"theme"}})"),
            event(R"({"type":"done","explanation":"Fixed the page; Hello.js now exports what it imports."})")});
    EXPECT_TRUE(fixIssue(
        {.framework = u"nextjs"_s, .issue = u"app/page.tsx:1: Error: Expression expected"_s, .index = 0, .total = 1}));

    EXPECT_EQ(heldContent(u"app/page.tsx"_s), u"fixed"_s);
    EXPECT_EQ(heldContent(u"app/Hello.js"_s), u"hello"_s);
    EXPECT_FALSE(heldContent(u"lib/theme.ts"_s).has_value()) << "a file neither names was written";
    EXPECT_FALSE(onDisk(u"lib/theme.ts"_s));
    // The refused file must also be missing from the list of changes, not just from the store and
    // the disk.
    EXPECT_FALSE(chat->lastChangedPaths().contains(u"lib/theme.ts"_s));
    EXPECT_TRUE(lineTexts().contains(
        u"🔧 Left lib/theme.ts unchanged: the issue does not name it, and the repair's answer does not say why it "
        "changes."_s));
    EXPECT_TRUE(chat->lastChangesRepaired());
}

// A repair of a Flutter app never brings a package.json into it, even one its issue names; a
// manifest the project holds is its own.
TEST_F(ChatRepairTest, ASingleIssueRepairBringsNoOtherStacksManifest)
{
    // package.json is named by the issue and by the answer, which would be enough for an ordinary
    // file. The stack rule still wins, while pubspec.yaml belongs to a Flutter project and is
    // rewritten.
    script({event(R"({"type":"file","file":{"path":"package.json","content":"{}"}})"),
            event(R"({"type":"file","file":{"path":"pubspec.yaml","content":"name: fixed\n"}})"),
            event(R"({"type":"done","explanation":"Added package.json and fixed pubspec.yaml."})")});
    EXPECT_TRUE(fixIssue(
        {.framework = u"flutter"_s, .issue = u"pubspec.yaml: no package.json beside it"_s, .index = 0, .total = 1}));

    EXPECT_EQ(heldContent(u"pubspec.yaml"_s), u"name: fixed\n"_s);
    EXPECT_FALSE(heldContent(u"package.json"_s).has_value());
    EXPECT_FALSE(onDisk(u"package.json"_s));
    EXPECT_TRUE(lineTexts().contains(
        u"🔧 Left package.json unwritten: a flutter repair brings no other stack's manifest into the project."_s));

    // The rule asked directly: for a nextjs repair a pubspec.yaml is foreign, one let through by
    // the last argument is not, and package.json is the stack's own manifest.
    EXPECT_TRUE(RepairPrompts::bringsOtherStack(u"pubspec.yaml"_s, u"nextjs"_s, false));
    EXPECT_FALSE(RepairPrompts::bringsOtherStack(u"mobile/pubspec.yaml"_s, u"nextjs"_s, true));
    EXPECT_FALSE(RepairPrompts::bringsOtherStack(u"package.json"_s, u"nextjs"_s, false));
}

TEST_F(ChatRepairTest, AnOrdinaryRepliesFilesAreNoRepairs)
{
    script({event(R"({"type":"file","file":{"path":"app/page.js","content":"page"}})"),
            event(R"({"type":"done","explanation":"Added the page."})")});
    // A plain message records its changed paths in the same list, but the flag that marks them as
    // repairs has to stay off.
    send(u"add a page"_s);
    EXPECT_EQ(chat->lastChangedPaths(), QStringList{u"app/page.js"_s});
    EXPECT_FALSE(chat->lastChangesRepaired());
}

} // namespace
