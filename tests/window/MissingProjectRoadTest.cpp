// The window of a project as its user drives it while the service loses the project, and while the
// chat's build holds the project's folder: what goes to the service, what reaches the files, and
// what the controls that would ask for code say.
#include "EditorRoadTest.h"

#include "common/ToolPathsTesting.h"
#include "environment/EnvironmentStore.h"
#include "service/ServicePaths.h"
#include "support/TestCases.h"
#include "support/ViewTestSupport.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/orchestration/DeployOffer.h"
#include "workspace/orchestration/ProjectPresence.h"
#include "workspace/orchestration/RepairRules.h"
#include "workspace/run/BuildProcessKillSwitch.h"
#include "workspace/window/ChatComposer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <list>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::ScriptedReply;
using standin::StreamEvent;

namespace {

const standin::RouteKey kCompile{"POST", QString(ServicePaths::compile)};
const QString kNotes = u"notes.md"_s;
const QString kNotesText = u"# Pricing notes\n"_s;
const QString kKept = u"Kept on this computer."_s;
const QList<standin::StoredFile> kNextApp{
    {u"package.json"_s, u"{\"name\": \"shop\", \"scripts\": {\"dev\": \"next dev\", \"build\": \"next build\"}}"_s},
    {u"app/page.tsx"_s, u"export default function Home() { return null; }\n"_s},
    {kNotes, kNotesText}};
// Every control that starts a repair, wherever it appears, by its accessible name.
const QStringList kRepairEntries{u"Fix"_s, u"Fix issues"_s, u"Fix with AI"_s, u"Fix all with AI"_s};

StreamEvent eventOf(const QJsonObject &event)
{
    return {"data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n"};
}

// A reply that rewrites notes.md and adds a page: it would replace what the user typed there.
ScriptedReply replyOverTheNotes()
{
    const QJsonArray files{QJsonObject{{u"path"_s, kNotes}, {u"content"_s, u"# Written by the agents\n"_s}},
                           QJsonObject{{u"path"_s, u"app/pricing/page.tsx"_s}, {u"content"_s, u"export {};\n"_s}}};
    return ScriptedReply::events({
        eventOf({{u"type"_s, u"file"_s}, {u"file"_s, files.at(0)}, {u"index"_s, 0}, {u"total"_s, 2}}),
        eventOf({{u"type"_s, u"file"_s}, {u"file"_s, files.at(1)}, {u"index"_s, 1}, {u"total"_s, 2}}),
        eventOf({{u"type"_s, u"done"_s}, {u"explanation"_s, u"Rewrote the notes."_s}, {u"files"_s, files}}),
    });
}

// The Next.js project "p1", its window open on notes.md with the keyboard in the editor, its poll
// loop turning every few milliseconds; npm is the fake one, whose install waits for a poke.
class MissingProjectRoadTest : public EditorRoadTest
{
public:
    void SetUp() override
    {
        EditorRoadTest::SetUp();
        ToolPaths::Testing::setFakeFolder(fakeToolsFolder());
        m_env.emplace_back("QEL_FAKE_NPM_INSTALL", "on-poke");
        m_env.emplace_back("QEL_FAKE_NPM_INSTALL_POKE", installPoke().toUtf8());
        m_env.emplace_back("QEL_FAKE_NPM_PIDS", pids().toUtf8());
        project = ProjectItem(u"p1"_s, u"Pricing"_s, u"nextjs"_s, QString());
        setCloudFiles(kNextApp);
        reopen(10ms);
        ASSERT_FALSE(HasFatalFailure());
        selectInExplorer(kNotes);
    }

    void TearDown() override
    {
        // The install a chat's build waits in ends, and with it every process of the build.
        QFile(installPoke()).open(QIODevice::WriteOnly);
        if (workspace)
            awaitTask(workspace->orchestrator().stopAllAgents());
        view.reset();
        workspace.reset();
        EXPECT_TRUE(waitForExitsIn(pids())) << "an npm outlived the test";
        BuildProcessKillSwitch::shared().forceResetForNewBuild();
        ToolPaths::Testing::reset();
        EditorRoadTest::TearDown();
    }

    // The service forgets the project; the user types on, the backup of the keystrokes is refused,
    // and the window learns from the account's project list that the project is gone.
    void forgetTheProject()
    {
        standIn().state().forgetProject(u"p1"_s);
        typeAtEnd(kKept);
        ASSERT_TRUE(waitUntil([this] { return bar().isVisible(); })) << files().status().toStdString();
    }

