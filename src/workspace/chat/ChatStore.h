#pragma once

#include "common/CancelToken.h"
#include "common/RequestGuard.h"
#include "service/APIError.h"
#include "workspace/chat/ChatActivity.h"
#include "workspace/chat/ChatCallbacks.h"
#include "workspace/chat/ChatLine.h"
#include "workspace/chat/CompileProtocol.h"
#include "workspace/chat/CompileRequest.h"
#include "workspace/chat/ProductPlanPending.h"
#include "workspace/chat/RepairPrompts.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace qel {

class APIClient;
class FilesStore;
class DeliveredFiles;
struct CompileRun;

// The conversation of one open project with the service's agents: the transcript, the composer's
// draft, the state of the code-generation request, the activity feed and the product plan that
// waits for approval. On the main thread; one per open project, owned by its workspace. Views
// observe it through one signal per field (the transcript through row signals). Other parts add
// to it only through the transcript edits and pushActivity; the request operations write the rest.
class ChatStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatStore)

public:
    // Above this many entries the feed keeps only its last `activitiesKeptAfterTrim`.
    static constexpr qsizetype maxActivities = 80;
    static constexpr qsizetype activitiesKeptAfterTrim = 60;

    // Starts no work; every service call goes through the client given.
    ChatStore(const QString &projectId, APIClient &api, QObject *parent = nullptr);
    // Cancels the requests in flight; nothing they bring back is applied, shown or recorded.
    ~ChatStore() override;

    const QString &projectId() const { return m_projectId; }

    // Oldest first; not bounded.
    const QList<ChatLine> &lines() const { return m_lines; }
    const QString &draft() const { return m_draft; }
    // A code-generation request runs.
    bool isBusy() const { return m_busy; }
    // Why a control that waits for a request to end is off, for its tooltip.
    static QString busyReason();
    const QString &status() const { return m_status; }
    // The latest history load failed: the chat offers loadHistory() again.
    bool historyFailed() const { return m_historyFailed; }
    const QString &agentName() const { return m_agentName; }
    const QString &lastModel() const { return m_lastModel; }
    // The live phase of the request, or of the build the chat narrates.
    const QString &phase() const { return m_phase; }
    // The agents' latest reasoning; during a narrated build, the tail of its log.
    const QString &thinking() const { return m_thinking; }
    // Oldest first; never cleared, bounded by maxActivities. Settled when a request ends.
    const QList<ChatActivity> &activities() const { return m_activities; }
    const std::optional<ProductPlanPending> &pendingPlan() const { return m_pendingPlan; }
    // Answers to the pending plan's questions, by question id.
    const QMap<QString, QString> &planAnswers() const { return m_planAnswers; }
    bool isAwaitingPlanApproval() const { return m_awaitingPlanApproval; }
    // The project paths the last code-generation request wrote.
    const QStringList &lastChangedPaths() const { return m_lastChangedPaths; }
    // That request was a repair, not an ordinary reply.
    bool lastChangesRepaired() const { return m_lastChangesRepaired; }
    // The user stopped the request in flight; cleared when the next one starts.
    bool isStopped() const { return m_stopped; }
    // An approval of the pending plan is under way and has not yet started its build: a second
    // approval is ignored meanwhile.
    bool isApprovingPlan() const { return m_planApproval != nullptr; }
    // The prompt the user typed of the request under way; empty when none runs or it is not the
    // user's own (a repair's).
    QString promptUnderWay() const { return m_compileTask ? m_compileTask->userPrompt : QString(); }
    // Why the pending plan cannot be approved now (a request or an approval runs, or a question
    // waits for its answer), for the tooltip of a control that approves it; empty when it can.
    QString planApprovalOffReason() const;

    // The transcript edits: the one way to add or change lines.
    void appendLine(const ChatLine &line);
    // Changes the line with that id in place (its id and role stay); false when there is none.
    bool updateLine(const QString &id, const std::function<void(ChatLine &)> &change);
    void replaceLines(QList<ChatLine> lines);

    // The composer's text.
    void setDraft(const QString &draft);

    // Appends an entry with the text trimmed, unless it is then empty or equals the last entry's text
    // (whatever its kind); above maxActivities entries keeps the last activitiesKeptAfterTrim.
    void pushActivity(const QString &text, const QString &kind);

    // Replaces the transcript with the service's history. Lines added while the load ran stay, after
    // the loaded ones, and so does a failed request's exchange until the user sends again (less
    // what the history holds of it already). The status says how many messages came, or why none
    // could be read (the transcript then stays as it was, and historyFailed() holds until a load
    // succeeds). A newer load supersedes an older one. Never fails. The reply, which holds the
    // snapshot list too, is returned for the history store.
    QCoro::Task<ServiceResult<QJsonObject>> loadHistory();
    // Records the messages (made by ChatHistory::chatMessage) in the service's history, in order.
    // The reply is not read and a failure goes unnoticed, as the history is a convenience copy.
    QCoro::Task<> appendMessages(QList<QJsonObject> messages);

    // Narrates a status of the build job: the phase text, an activity entry, the job's first error
    // lines when it failed or is being fixed, and the tail of its log as the reasoning text while it
    // runs, fails or is being fixed. An empty status changes nothing; `busy` is never touched.
    void observeBuildStatus(const QString &status, const std::optional<QString> &logsTail,
                            const QStringList &errors = {}, int attempt = 0, int maxAttempts = 0);

    // Sends the composer's text. A build, run, deploy or repair command goes straight to
    // onBuildAction (a question about several build targets is answered here); anything else
    // becomes a code-generation request, whose prompt goes back into an empty composer when it
    // fails. Returns when the request, or the handed-over action, ended.
    QCoro::Task<> send(QString framework, FilesStore &files, ChatCallbacks callbacks,
                       QString compileMode = QStringLiteral("auto"), bool thinkMax = false, bool showUserBubble = true);
    // A new project's first prompt, followed by the build its framework calls for. While a request
    // runs, the prompt goes into the composer instead, so that it is not lost.
    QCoro::Task<> bootstrap(QString prompt, QString framework, FilesStore &files, ChatCallbacks callbacks);
    // Stops the request in flight at once: nothing it receives afterwards changes a file, the
    // transcript's answer line is closed, and no build follows. A plan approval that has not yet
    // started its build is abandoned, its plan left pending. Nothing happens while idle.
    void stop();

    // Keeps the answer to one question of the pending plan, as given.
    void selectPlanAnswer(const QString &questionId, const QString &answer);
    // Approves the pending plan and runs the build it describes, followed by the build action the
    // project calls for (a Flutter build when none can be told). Refused, with a status, while a
    // question of a plan that is not clear has no answer; ignored without a plan, while a request
    // runs or while another approval is under way. Returns when the build request ended.
    QCoro::Task<> approvePlanAndBuild(QString framework, FilesStore &files, ChatCallbacks callbacks);

    // Asks the agents to repair a failed build from a requirements text and its error and log
    // lines; the prompt shows in the transcript, and the build that the project calls for follows.
    // Empties the composer. Returns when the request ended.
    QCoro::Task<> fixFromRequirements(QString requirements, QString framework, FilesStore &files, QStringList logs,
                                      QStringList errors, ChatCallbacks callbacks);
    // Asks the agents to repair one issue of a repair cycle, with neither a transcript line for the
    // prompt nor a build afterwards (onBuildAction is not used). True when the project's files
    // changed.
    QCoro::Task<bool> fixSingleIssue(RepairPrompts::SingleIssue fix, FilesStore &files, ChatCallbacks callbacks);

