#include "ChatRequestTest.h"

#include "workspace/files/DetachedUploads.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"

#include "service/ServicePaths.h"
#include "support/TestCases.h"

#include <algorithm>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// The project's own workspace, talking to the stand-in's default generation over HTTP.
class ChatEndToEndTest : public ChatRequestTest
{
protected:
    void SetUp() override
    {
        ChatRequestTest::SetUp();
        // The workspace makes its own stores for the project.
        recorder.reset();
        chat.reset();
        files.reset();
        workspace = std::make_unique<Workspace>(ProjectItem(u"p1"_s, u"Chat"_s, u"flutter"_s, QString()),
                                                APIClient::shared(), uploads);
        // The open sequence loads the files and the chat history, then starts the poll loop.
        workspace->open();
        // Polling is the last step of opening, so once it runs the files and history are in place.
        // If the wait runs out, the fatal failure makes GoogleTest skip the test body.
        ASSERT_TRUE(waitUntil([this] { return workspace->orchestrator().isPolling(); }));
    }
    void TearDown() override
    {
        workspace.reset();
        ChatRequestTest::TearDown();
    }

    // Path to content of the files an upload carried.
    static QMap<QString, QString> sentFiles(const standin::RecordedRequest &upload)
    {
        // The map orders by path, so a comparison ignores the order in which the upload listed its
        // files. A path listed twice would keep its last content, and an upload without a files
        // array gives an empty map.
        QMap<QString, QString> sent;
        for (const QJsonValue &record : upload.json.value("files"_L1).toArray())
            sent.insert(record.toObject().value("path"_L1).toString(),
                        record.toObject().value("content"_L1).toString());
        return sent;
    }

    // Declared before the workspace, which is handed it on construction: members are destroyed in
    // reverse order, so this object outlives the workspace.
    DetachedUploads uploads{APIClient::shared()};
    std::unique_ptr<Workspace> workspace;
};

// Follows one prompt from the stream to the store, the disk and the editor, then reloads and saves
// an edit. The contents first seen in the store are the reference for the later comparisons.
TEST_F(ChatEndToEndTest, APromptStreamsThreeFilesIntoTheWorkingCopyTheStoreAndTheNextBackup)
{
    FilesStore &store = workspace->files();
    ChatStore &chatStore = workspace->chat();
    // Each streamed file goes where the workspace puts the agents' files: the store and the editor.
    ChatCallbacks callbacks;
    // Captures the orchestrator by plain pointer, which holds because the workspace lives until
    // TearDown and the send is awaited here. The path and content arrive by value and are moved on
    // into the task.
    callbacks.onFileUpdated = [orchestrator = &workspace->orchestrator()](QString path, QString content) {
        return orchestrator->openAIFile(std::move(path), std::move(content));
    };
    chatStore.setDraft(u"make a counter app"_s);
    awaitTask(chatStore.send(u"flutter"_s, store, std::move(callbacks)));

    // Listed in the order the changed paths are reported, main.dart first. The map's keys come out
    // sorted, with home_page.dart first, so the checks below expect two different orders.
    const QStringList generated{u"lib/main.dart"_s, u"lib/home_page.dart"_s, u"pubspec.yaml"_s};
    QMap<QString, QString> streamed;
    for (const WorkspaceFileItem &file : store.files())
        streamed.insert(file.path(), file.content());
    EXPECT_EQ(QStringList(streamed.keys()),
              (QStringList{u"lib/home_page.dart"_s, u"lib/main.dart"_s, u"pubspec.yaml"_s}));
    EXPECT_TRUE(streamed.value(u"lib/home_page.dart"_s).contains(u"make a counter app"_s));
    EXPECT_TRUE(streamed.value(u"pubspec.yaml"_s).startsWith(u"name: qel_app"_s)) << "the stream replaced it";
    for (const QString &path : generated)
        EXPECT_EQ(diskContent(path), streamed.value(path).toUtf8()) << path.toStdString();
    EXPECT_EQ(chatStore.lastChangedPaths(), generated);
    EXPECT_EQ(chatStore.status(), u"Applied 3 file(s) · admin"_s);
    EXPECT_EQ(store.selectedPath(), u"lib/main.dart"_s);
    EXPECT_EQ(workspace->state().editorText(), streamed.value(u"lib/main.dart"_s));
    EXPECT_FALSE(chatStore.isBusy());

    // A fresh read of the working copy finds the same project.
    awaitTask(store.reloadFromLocal(false));
    QMap<QString, QString> reread;
    for (const WorkspaceFileItem &file : store.files())
        reread.insert(file.path(), file.content());
    EXPECT_EQ(reread, streamed);

    // The next backup, after an edit, carries the whole generated project.
    const int uploadsBefore = standIn().count(kUpload);
    store.setSelectedPath(u"lib/main.dart"_s);
    store.updateSelected(streamed.value(u"lib/main.dart"_s) + u"// edited\n"_s);
    awaitTask(store.save());
    const auto uploads = standIn().requests(kUpload);
    ASSERT_GT(uploads.size(), uploadsBefore);
    QMap<QString, QString> expected = streamed;
    // One entry changes and the other two must still be in the upload, so a backup of just the
    // edited file would fail.
    expected[u"lib/main.dart"_s] += u"// edited\n"_s;
    EXPECT_EQ(sentFiles(uploads.constLast()), expected);
    EXPECT_FALSE(store.isDirty());
}