    // The chat's build of the Next.js app, asked for in the chat, waits in its npm install.
    void startTheChatsBuild()
    {
        workspace->chat().setDraft(u"build web"_s);
        composer().sendButton().click();
        ASSERT_TRUE(waitUntil([this] { return workspace->state().chatBuildRunning() && npmStarted(); }, 30s));
    }

    void endTheChatsBuild()
    {
        QFile(installPoke()).open(QIODevice::WriteOnly);
        ASSERT_TRUE(waitUntil([this] { return !workspace->state().chatBuildRunning(); }, 30s));
    }

    QString barText() const { return childNamed<QLabel>(bar(), u"missingProjectText"_s).text(); }
    QString chatBuildingReason() const { return RepairRules::chatBuildingReason(); }

    QWidget &bar() const { return childNamed<QWidget>(*view, u"missingProjectBar"_s); }
    ChatComposer &composer() const { return *view->findChild<ChatComposer *>(); }

    // The controls that start a repair, in the whole window.
    QList<QPushButton *> repairEntries() const
    {
        QList<QPushButton *> entries;
        for (QPushButton *button : view->findChildren<QPushButton *>()) {
            if (kRepairEntries.contains(button->accessibleName()))
                entries.append(button);
        }
        return entries;
    }

    void waitForPollTurns(int turns)
    {
        auto counted = std::make_shared<int>(0);
        const QMetaObject::Connection counting = QObject::connect(
            &workspace->orchestrator(), &WorkspaceOrchestrator::actionStarted, view.get(),
            [counted](WorkspaceAction action) { *counted += action == WorkspaceAction::Poll ? 1 : 0; });
        EXPECT_TRUE(waitUntil([counted, turns] { return *counted >= turns; }));
        QObject::disconnect(counting);
    }

    bool npmStarted() const { return !fileLines(pids()).isEmpty(); }
    QString installPoke() const { return m_scratch.filePath(u"install-poke"_s); }
    QString pids() const { return m_scratch.filePath(u"npm-pids"_s); }

private:
    QTemporaryDir m_scratch;
    std::list<ScopedEnv> m_env;
};

} // namespace

// The user sent a prompt whose reply is still on its way when the service loses the project, and
// types on in notes.md: the reply's files never reach the project, what was typed stays in the file
// byte for byte, and the chat says why it stopped.
TEST_F(MissingProjectRoadTest, AReplyOnItsWayWhenTheProjectIsLostWritesNothing)
{
    holdNext(kCompile, replyOverTheNotes());
    workspace->chat().setDraft(u"Rewrite the pricing notes"_s);
    composer().sendButton().click();
    waitForHeldReply();
    ASSERT_FALSE(HasFatalFailure());

    forgetTheProject();
    ASSERT_FALSE(HasFatalFailure());
    QString typed = kNotesText + kKept;
    for (int word = 0; word < 30; ++word) {
        const QString more = u"word%1 "_s.arg(word);
        QTest::keyClicks(&editor(), more);
        typed += more;
    }
    EXPECT_EQ(standIn().releaseHeld(), 1);
    // The reply's end and the last keystrokes' save take their time on a loaded machine.
    ASSERT_TRUE(waitUntil([this] { return !workspace->chat().isBusy() && !files().isDirty(); }, 60s))
        << files().status().toStdString();

    EXPECT_EQ(fileContent(root, kNotes), typed.toUtf8());
    const QList<WorkspaceFileItem> &held = files().files();
    EXPECT_TRUE(held.contains(WorkspaceFileItem(kNotes, typed))) << "memory holds what was typed";
    EXPECT_FALSE(QFile::exists(root + u"/app/pricing/page.tsx"_s)) << "a file of the reply was written";
    EXPECT_FALSE(QDir(root + u"/.qel/backup"_s).exists()) << "nothing was replaced, so nothing was set aside";
    EXPECT_EQ(standIn().count(kCompile), 1);
    const QList<ChatLine> &lines = workspace->chat().lines();
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(),
                            [this](const ChatLine &line) { return line.text == u"Stopped: "_s + barText(); }));
}