Q_SIGNALS:
    void lineAppended(qsizetype row);
    void lineUpdated(qsizetype row);
    void linesReset();
    void draftChanged();
    void busyChanged();
    void statusChanged();
    void historyFailedChanged();
    void agentNameChanged();
    void lastModelChanged();
    void phaseChanged();
    void thinkingChanged();
    void activitiesChanged();
    void pendingPlanChanged();
    void planAnswersChanged();
    void awaitingPlanApprovalChanged();
    void lastChangedPathsChanged();
    void stoppedChanged();
    void approvingPlanChanged();

private:
    // The request in flight: stop() and a newer request cancel it.
    struct CompileTask {
        quint64 generation;
        CancelTokenPtr cancel;
        QString userPrompt;
    };
    // How a request's event stream ended for the request.
    enum class StreamOutcome { Finished, Stopped, Failed, Abandoned };
    // How the non-streaming retry ended; error holds the failure's sentence.
    struct FallbackOutcome {
        enum class Kind { Completed, Stopped, Failed, Abandoned } kind;
        QString error = {};
    };

    // Each emits its signal when the value changes. A request's end settles the feed's entries.
    void setBusy(bool busy);
    void settleActivities();
    void setStatus(const QString &status);
    void setHistoryFailed(bool failed);
    void setAgentName(const QString &name);
    void setLastModel(const QString &model);
    void setPhase(const QString &phase);
    void setThinking(const QString &thinking);
    void setPendingPlan(const std::optional<ProductPlanPending> &plan);
    void setPlanAnswers(const QMap<QString, QString> &answers);
    void setAwaitingPlanApproval(bool awaiting);
    void setLastChangedPaths(const QStringList &paths);
    void setStopped(bool stopped);

    QSet<QString> lineIds() const;
    const ChatLine *lineWithId(const QString &id) const;

    // The one path of every code-generation request: cancels the one in flight, runs this one and
    // returns when it ended.
    QCoro::Task<> startCompile(CompileRequest request, QPointer<FilesStore> files, ChatCallbacks callbacks);
    QCoro::Task<> runCompile(CompileRun &run);
    // Sends the request and reads its events until the stream ends, fails or the request is stopped.
    QCoro::Task<StreamOutcome> readStream(CompileRun &run);
    void handleEvent(CompileRun &run, const QString &type, const QJsonObject &event);
    void takeAnswer(CompileRun &run, const QJsonObject &event);
    QCoro::Task<> takeFile(CompileRun &run, const QJsonObject &event);
    void takeFinalResult(CompileRun &run, const QJsonObject &event);
    void takeAwaitingPlan(CompileRun &run, const QJsonObject &event);
    // The agent and model an event names: kept for the answer line and shown at once.
    void takeAnswerer(CompileRun &run, const QJsonObject &event);
    // Installs the plan of a "plan" event as the pending plan (keeping the answers of questions
    // it still asks) and waits for its approval.
    void applyPlan(const ProductPlanPending &plan);
    // A "plan" event: its plan is installed, or said to be unreadable.
    void takePlan(CompileRun &run, const QJsonObject &event);
    // Ends the approval under way, if it is the one holding this token.
    void endPlanApproval(const CancelTokenPtr &approval);
    // The file with a sanitised path; a refused path is reported once per request.
    std::optional<CompileProtocol::DeliveredFile> acceptFile(CompileRun &run, const QJsonObject &object);

    // The ends of a request.
    QCoro::Task<> endFinished(CompileRun &run);
    QCoro::Task<> endAwaitingPlan(CompileRun &run);
    // The service waits for answers to a plan that could not be read: the chat says so and is free.
    void endPlanNotShown(CompileRun &run);
    void endStopped(CompileRun &run);
    QCoro::Task<> endFailed(CompileRun &run);
    // The same request once more, answered by one JSON reply.
    QCoro::Task<FallbackOutcome> runCompileNonStream(CompileRun &run);
    // A failed request's lines stay through history loads, and a prompt the user typed goes back
    // into the composer.
    void keepFailedExchange(const CompileRun &run, const QString &errorLineId);

    // Stores the delivered files and saves; returns how many were applied.
    QCoro::Task<int> mergeDelivered(CompileRun &run, const DeliveredFiles &files);
    // A one-issue repair keeps only the files its issue or its answer names; the others are said.
    void keepNamedChanges(const CompileRun &run, DeliveredFiles &files, const QString &answer);
    // A repair's file that would bring another stack's manifest into the project.
    static bool bringsOtherStack(const CompileRun &run, const QString &path);
    // The build that follows a finished generation, if any is due.
    std::optional<ChatBuildAction> followUpBuild(const CompileRun &run) const;
    // Hands that build to the workspace once the request has ended: it is a run of its own, so
    // the chat is free again for the repair that may follow it.
    QCoro::Task<> handOverBuild(CompileRun &run, ChatBuildAction action);
    // Marks the request's answer line as no longer streaming: an empty one then reads emptyText,
    // another gets the suffix.
    void closeAnswerLine(const CompileRun &run, const QString &emptyText, const QString &suffix = {});
    // Whether a request may go on after a wait. A superseded one closes its answer line on the way
    // out; the store is not touched when it is going (so this takes it as an argument).
    static bool goesOn(ChatStore *store, const CompileRun &run);

    const QString m_projectId;
    APIClient &m_api;

    QList<ChatLine> m_lines;
    QString m_draft;
    bool m_busy = false;
    QString m_status;
    bool m_historyFailed = false;
    QString m_agentName;
    QString m_lastModel;
    QString m_phase;
    QString m_thinking;
    QList<ChatActivity> m_activities;
    std::optional<ProductPlanPending> m_pendingPlan;
    QMap<QString, QString> m_planAnswers;
    bool m_awaitingPlanApproval = false;
    QStringList m_lastChangedPaths;
    bool m_lastChangesRepaired = false;
    bool m_stopped = false;
    // The line ids of the last failed request's exchange, kept until the user sends again.
    QSet<QString> m_failedExchange;

    // Set while a plan approval runs up to the start of its build; a stop cancels it.
    CancelTokenPtr m_planApproval;

    RequestGeneration m_historyGeneration;
    CancelSlot m_historyLoad;
    RequestGeneration m_compileGeneration;
    std::optional<CompileTask> m_compileTask;
    // Cancelled when the store goes: requests and history appends in flight are dropped with it.
    const CancelTokenPtr m_closing = CancelToken::create();
};

} // namespace qel
