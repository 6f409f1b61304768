/*
 * Keeps the chat's state and tells its views of changes, mostly through setters that emit only
 * when a value differs. Transcript edits find a line by id and report it by row. A history load
 * notes the lines shown, waits for the service, then merges the reply with lines added meanwhile
 * and those of a failed exchange. Stopping and destruction cancel tokens, which can resume waiting
 * work at once, so the state such work checks is updated first. Build reports feed the phase,
 * activity and reasoning texts without touching the busy flag.
 */
#include "workspace/chat/ChatStore.h"

#include "common/Text.h"
#include "service/APIClient.h"
#include "service/ServicePaths.h"
#include "workspace/chat/ChatHistory.h"
#include "workspace/chat/ProductPlan.h"

#include <QJsonArray>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

constexpr qsizetype kNarratedErrors = 15;
constexpr qsizetype kNarratedErrorLength = 240;
constexpr qsizetype kNarratedLogTail = 2000;

// " · 2/12" while a build counts its attempts; "" when it does not.
QString attemptSuffix(int attempt, int maxAttempts)
{
    if (maxAttempts <= 0)
        return {};
    // An attempt below 1 counts as the first: 0 of 12 reads " · 1/12".
    return u" · %1/%2"_s.arg(std::max(attempt, 1)).arg(maxAttempts);
}

QString buildPhaseText(const QString &status, int attempt, int maxAttempts)
{
    if (status == "queued"_L1)
        return u"Build queued…"_s;
    if (status == "running"_L1)
        return u"Building… streaming full logs"_s + attemptSuffix(attempt, maxAttempts);
    if (status == "fixing"_L1)
        return u"Qel fixing build issues from logs"_s + attemptSuffix(attempt, maxAttempts);
    if (status == "success"_L1)
        return u"Build succeeded ✓"_s;
    if (status == "failed"_L1)
        return u"Build failed — issues available in Output / Issues"_s;
    if (status == "cancelled"_L1)
        return u"Build cancelled"_s;
    // A status not listed above is shown as it came, so "paused" reads "Build · paused".
    return u"Build · "_s + status;
}

// "Issues:" and the first error lines, numbered from 1 and each cut.
QString issuesText(const QStringList &errors)
{
    QStringList lines{u"Issues:"_s};
    // Of 20 errors the first 15 are listed. The number is added after the cut, so it does not
    // count towards the 240.
    for (qsizetype i = 0; i < std::min(errors.size(), kNarratedErrors); ++i)
        lines.append(u"%1. "_s.arg(i + 1) + Text::leftGraphemes(errors.at(i), kNarratedErrorLength));
    return lines.join(u'\n');
}

// Whether the first count lines (the loaded history) hold a line of that role and text.
bool holdsLine(const QList<ChatLine> &lines, qsizetype count, const ChatLine &line)
{
    // Ids cannot be compared here: a message recorded through ChatHistory::chatMessage gets an id
    // of its own, different from its line's.
    return std::any_of(lines.cbegin(), lines.cbegin() + count,
                       [&line](const ChatLine &other) { return other.role == line.role && other.text == line.text; });
}

} // namespace

QString ChatStore::busyReason()
{
    return u"The agents are at work — this waits until they finish"_s;
}

QString ChatStore::planApprovalOffReason() const
{
    if (m_busy || isApprovingPlan())
        return busyReason();
    // Also empty when no plan is pending, so a caller must check for a plan separately.
    if (m_pendingPlan && !ProductPlan::canApprove(*m_pendingPlan, m_planAnswers))
        return u"Answer the plan's questions first"_s;
    return {};
}

ChatStore::ChatStore(const QString &projectId, APIClient &api, QObject *parent)
    : QObject(parent), m_projectId(projectId), m_api(api)
{
}

ChatStore::~ChatStore()
{
    // Cancelling may end a request at once, inside this destructor, where the store still looks
    // alive: each request must find the store closing, the load itself superseded.
    m_closing->cancel();
    m_historyGeneration.invalidate();
    m_historyLoad.cancel();
    if (m_compileTask)
        m_compileTask->cancel->cancel();
    if (m_planApproval)
        m_planApproval->cancel();
}

void ChatStore::appendLine(const ChatLine &line)
{
    m_lines.append(line);
    Q_EMIT lineAppended(m_lines.size() - 1);
}

bool ChatStore::updateLine(const QString &id, const std::function<void(ChatLine &)> &change)
{
    // The line being changed is nearly always one of the last.
    for (qsizetype row = m_lines.size() - 1; row >= 0; --row) {
        ChatLine &line = m_lines[row];
        if (line.id != id)
            continue;
        const QString role = line.role;
        // The callback must not add or remove lines, as its reference points into the list.
        // Whatever it does to the id or role is undone below, so lookups by id keep working.
        change(line);
        line.id = id;
        line.role = role;
        Q_EMIT lineUpdated(row);
        return true;
    }
    return false;
}