// Once the window knows, Send is off with the bar's words however much is typed, and nothing names
// the project at the service while the poll loop turns, the Environment panel shown again and Stop
// all included; typing still reaches the working copy.
TEST_F(MissingProjectRoadTest, NothingIsAskedOfTheServiceForIt)
{
    forgetTheProject();
    ASSERT_FALSE(HasFatalFailure());
    // A turn begins only once the one before it had its answers: what was sent before the window
    // knew has been answered by then.
    waitForPollTurns(1);
    const qsizetype mark = standIn().requests().size();

    typeText(childNamed<QPlainTextEdit>(composer(), u"chatComposerEditor"_s), u"Add a pricing table"_s);
    EXPECT_FALSE(composer().sendButton().isEnabled());
    EXPECT_EQ(composer().sendButton().toolTip(), barText());
    composer().sendButton().click();
    WorkspaceLayout &layout = workspace->state().layout();
    layout.setSideRail(SideRail::Explorer);
    layout.setSideRail(SideRail::Environment);
    typeAtEnd(u" Still typing."_s);
    waitForPollTurns(4);

    // A local check that passed offers no deploy of a project the service lacks.
    workspace->state().setLastLocalBuildOk(true);
    ASSERT_TRUE(waitUntil([this] { return workspace->deployOffer().files() == DeployOffer::Files::AsChecked; }));
    EXPECT_EQ(workspace->deployOffer().whyOff(), barText());
    awaitTask(workspace->orchestrator().deployRequestHosting());
    awaitTask(workspace->orchestrator().requestHostingOnly());
    awaitTask(workspace->orchestrator().stopAllAgents());

    EXPECT_EQ(requestsNamingProject(u"p1"_s, mark), QStringList());
    EXPECT_EQ(workspace->environment().status(), barText());
    EXPECT_TRUE(waitUntil([this] { return fileContent(root, kNotes).endsWith(" Still typing."); }));
    EXPECT_EQ(workspace->chat().draft(), u"Add a pricing table"_s) << "the draft waits";
}

struct RepairsOffCase {
    const char *name;
    // Brings the window where no repair may start.
    void (MissingProjectRoadTest::*arrange)();
    // What each repair control then says.
    QString (MissingProjectRoadTest::*reason)() const;
    // Ends what arrange began, when it ends at all.
    void (MissingProjectRoadTest::*release)() = nullptr;
};

void PrintTo(const RepairsOffCase &c, std::ostream *out)
{
    *out << c.name;
}

class RepairsOffTest : public MissingProjectRoadTest, public ::testing::WithParamInterface<RepairsOffCase>
{
};

// Every control that starts a repair (the toolbar's Fix, the chat's Fix issues, the Build tab's, the
// editor's and the issues strip's Fix with AI, the Issues tab's Fix all with AI) is off, saying why,
// and pressed it asks the agents for nothing.
TEST_P(RepairsOffTest, EveryRepairEntryIsOffWithItsReason)
{
    (this->*GetParam().arrange)();
    ASSERT_FALSE(HasFatalFailure());
    const QString reason = (this->*GetParam().reason)();
    // The toolbar and the panels redraw once a frame.
    ASSERT_TRUE(waitUntil([&] {
        const QList<QPushButton *> entries = repairEntries();
        return std::all_of(entries.cbegin(), entries.cend(),
                           [&reason](const QPushButton *entry) { return entry->toolTip() == reason; });
    }));

    const QList<QPushButton *> entries = repairEntries();
    QStringList names;
    for (QPushButton *entry : entries) {
        names.append(entry->objectName().isEmpty() ? entry->accessibleName() : entry->objectName());
        EXPECT_FALSE(entry->isEnabled()) << entry->accessibleName().toStdString();
        EXPECT_EQ(entry->toolTip(), reason) << entry->accessibleName().toStdString();
    }
    for (const QString &name : {u"actionFix"_s, u"buildFixWithAI"_s, u"fixAll"_s})
        EXPECT_TRUE(names.contains(name)) << name.toStdString();
    EXPECT_GE(entries.size(), 7) << names.join(u", "_s).toStdString();

    const int compiles = standIn().count(kCompile);
    awaitTask(workspace->orchestrator().fixFromLogs());
    awaitTask(workspace->orchestrator().fixDiscoveredIssues());
    EXPECT_EQ(standIn().count(kCompile), compiles) << "a repair asked for code";
    EXPECT_FALSE(workspace->state().fixVerifyRunning());

    if (!GetParam().release)
        return;
    (this->*GetParam().release)();
    EXPECT_TRUE(waitUntil([&] {
        const QList<QPushButton *> after = repairEntries();
        return std::none_of(after.cbegin(), after.cend(),
                            [&reason](const QPushButton *entry) { return entry->toolTip() == reason; });
    })) << "a repair control still waits for what ended";
}

INSTANTIATE_TEST_SUITE_P(Roads, RepairsOffTest,
                         ::testing::Values(RepairsOffCase{"chats_build", &MissingProjectRoadTest::startTheChatsBuild,
                                                          &MissingProjectRoadTest::chatBuildingReason,
                                                          &MissingProjectRoadTest::endTheChatsBuild},
                                           RepairsOffCase{"project_missing", &MissingProjectRoadTest::forgetTheProject,
                                                          &MissingProjectRoadTest::barText}),
                         CaseName());
