// The product plan the agents propose before they build: its arrival, its answers and its approval.
#include "workspace/chat/ChatStore.h"

#include "workspace/chat/ChatBuildIntent.h"
#include "workspace/chat/ChatHistory.h"
#include "workspace/chat/CompileRun.h"
#include "workspace/chat/ProductPlan.h"

using namespace Qt::StringLiterals;

namespace qel {

// Parses the event's "plan" together with the prompt of the run that brought it, so a later
// approval can build from that prompt. A readable plan replaces the pending one through applyPlan;
// an unreadable one only leaves an activity line with the reason.
void ChatStore::takePlan(CompileRun &run, const QJsonObject &event)
{
    const auto plan = ProductPlan::read(event.value("plan"_L1), run.request.prompt);
    // Written for each plan event, so a readable plan after an unreadable one clears the flag.
    run.planUnreadable = !plan;
    if (!plan) {
        // Nothing of it is shown, so nothing of it can be approved; a plan already pending stays.
        pushActivity(u"Plan could not be read ("_s + plan.error() + u") — not shown"_s, ChatActivity::planKind);
        return;
    }
    applyPlan(*plan);
    pushActivity(u"Product plan ready — answer questions to continue"_s, ChatActivity::planKind);
    setPhase(u"Plan ready"_s);
}

// Answers survive a new plan by question id: with answers for "a" and "b" and a plan asking "a"
// and "c", "a" keeps its answer, "b" is dropped and "c" starts empty.
void ChatStore::applyPlan(const ProductPlanPending &plan)
{
    setPendingPlan(plan);
    setPlanAnswers(ProductPlan::answersFor(plan, m_planAnswers));
    setAwaitingPlanApproval(true);
}

void ChatStore::selectPlanAnswer(const QString &questionId, const QString &answer)
{
    QMap<QString, QString> answers = m_planAnswers;
    answers.insert(questionId, answer);
    setPlanAnswers(answers);
}

// Releases the latch only if it still holds this approval, so an approval that was replaced during
// its wait cannot clear its successor's.
void ChatStore::endPlanApproval(const CancelTokenPtr &approval)
{
    if (m_planApproval != approval)
        return;
    m_planApproval.reset();
    Q_EMIT approvingPlanChanged();
}

QCoro::Task<> ChatStore::approvePlanAndBuild(QString framework, FilesStore &files, ChatCallbacks callbacks)
{
    if (!m_pendingPlan || m_busy || m_planApproval)
        co_return;
    // Copies, because the pending plan and its answers may change during the wait and are cleared
    // below.
    const ProductPlanPending plan = *m_pendingPlan;
    const QMap<QString, QString> answers = m_planAnswers;
    const qsizetype unanswered = ProductPlan::unansweredCount(plan, answers);
    // A plan marked clear goes ahead with open questions; their blank answers are sent as "(use
    // plan assumptions)".
    if (unanswered > 0 && !plan.clear) {
        const QString count = QString::number(unanswered) + u" question(s)"_s;
        setStatus(u"Answer "_s + count + u" first"_s);
        pushActivity(u"Please answer "_s + count + u" before building."_s, ChatActivity::planKind);
        co_return;
    }

    // Latched before the first wait: a second press meanwhile finds an approval under way.
    const CancelTokenPtr approval = CancelToken::create();
    m_planApproval = approval;
    Q_EMIT approvingPlanChanged();
    // These locals are taken before the wait so that the checks after it need no member of a store
    // that may be gone.
    const RequestGuard guard(this);
    const CancelTokenPtr closing = m_closing;
    const QPointer<FilesStore> fileStore(&files);

    const QString answered = ProductPlan::answersText(plan, answers);
    appendLine(
        ChatLine::make(ChatLine::userRole, u"Approve plan & build\n\n"_s
                                               + (answered.isEmpty() ? u"Proceed with approved plan."_s : answered)));
    // Named before the co_await (CONTRIBUTING.md).
    QList<QJsonObject> recorded{ChatHistory::chatMessage(ChatLine::userRole, u"Approve plan & build"_s)};
    co_await appendMessages(std::move(recorded));
    // Leaves without releasing the latch, since that would touch the store.
    if (closing->isCancelled() || !guard.ownerAlive())
        co_return;
    // The store still lives here, so the latch must be released, or each later approval would stop
    // at the first check.
    if (approval->isCancelled() || fileStore.isNull()) {
        endPlanApproval(approval);
        co_return;
    }

    pushActivity(u"Plan approved — building accurate architecture…"_s, ChatActivity::planKind);
    const QJsonObject approved = ProductPlan::approvedPlan(plan, answers);
    const QString prompt = plan.originalPrompt.isEmpty() ? plan.summary : plan.originalPrompt;
    setPendingPlan(std::nullopt);
    setAwaitingPlanApproval(false);
    setPlanAnswers({});

    QStringList paths;
    for (const PlanFileRef &file : plan.files)
        paths.append(file.path);
    // Planned files come first, then the project's own, so the build choice also sees files not
    // generated yet.
    for (const WorkspaceFileItem &file : fileStore->files())
        paths.append(file.path());
    // Kept as the service's clients have it: a plan whose build cannot be told is built as Flutter.
    const auto followUp =
        ChatBuildIntent::autoBuildAfterCodegen(framework, paths).value_or(ChatBuildAction::flutterBuild());

    endPlanApproval(approval);
    // No user bubble, as the approval line was already appended above.
    CompileRequest request{.prompt = prompt,
                           .framework = framework,
                           .compileMode = u"build"_s,
                           .showUserBubble = false,
                           .approvedPlan = approved,
                           .pendingBuildAction = followUp};
    co_await startCompile(std::move(request), fileStore, std::move(callbacks));
}

} // namespace qel