void ChatStore::replaceLines(QList<ChatLine> lines)
{
    m_lines = std::move(lines);
    Q_EMIT linesReset();
}

void ChatStore::setDraft(const QString &draft)
{
    if (m_draft == draft)
        return;
    m_draft = draft;
    Q_EMIT draftChanged();
}

void ChatStore::pushActivity(const QString &text, const QString &kind)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    // Only the last entry is compared: A, A, B, A is kept as A, B, A.
    if (!m_activities.isEmpty() && m_activities.constLast().text == trimmed)
        return;
    m_activities.append(ChatActivity::make(trimmed, kind));
    // The 81st entry removes the oldest 21 and leaves 60, so the next trim comes only after 21
    // more.
    if (m_activities.size() > maxActivities)
        m_activities.remove(0, m_activities.size() - activitiesKeptAfterTrim);
    Q_EMIT activitiesChanged();
}

void ChatStore::stop()
{
    // A request holds its task before it marks the store busy.
    if (!m_busy && !m_compileTask && !m_planApproval)
        return;
    // Set before the tokens are cancelled, so that work resumed by a cancel already sees the stop.
    setStopped(true);
    // The local copy keeps the token alive and known to endPlanApproval even if cancelling clears
    // the member.
    if (const CancelTokenPtr approval = m_planApproval) {
        approval->cancel();
        endPlanApproval(approval);
    }
    // The member is emptied before the cancel, so whatever runs inside it finds no request under
    // way.
    if (const auto task = std::exchange(m_compileTask, std::nullopt))
        task->cancel->cancel();
    setBusy(false);
    setThinking(QString());
    setPhase(u"Stopped"_s);
    setStatus(u"Stopped"_s);
    pushActivity(u"Stopped by user"_s, ChatActivity::statusKind);

    // Closes only the newest streaming line. One with nothing but white space becomes "Stopped.";
    // a partial answer keeps its text and gets the suffix.
    for (qsizetype row = m_lines.size() - 1; row >= 0; --row) {
        if (!m_lines.at(row).isStreaming)
            continue;
        ChatLine &line = m_lines[row];
        line.isStreaming = false;
        if (line.text.trimmed().isEmpty())
            line.text = u"Stopped."_s;
        else
            line.text += u"\n\n— Stopped"_s;
        Q_EMIT lineUpdated(row);
        break;
    }
}

QCoro::Task<ServiceResult<QJsonObject>> ChatStore::loadHistory()
{
    const RequestGuard guard(this, m_historyGeneration);
    // Taken before the wait: a line whose id is missing from this set afterwards was added while
    // the load ran.
    const QSet<QString> shownBefore = lineIds();
    // Named before the co_await (CONTRIBUTING.md).
    ServiceCall call{.path = ServicePaths::chat, .cancel = m_historyLoad.renew()};
    call.query.append({u"projectId"_s, m_projectId});
    ServiceResult<QJsonObject> reply = co_await m_api.requestJSON(std::move(call));
    // A newer load or the store's destruction makes this one outdated. The caller still gets the
    // reply, but no member may be touched from here on.
    if (!guard.isCurrent())
        co_return reply;
    if (!reply) {
        // The transcript is left alone, so a failed load never empties the chat.
        setStatus(reply.error().description());
        setHistoryFailed(true);
        co_return reply;
    }
    setHistoryFailed(false);

    // Lines added while the load ran (the user's first prompt, a build report) are newer than
    // anything the service recorded, so they follow the loaded ones; so does a failed exchange,
    // which the service recorded at most the prompt of.
    QList<ChatLine> kept;
    QSet<QString> keptIds;
    for (const ChatLine &line : std::as_const(m_lines)) {
        if (!shownBefore.contains(line.id) || m_failedExchange.contains(line.id)) {
            kept.append(line);
            keptIds.insert(line.id);
        }
    }
    // Reserving the kept ids makes a loaded message with the same id take a new one. The kept line
    // must hold on to its own, since updateLine finds it by that id.
    QList<ChatLine> lines = ChatHistory::linesFromReply(*reply, keptIds);
    // Counted before the kept lines are added: it bounds the search for duplicates to loaded lines
    // and gives the number in the status.
    const qsizetype loaded = lines.size();
    for (const ChatLine &line : std::as_const(kept)) {
        // A line added during the load stays even if its text matches a loaded one, as it may be
        // the same prompt sent again. A failed exchange's line is dropped if the history holds it.
        // With failed prompt A on screen, B added meanwhile and A in the reply, the result is the
        // loaded A, then B.
        if (!shownBefore.contains(line.id) || !holdsLine(lines, loaded, line))
            lines.append(line);
    }
    replaceLines(std::move(lines));
    setStatus(loaded == 0 ? QString() : u"%1 messages"_s.arg(loaded));
    co_return reply;
}