// Takes a plan through three states: proposed, held back by an open question, and approved. The
// count of compile requests runs 1, 1, 2 across them, which shows where a request is sent and
// where none is.
TEST_F(ChatEndToEndTest, APlanThatAwaitsApprovalWritesItsFilesAfterOneApprovalAndOneRequest)
{
    standIn().state().plansAwaitApproval = true;
    FilesStore &store = workspace->files();
    ChatStore &chatStore = workspace->chat();
    const auto contents = [&store] {
        QMap<QString, QString> byPath;
        for (const WorkspaceFileItem &file : store.files())
            byPath.insert(file.path(), file.content());
        return byPath;
    };
    const QMap<QString, QString> before = contents();
    chatStore.setDraft(u"make a counter app"_s);
    awaitTask(chatStore.send(u"flutter"_s, store, ChatCallbacks()));

    ASSERT_EQ(standIn().count(kCompile), 1);
    ASSERT_TRUE(chatStore.pendingPlan().has_value());
    EXPECT_TRUE(chatStore.isAwaitingPlanApproval());
    EXPECT_EQ(chatStore.pendingPlan()->questions.size(), 1);
    EXPECT_EQ(contents(), before) << "nothing is written before the approval";

    // An unanswered question holds the approval back without a request.
    awaitTask(chatStore.approvePlanAndBuild(u"flutter"_s, store, ChatCallbacks()));
    EXPECT_EQ(standIn().count(kCompile), 1);
    EXPECT_EQ(chatStore.status(), u"Answer 1 question(s) first"_s);

    chatStore.selectPlanAnswer(u"look"_s, u"Dark"_s);
    // The plan card and the composer pressed together.
    QCoro::Task<> fromPlanCard = chatStore.approvePlanAndBuild(u"flutter"_s, store, ChatCallbacks());
    // A QCoro task starts running when it is called, so the first approval is already under way
    // when this one begins. Awaiting the first before making the second would test two approvals
    // in a row and not an overlap.
    QCoro::Task<> fromComposer = chatStore.approvePlanAndBuild(u"flutter"_s, store, ChatCallbacks());
    awaitTask(std::move(fromPlanCard));
    awaitTask(std::move(fromComposer));

    const auto compiles = standIn().requests(kCompile);
    // One request from the send and one from the two approvals together; a second approval that
    // also got through would make three.
    ASSERT_EQ(compiles.size(), 2);
    const QJsonObject approved = compiles.last().json.value("approvedPlan"_L1).toObject();
    EXPECT_EQ(approved.value("answers"_L1).toArray().first().toObject().value("answer"_L1).toString(), u"Dark"_s);
    EXPECT_EQ(compiles.last().json.value("prompt"_L1).toString(), u"make a counter app"_s);
    EXPECT_FALSE(chatStore.pendingPlan().has_value());
    EXPECT_FALSE(chatStore.isAwaitingPlanApproval());
    EXPECT_EQ(QStringList(contents().keys()),
              (QStringList{u"lib/home_page.dart"_s, u"lib/main.dart"_s, u"pubspec.yaml"_s}));
    EXPECT_TRUE(contents().value(u"lib/home_page.dart"_s).contains(u"make a counter app"_s));
    EXPECT_FALSE(chatStore.isBusy());
}

// The stand-in, as the service: a new project's first prompt picks its stack by its words.
TEST_F(ChatEndToEndTest, ANewProjectsPromptNamingNextJsGeneratesANextJsApp)
{
    const QString demo = u"demo@example.com"_s;
    // The service must know the project before the workspace opens it. It is registered as
    // flutter, so a later nextjs shows that the prompt changed it.
    standIn().state().addProject(demo, {u"p2"_s, u"Bakery"_s, u"flutter"_s, {}});
    Workspace fresh(ProjectItem(u"p2"_s, u"Bakery"_s, u"flutter"_s, QString()), APIClient::shared(), uploads);
    fresh.open();
    ASSERT_TRUE(waitUntil([&fresh] { return fresh.orchestrator().isPolling(); }));
    fresh.chat().setDraft(u"A landing page for a bakery. Use Next.js"_s);
    awaitTask(fresh.chat().send(u"flutter"_s, fresh.files(), ChatCallbacks()));

    const auto frameworkOfFresh = [this, &demo] {
        const QList<standin::Project> projects = standIn().state().projects(demo);
        const auto project =
            std::find_if(projects.cbegin(), projects.cend(), [](const standin::Project &p) { return p.id == u"p2"_s; });
        return project == projects.cend() ? QString() : project->framework;
    };
    const QStringList nextFiles{u"app/layout.tsx"_s, u"app/page.tsx"_s, u"package.json"_s};
    QStringList paths;
    for (const WorkspaceFileItem &file : fresh.files().files())
        paths.append(file.path());
    paths.sort();
    EXPECT_EQ(paths, nextFiles);
    EXPECT_EQ(frameworkOfFresh(), u"nextjs"_s);

    // A project with files is answered in the stack its request names, whatever the prompt's words.
    fresh.chat().setDraft(u"add a web page"_s);
    awaitTask(fresh.chat().send(u"flutter"_s, fresh.files(), ChatCallbacks()));
    // The recorded stack stays nextjs although this request is answered with Flutter files: the
    // framework in the request decides the answer, not the record.
    EXPECT_EQ(frameworkOfFresh(), u"nextjs"_s);
    EXPECT_EQ(fresh.chat().lastChangedPaths(),
              (QStringList{u"lib/main.dart"_s, u"lib/home_page.dart"_s, u"pubspec.yaml"_s}))
        << "the stack the request names";
}

