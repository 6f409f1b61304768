#pragma once

#include "GivenUpRequests.h"
#include "WorkspaceActionsTest.h"

#include "agents/AgentCancelGate.h"
#include "environment/ProcessSupervisor.h"
#include "support/RecordingRunPorts.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/orchestration/CloudRepair.h"
#include "workspace/orchestration/RunActions.h"
#include "workspace/orchestration/WorkspaceRunAdapters.h"
#include "workspace/repair/FrameworkValidator.h"
#include "workspace/run/LiveRunSession.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace qel::test {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Answers with a scripted verdict after a turn of the event loop, as a real validator resumes
// after its tool, and says so on the log.
class ScriptedValidator final : public FrameworkValidator
{
public:
    Result reply{.ok = true, .errors = {}, .logs = {}, .mode = ValidationMode::FullBuild};
    QList<std::pair<FrameworkKind, ValidationMode>> calls;

    QCoro::Task<Result> validate(FrameworkKind kind, ValidationMode mode, LineHandler onLog) override
    {
        calls.append({kind, mode});
        co_await QCoro::sleepFor(0ms);
        onLog(u"[validate] scripted"_s);
        Result result = reply;
        result.framework = kind;
        co_return result;
    }
};

// The stand-in's Flutter project "p1" loaded into a real workspace (its poll loop not started);
// the cloud repair works on its real stores and service, with a scripted validator, a gate of its
// own and the repair loop and editor sync recorded.
class CloudRepairTest : public WorkspaceActionsTest
{
protected:
    void SetUp() override
    {
        project = ProjectItem(u"p1"_s, u"Habit Tracker"_s, u"flutter"_s, QString());
        WorkspaceActionsTest::SetUp();
        awaitTask(files().load());
        ASSERT_TRUE(isFileAt(root, u"lib/main.dart"_s));
        adapters = std::make_unique<WorkspaceRunAdapters>(*workspace, orchestrator(), LiveRunSession::shared(),
                                                          ProcessSupervisor::shared());
        const RunPorts real = adapters->ports();
        const RunPorts ports{.files = real.files,
                             .chat = real.chat,
                             .devices = real.devices,
                             .buildSession = real.buildSession,
                             .terminal = real.terminal,
                             .environment = real.environment,
                             .liveRun = real.liveRun,
                             .followUps = followUps,
                             .runners = real.runners};
        runs = std::make_unique<RunActions>(ports, state(), gate, killSwitch);
        repair = std::make_unique<CloudRepair>(ports, state(), *runs, APIClient::shared(), u"p1"_s, validator, gate);
        followUps.duringRepair = [this] { gateRaisedAtRepair = gate.isCancelled(); };
        standIn().clearRequests();
    }

    // The service's text at path, "<missing>" where it holds none.
    QByteArray cloudText(const QString &path) { return textAtService(cloudFiles(), path); }

    void TearDown() override
    {
        repair.reset();
        runs.reset();
        adapters.reset();
        WorkspaceActionsTest::TearDown();
    }

    void runRepair(const QString &stack = u"flutter"_s) { awaitTask(repair->run(stack)); }

    void scriptRepair(QList<standin::StoredFile> repaired, QString explanation = {}, QStringList remaining = {})
    {
        standin::CloudRepairScript &script = standIn().state().workspace(u"p1"_s).repair;
        script.files = std::move(repaired);
        script.explanation = std::move(explanation);
        script.remainingIssues = std::move(remaining);
    }

    void failValidation()
    {
        validator.reply.ok = false;
        validator.reply.errors = {u"lib/main.dart:1: error: x"_s};
    }

    BuildSessionStore &session() const { return workspace->buildSessionStore(); }
    QStringList repairLines() const { return terminal().lines().filter(u"[repair] "_s); }

    QStringList timelineTexts() const
    {
        QStringList texts;
        for (const BuildTimelineEntry &entry : session().timeline())
            texts.append(entry.text);
        return texts;
    }

    QStringList chatLinesOf(QLatin1StringView role) const
    {
        QStringList texts;
        for (const ChatLine &line : chat().lines()) {
            if (line.role == role)
                texts.append(line.text);
        }
        return texts;
    }

    // The paths of the requests after the stand-in's last clear, in order, as "METHOD path".
    QStringList requestOrder()
    {
        QStringList order;
        for (const standin::RecordedRequest &request : standIn().requests())
            order.append(QString::fromLatin1(request.method) + u' ' + request.path.section(u'?', 0, 0));
        return order;
    }

    CallLog calls;
    RecordingFollowUps followUps{calls};
    ScriptedValidator validator;
    AgentCancelGate gate;
    BuildProcessKillSwitch killSwitch;
    std::optional<bool> gateRaisedAtRepair;
    std::unique_ptr<WorkspaceRunAdapters> adapters;
    std::unique_ptr<RunActions> runs;
    std::unique_ptr<CloudRepair> repair;
};

} // namespace qel::test