// Uses the store's closing token, so neither stop() nor a newer history load cancels an append.
QCoro::Task<> ChatStore::appendMessages(QList<QJsonObject> messages)
{
    QJsonArray records;
    for (const QJsonObject &message : messages)
        records.append(message);
    const QJsonObject body{{u"projectId"_s, m_projectId}, {u"action"_s, u"append"_s}, {u"messages"_s, records}};
    // Named before the co_await (CONTRIBUTING.md). The reply is not read, so the store may go meanwhile.
    ServiceCall call{.path = ServicePaths::chat, .method = u"POST"_s, .body = body, .cancel = m_closing};
    co_await m_api.requestJSON(std::move(call));
}

void ChatStore::observeBuildStatus(const QString &status, const std::optional<QString> &logsTail,
                                   const QStringList &errors, int attempt, int maxAttempts)
{
    if (status.isEmpty())
        return;
    const QString phase = buildPhaseText(status, attempt, maxAttempts);
    setPhase(phase);
    // Repeated reports of the same phase add one entry as long as nothing else was pushed between
    // them, since pushActivity skips a text equal to the last.
    pushActivity(phase, ChatActivity::buildKind);

    const bool failing = status == "failed"_L1 || status == "fixing"_L1;
    if (failing && !errors.isEmpty())
        pushActivity(issuesText(errors), ChatActivity::fixKind);
    // Other statuses, or a missing or empty log, leave the earlier reasoning text in place.
    if ((failing || status == "running"_L1) && logsTail && !logsTail->isEmpty())
        setThinking(Text::rightGraphemes(*logsTail, kNarratedLogTail));
}

void ChatStore::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
    // Reached only on the change from busy to idle; a second setBusy(false) settles nothing.
    if (!busy)
        settleActivities();
}

void ChatStore::settleActivities()
{
    bool changed = false;
    for (ChatActivity &entry : m_activities) {
        // The old flag must be read before it is overwritten, or the change would go unnoticed.
        // One signal then covers the whole feed.
        changed = changed || !entry.settled;
        entry.settled = true;
    }
    if (changed)
        Q_EMIT activitiesChanged();
}

void ChatStore::setHistoryFailed(bool failed)
{
    if (m_historyFailed == failed)
        return;
    m_historyFailed = failed;
    Q_EMIT historyFailedChanged();
}

void ChatStore::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    // Stored before the signal, as in the other setters, so a slot that calls the getter reads the
    // new value.
    m_status = status;
    Q_EMIT statusChanged();
}

void ChatStore::setAgentName(const QString &name)
{
    if (m_agentName == name)
        return;
    m_agentName = name;
    Q_EMIT agentNameChanged();
}

void ChatStore::setLastModel(const QString &model)
{
    if (m_lastModel == model)
        return;
    m_lastModel = model;
    Q_EMIT lastModelChanged();
}

void ChatStore::setPhase(const QString &phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void ChatStore::setThinking(const QString &thinking)
{
    if (m_thinking == thinking)
        return;
    m_thinking = thinking;
    Q_EMIT thinkingChanged();
}

void ChatStore::setPendingPlan(const std::optional<ProductPlanPending> &plan)
{
    if (m_pendingPlan == plan)
        return;
    m_pendingPlan = plan;
    Q_EMIT pendingPlanChanged();
}

void ChatStore::setPlanAnswers(const QMap<QString, QString> &answers)
{
    if (m_planAnswers == answers)
        return;
    m_planAnswers = answers;
    Q_EMIT planAnswersChanged();
}

void ChatStore::setAwaitingPlanApproval(bool awaiting)
{
    if (m_awaitingPlanApproval == awaiting)
        return;
    m_awaitingPlanApproval = awaiting;
    Q_EMIT awaitingPlanApprovalChanged();
}

void ChatStore::setLastChangedPaths(const QStringList &paths)
{
    // The comparison heeds order: the same paths in another order count as a change and emit.
    if (m_lastChangedPaths == paths)
        return;
    m_lastChangedPaths = paths;
    Q_EMIT lastChangedPathsChanged();
}

void ChatStore::setStopped(bool stopped)
{
    if (m_stopped == stopped)
        return;
    m_stopped = stopped;
    Q_EMIT stoppedChanged();
}

const ChatLine *ChatStore::lineWithId(const QString &id) const
{
    for (qsizetype row = m_lines.size() - 1; row >= 0; --row) {
        // The pointer leads into the transcript's list, so it must not be held across an edit of
        // the lines or a wait.
        if (m_lines.at(row).id == id)
            return &m_lines.at(row);
    }
    return nullptr;
}

QSet<QString> ChatStore::lineIds() const
{
    QSet<QString> ids;
    ids.reserve(m_lines.size());
    for (const ChatLine &line : m_lines)
        ids.insert(line.id);
    return ids;
}

} // namespace qel