// Plans are for new work: a repair request writes its fix at once.
TEST_F(ChatEndToEndTest, WithPlansAwaitingApprovalOnlyNewWorkProposesAPlan)
{
    // The switch stays on for both requests, so the difference comes from the kind of request: the
    // repair reports changed files and no plan, while the prompt after it leaves a plan pending.
    standIn().state().plansAwaitApproval = true;
    ChatStore &chatStore = workspace->chat();
    awaitTask(chatStore.fixFromRequirements(u"The build failed."_s, u"flutter"_s, workspace->files(), {u"log"_s},
                                            {u"lib/main.dart:1:1: Error: Expected ';'"_s}, ChatCallbacks()));
    EXPECT_FALSE(chatStore.pendingPlan().has_value());
    EXPECT_FALSE(chatStore.isAwaitingPlanApproval());
    EXPECT_EQ(chatStore.lastChangedPaths(),
              (QStringList{u"lib/main.dart"_s, u"lib/home_page.dart"_s, u"pubspec.yaml"_s}));

    chatStore.setDraft(u"add a settings page"_s);
    awaitTask(chatStore.send(u"flutter"_s, workspace->files(), ChatCallbacks()));
    EXPECT_TRUE(chatStore.pendingPlan().has_value());
    EXPECT_TRUE(chatStore.isAwaitingPlanApproval());
}

// One row per stack. The screen path is used twice: in the error line handed to the repair, and to
// find the file that should hold the code afterwards.
struct RepairAnswerCase {
    const char *name;
    QString framework;
    QString screen; // the file of the one screen or page
    QString code;   // what that file declares
};

class StandInRepairAnswerTest : public ChatEndToEndTest, public ::testing::WithParamInterface<RepairAnswerCase>
{
};

// The stand-in, as the service, answers a repair with code of the project's stack: the repair
// prompt it was sent never lands in a file.
TEST_P(StandInRepairAnswerTest, IsCodeOfTheStackNeverThePromptItWasSent)
{
    const RepairAnswerCase &c = GetParam();
    awaitTask(workspace->chat().fixFromRequirements(u"The build failed."_s, c.framework, workspace->files(), {u"log"_s},
                                                    {c.screen + u":1:1: Error: Expected ';'"_s}, ChatCallbacks()));
    const standin::RouteKey compile{"POST", QString(ServicePaths::compile)};
    ASSERT_EQ(standIn().count(compile), 1);
    const QString prompt = standIn().requests(compile).constFirst().json.value("prompt"_L1).toString();
    // An empty prompt would leave the loop below with no line to look for, and it would check
    // nothing.
    ASSERT_FALSE(prompt.isEmpty());

    const auto file = std::find_if(workspace->files().files().cbegin(), workspace->files().files().cend(),
                                   [&c](const WorkspaceFileItem &item) { return item.path() == c.screen; });
    ASSERT_NE(file, workspace->files().files().cend());
    EXPECT_TRUE(file->content().contains(c.code));
    for (const QString &line : prompt.split(u'\n', Qt::SkipEmptyParts))
        EXPECT_FALSE(file->content().contains(line.simplified())) << line.toStdString();
    // Flattens the whole prompt, line breaks included, and looks for its first 40 characters,
    // which catches a prompt pasted in as a single line.
    EXPECT_FALSE(file->content().contains(prompt.simplified().left(40)));
}

// The nextjs row, for example, reports app/page.tsx:1:1 and expects that file to declare Home. The
// fixture opens its project as flutter, so this row depends on the framework passed with the
// repair.
INSTANTIATE_TEST_SUITE_P(StandIn, StandInRepairAnswerTest,
                         ::testing::Values(RepairAnswerCase{"nextjs", u"nextjs"_s, u"app/page.tsx"_s,
                                                            u"export default function Home()"_s},
                                           RepairAnswerCase{"flutter", u"flutter"_s, u"lib/home_page.dart"_s,
                                                            u"class HomePage extends StatelessWidget"_s}),
                         CaseName());

} // namespace
