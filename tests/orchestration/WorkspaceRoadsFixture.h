#pragma once

#include "files/WorkspaceServiceTest.h"

#include "agents/AgentCancelGate.h"
#include "common/ToolPathsTesting.h"
#include "devices/DevicesStore.h"
#include "service/APIClient.h"
#include "service/ServicePaths.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/DeployOffer.h"
#include "workspace/orchestration/ToolbarRules.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/panels/IssuesPanelModel.h"
#include "workspace/run/BuildProcessKillSwitch.h"
#include "workspace/run/FlutterDeviceGate.h"
#include "workspace/run/LiveRunSession.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <optional>

namespace qel::test {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

inline const standin::RouteKey kCompile{"POST", QString(ServicePaths::compile)};
inline const standin::RouteKey kProvision{"POST", QString(ServicePaths::hostingProvision)};
inline const ProjectItem kRoadsProject{u"p1"_s, u"Habit Tracker"_s, u"flutter"_s, QString()};

inline const QList<standin::StoredFile> kFlutterProject{{u"pubspec.yaml"_s, u"name: app\n"_s},
                                                        {u"lib/main.dart"_s, u"void main() {}\n"_s}};
inline const QList<standin::StoredFile> kNextProject{
    {u"package.json"_s, u"{\"name\": \"shop\", \"scripts\": {\"dev\": \"next dev\", \"build\": \"next build\"}}"_s},
    {u"app/page.tsx"_s, u"export default function Home() { return null; }\n"_s}};

inline const QString kFlutterError = u"Expected ';' after this."_s;
inline const QString kTypeError = u"Type 'string' is not assignable to type 'number'."_s;

// Texts of files by path: a copy of the project as disk, memory or the service holds it.
using Texts = QHash<QString, QByteArray>;

inline standin::StreamEvent event(const QByteArray &json, std::chrono::milliseconds delay = 0ms)
{
    return {"data: " + json + "\n\n", delay};
}

// What a test's runs leave app-wide once its workspace is gone: the live run, the build processes
// (the kill grace back to its default) and the device locks.
inline void endAppWideRuns()
{
    LiveRunSession::shared().detach(true);
    BuildProcessKillSwitch::shared().forceResetForNewBuild();
    BuildProcessKillSwitch::shared().setKillGrace(ChildProcess::kKillGrace);
    FlutterDeviceGate::shared().resetAllLocks();
}

// A real workspace whose toolchains are the fake tools (every pid they write is checked at the
// end); the fake Flutter tool takes its scenarios, one per call, from a file.
class WorkspaceRoadsTest : public WorkspaceServiceTest
{
protected:
    void SetUp() override
    {
        WorkspaceServiceTest::SetUp();
        ToolPaths::Testing::setFakeFolder(fakeToolsFolder());
        AgentCancelGate::shared().beginWork();
        m_env.emplace_back("QEL_FAKE_PID_FILE", pidFile().toUtf8());
        m_env.emplace_back("QEL_FAKE_FLUTTER_MAIN", (u"seq:"_s + scenarioFile()).toUtf8());
        BuildProcessKillSwitch::shared().setKillGrace(2s);
    }

    void TearDown() override
    {
        workspace.reset();
        endAppWideRuns();
        EXPECT_TRUE(waitUntil([this] { return noProcessAliveIn(pidFile()); }, 10s)) << "a tool outlived the test";
        AgentCancelGate::shared().beginWork();
        ToolPaths::Testing::reset();
        WorkspaceServiceTest::TearDown();
    }

public:
    using StandInTest::standIn;
    using WorkspaceServiceTest::holdNext;
    using WorkspaceServiceTest::setCloudFiles;
    using WorkspaceServiceTest::waitForHeldReply;

    // The fake Flutter tool's scenarios for its next calls, then "ok" for every later one.
    void flutterCalls(const QStringList &scenarios)
    {
        QStringList lines = scenarios;
        for (int i = 0; i < 40; ++i)
            lines.append(u"ok"_s);
        QFile file(scenarioFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join(u'\n').toUtf8() + '\n');
    }

    void setEnv(const QByteArray &name, const QByteArray &value) { m_env.emplace_back(name, value); }

    // Opens the project (its first prompt, if any, is generated and built first) and waits for
    // the poll loop; builds analyse, so that no device is needed.
    void open(std::optional<QString> firstPrompt = std::nullopt, const QString &mode = u"analyze"_s)
    {
        startOpening(std::move(firstPrompt), mode);
        ASSERT_TRUE(waitUntil([this] { return orchestrator().isPolling(); }, 30s));
    }

    // The window made and its opening begun, not awaited.
    void startOpening(std::optional<QString> firstPrompt = std::nullopt, const QString &mode = u"analyze"_s)
    {
        auto pending = std::make_shared<std::optional<QString>>(std::move(firstPrompt));
        workspace = std::make_unique<Workspace>(kRoadsProject, APIClient::shared(), uploads,
                                                [pending] { return std::exchange(*pending, std::nullopt); });
        orchestrator().setPollIntervals(10ms, 10ms);
        devices().setMode(mode);
        workspace->open();
    }

    // Types a prompt into the composer and sends it; returns when the request and the build it
    // asked for ended.
    void say(const QString &prompt)
    {
        chat().setDraft(prompt);
        awaitTask(orchestrator().sendChat(), 60s);
    }

    // Every busy state ended: the chat, the pipeline and the repair.
    bool settled() const
    {
        return !workspace->pipelineBusy() && !chat().isBusy() && !state().fixVerifyRunning() && !state().runPending();
    }

    ToolbarRules toolbar() const
    {
        return ToolbarRules::make({.pipelineBusy = workspace->pipelineBusy(),
                                   .runPending = state().runPending(),
                                   .mode = devices().mode(),
                                   .selectedId = devices().selectedId(),
                                   .lastLocalBuildOk = state().lastLocalBuildOk(),
                                   .sessionStatus = session().status(),
                                   .deployFiles = workspace->deployOffer().files(),
                                   .liveKind = LiveRunSession::shared().kind(),
                                   .chatBusy = chat().isBusy(),
                                   .chatBuilding = state().chatBuildRunning(),
                                   .building = devices().building(),
                                   .fixRunning = state().fixVerifyRunning(),
                                   .hasJobLogs = !devices().jobLogs().isEmpty(),
                                   .hasJobErrors = !devices().jobErrors().isEmpty()});
    }

    QStringList compilePrompts()
    {
        QStringList prompts;
        for (const standin::RecordedRequest &request : requestsOf(kCompile))
            prompts.append(request.json.value("prompt"_L1).toString());
        return prompts;
    }

    // The issue the repair loop's first cycle aims at, as its cycle line names it.
    QString firstCycleTarget() const
    {
        for (const BuildTimelineEntry &entry : session().timeline()) {
            if (entry.text.startsWith(u"Cycle 1/"_s))
                return entry.text.section(u'\n', 1);
        }
        return {};
    }

    bool chatSays(const QString &start) const
    {
        for (const ChatLine &line : chat().lines()) {
            if (line.text.startsWith(start))
                return true;
        }
        return false;
    }

    // Waits until the poll loop has turned n more times (it mirrors and echoes on each).
    void waitForPollTurns(int n)
    {
        auto turns = std::make_shared<int>(0);
        const QMetaObject::Connection counting =
            QObject::connect(&orchestrator(), &WorkspaceOrchestrator::actionStarted, &orchestrator(),
                             [turns](WorkspaceAction action) { *turns += action == WorkspaceAction::Poll ? 1 : 0; });
        EXPECT_TRUE(waitUntil([turns, n] { return *turns >= n; }));
        QObject::disconnect(counting);
    }

    bool anyRowFixing() const
    {
        for (const BuildIssueItem &row : session().issues()) {
            if (row.fixing)
                return true;
        }
        return false;
    }

    // The Issues tab's model, from what the window hands it.
    IssuesPanelModel issuesPanel() const
    {
        return IssuesPanelModel::make({.sessionIssues = session().issues(),
                                       .sessionFixing = session().isFixing(),
                                       .timeline = session().timeline(),
                                       .jobErrors = devices().jobErrors(),
                                       .editorIssues = state().editorIssues(),
                                       .chatBusy = chat().isBusy(),
                                       .chatPhase = chat().phase(),
                                       .fixRunning = state().fixVerifyRunning(),
                                       .scanning = state().issuesScanning()});
    }

    // Every file of the working copy but the program's own below ".qel".
    Texts onDisk() const
    {
        Texts texts;
        for (const QString &path : filesBelow(root)) {
            if (!path.startsWith(u".qel/"_s) && isFileAt(root, path))
                texts.insert(path, fileContent(root, path));
        }
        return texts;
    }

    Texts atService() { return textsOf(cloudFiles()); }

    static Texts textsOf(const QList<standin::StoredFile> &files)
    {
        Texts texts;
        for (const standin::StoredFile &file : files)
            texts.insert(file.path, file.content.toUtf8());
        return texts;
    }

    // The working copy's backup folders, oldest first.
    QStringList backups() const
    {
        return QDir(root + u"/.qel/backup"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    WorkspaceOrchestrator &orchestrator() const { return workspace->orchestrator(); }
    WorkspaceState &state() const { return workspace->state(); }
    ChatStore &chat() const { return workspace->chat(); }
    DevicesStore &devices() const { return workspace->deviceStore(); }
    BuildSessionStore &session() const { return workspace->buildSessionStore(); }

    QString pidFile() const { return m_scratch.filePath(u"pids"_s); }
    QString scenarioFile() const { return m_scratch.filePath(u"flutter-calls"_s); }

    DetachedUploads uploads{APIClient::shared()};
    std::unique_ptr<Workspace> workspace;
    QTemporaryDir m_scratch;
    std::list<ScopedEnv> m_env;
};

} // namespace qel::test
