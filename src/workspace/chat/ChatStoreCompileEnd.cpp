// The ends of a code-generation request: finishing, waiting for a plan, stopped, and failed with
// its one non-streaming retry.
#include "workspace/chat/ChatStore.h"

#include "common/JsonRead.h"
#include "service/APIClient.h"
#include "service/ServicePaths.h"
#include "workspace/chat/ChatBuildIntent.h"
#include "workspace/chat/ChatHistory.h"
#include "workspace/chat/CompileRun.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

using Standing = CompileRun::Standing;

// endFailed puts "Error: " before this in the chat line, while the status shows it bare.
const QString kTruncatedReply = u"Fix response was truncated. Tap Fix again — Qel will use a tighter file set."_s;

QString fileCount(int count)
{
    return QString::number(count) + u" file(s)"_s;
}

// The single JSON reply of the non-streaming request: an object, a list counting as an empty one.
Expected<QJsonObject, QString> parseReply(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = JsonRead::document(bytes, &error);
    if (document.isObject())
        return document.object();
    // The empty object has no error, text or files, so runCompileNonStream ends with "Done."
    // instead of a failure.
    if (document.isArray())
        return QJsonObject();
    return Unexpected(error.error != QJsonParseError::NoError ? error.errorString() : u"Unexpected server response."_s);
}

} // namespace

// Asked after each co_await in the end functions. It takes the store as a pointer and uses it only
// when the run was superseded, because a store that is gone must not be touched. A stopped run
// still goes on, so that files already written are also reported; the build has its own test for
// Live.
bool ChatStore::goesOn(ChatStore *store, const CompileRun &run)
{
    switch (run.standing()) {
    case Standing::Gone:
        return false;
    case Standing::Superseded:
        store->closeAnswerLine(run, u"Stopped."_s);
        return false;
    case Standing::Live:
    case Standing::Stopped:
        break;
    }
    return true;
}

// Ends the streamed line without losing its text: "Half an answer" gets the suffix added, a blank
// line gets emptyText instead.
void ChatStore::closeAnswerLine(const CompileRun &run, const QString &emptyText, const QString &suffix)
{
    if (!run.streamingLineId)
        return;
    updateLine(*run.streamingLineId, [&](ChatLine &line) {
        // Makes a second call harmless. When endFinished has closed a truncated answer, the call
        // in endFailed no longer adds the failure note to it.
        if (!line.isStreaming)
            return;
        line.isStreaming = false;
        if (line.text.trimmed().isEmpty())
            line.text = emptyText;
        else
            line.text += suffix;
    });
}

// Works in a fixed order: drop the changes the issue does not cover, merge the rest, show and
// record the answer, then choose the build. The count of applied files from the merge decides the
// wording of both the answer and the status.
QCoro::Task<> ChatStore::endFinished(CompileRun &run)
{
    // Nothing has been merged yet, so with a Stop here the files that came only in the final
    // result stay out of the project.
    if (run.standing() != Standing::Live) {
        endStopped(run);
        co_return;
    }
    const bool truncated = CompileProtocol::isTruncated(run.replyText);
    // A cut answer without files has nothing to apply and is worth the non-streaming retry. With
    // files it goes on, and the cut text is replaced by a summary below.
    if (truncated && run.delivered.isEmpty()) {
        // The stream itself finished; only its answer was cut, so the line is not marked as failed.
        closeAnswerLine(run, run.replyText);
        co_await endFailed(run);
        co_return;
    }

    // Must come before the merge, and only now is the whole answer known that may explain a
    // change. It can empty run.delivered, which is why emptiness is tested again below.
    keepNamedChanges(run, run.delivered, run.replyText);
    int applied = 0;
    if (!run.delivered.isEmpty()) {
        const QString saving = u"Saving "_s + fileCount(int(run.delivered.paths().size())) + u"…"_s;
        setPhase(saving);
        pushActivity(saving, ChatActivity::fileKind);
        applied = co_await mergeDelivered(run, run.delivered);
        // A stop from here on only holds back the build: the files are in, so the answer is told.
        if (!goesOn(this, run))
            co_return;
        setLastChangedPaths(run.delivered.paths());
        // The enclosing test guarantees a first path. It is the file the merge selects, so the
        // callback is told about that one.
        const QString first = run.delivered.paths().constFirst();
        if (run.callbacks.onFileUpdated) {
            co_await run.callbacks.onFileUpdated(first, run.delivered.content(first));
            if (!goesOn(this, run))
                co_return;
        }
    }

    const QString agentPart = run.replyAgent.isEmpty() ? QString() : u" · "_s + run.replyAgent;
    QString finalText;
    // A truncated text is never shown as the final answer. With 2 files applied by the agent "dev"
    // it becomes "Updated 2 file(s) via admin agent · dev."; with none applied, because they were
    // all held back for instance, the user is asked to try again. A complete reply is shown as it
    // is, whether or not files changed.
    if (truncated && applied == 0)
        finalText = u"Could not apply a complete fix. Tap Fix again — Qel will use a tighter file set."_s;
    else if (!run.replyText.isEmpty() && !truncated)
        finalText = run.replyText;
    else if (applied > 0)
        finalText = u"Updated "_s + fileCount(applied) + u" via admin agent"_s + agentPart + u'.';
    else if (run.sawFinal)
        finalText = u"Agent finished — no file changes returned."_s;
    else
        finalText = u"Stream ended without a final result. Try again."_s;

    const auto close = [&](ChatLine &line) {
        line.text = finalText;
        line.agent = run.replyAgent;
        line.model = run.replyModel;
        line.filesChanged = applied;
        line.isStreaming = false;
    };
    // updateLine reports false when the line is no longer in the list; the answer is then
    // appended, so that it is not lost.
    if (!run.streamingLineId || !updateLine(*run.streamingLineId, close))
        appendLine(ChatLine::make(ChatLine::assistantRole, finalText, run.replyAgent, run.replyModel, applied));
    // Named before the co_await (CONTRIBUTING.md).
    QList<QJsonObject> recorded{ChatHistory::chatMessage(ChatLine::assistantRole, finalText)};
    co_await appendMessages(std::move(recorded));
    if (!goesOn(this, run))
        co_return;

    QString status;
    if (applied > 0)
        status = u"Applied "_s + fileCount(applied) + agentPart;
    else
        status = run.replyAgent.isEmpty() ? u"Done"_s : u"Done · "_s + run.replyAgent;
    setStatus(status);
    setPhase(status);
    setThinking(QString());
    pushActivity(status, ChatActivity::statusKind);

    if (run.callbacks.onFilesChanged) {
        co_await run.callbacks.onFilesChanged();
        if (!goesOn(this, run))
            co_return;
    }
    // Only notes the build. startCompile starts it after busy has been cleared, and a Stop pressed
    // during any of the waits above leaves it unset.
    if (run.standing() == Standing::Live)
        run.followUp = followUpBuild(run);
}

// Ends the request but not the wait: the approval state set by takeAwaitingPlan stays on while
// busy goes off, so the user can answer. No files are merged here.
QCoro::Task<> ChatStore::endAwaitingPlan(CompileRun &run)
{
    const QString planText =
        run.replyText.isEmpty() ? u"Review the plan below, pick answers, then Approve & build."_s : run.replyText;
    const auto close = [&](ChatLine &line) {
        // Text already streamed into the line is kept; only an empty line gets the plan text.
        if (line.text.isEmpty())
            line.text = planText;
        line.agent = run.replyAgent;
        line.model = run.replyModel;
        line.isStreaming = false;
    };
    if (!run.streamingLineId || !updateLine(*run.streamingLineId, close))
        appendLine(ChatLine::make(ChatLine::assistantRole, planText, run.replyAgent, run.replyModel));
    // Named before the co_await (CONTRIBUTING.md).
    QList<QJsonObject> recorded{ChatHistory::chatMessage(ChatLine::assistantRole, planText)};
    co_await appendMessages(std::move(recorded));
    if (!goesOn(this, run))
        co_return;
    setStatus(u"Plan · answer & approve"_s);
    setPhase(u"Plan · answer & approve"_s);
    setThinking(QString());
}

// Tells the user that no plan can be approved, without recording that line in the chat's history.
void ChatStore::endPlanNotShown(CompileRun &run)
{
    const QString notShown = u"Plan could not be read — not shown"_s;
    bool said = false;
    if (run.streamingLineId) {
        updateLine(*run.streamingLineId, [&](ChatLine &line) {
            line.isStreaming = false;
            if (line.text.trimmed().isEmpty()) {
                line.text = notShown;
                said = true;
            }
        });
    }
    // True without a streamed line, when that line has left the list, and when it already holds
    // text, which is then kept with the notice below it.
    if (!said)
        appendLine(ChatLine::make(ChatLine::assistantRole, notShown, run.replyAgent, run.replyModel));
    setStatus(notShown);
    setPhase(notShown);
    setThinking(QString());
}

// Merges nothing and takes nothing back: files stored while the stream ran stay in the project.
void ChatStore::endStopped(CompileRun &run)
{
    setPhase(u"Stopped"_s);
    setStatus(u"Stopped"_s);
    setThinking(QString());
    pushActivity(u"Stopped by user"_s, ChatActivity::statusKind);
    closeAnswerLine(run, u"Stopped."_s);
}

// Reached from a failed stream and from endFinished when a truncated answer brought no files. It
// closes the streamed line, makes the one non-streaming attempt and puts that attempt's outcome
// into the chat.
QCoro::Task<> ChatStore::endFailed(CompileRun &run)
{
    if (!goesOn(this, run))
        co_return;
    // No retry after a Stop, as it would go on with what the user has just ended.
    if (run.standing() == Standing::Stopped) {
        setPhase(u"Stopped"_s);
        setStatus(u"Stopped"_s);
        closeAnswerLine(run, u"Stopped."_s);
        co_return;
    }
    // What streamed so far stays, marked as cut short; the files it brought stay too.
    closeAnswerLine(run, u"Stream failed."_s, u"\n\n— Stream failed"_s);

    const FallbackOutcome outcome = co_await runCompileNonStream(run);
    switch (outcome.kind) {
    // A completed fallback has already written its own line and status; after an abandoned one the
    // store must not be touched at all.
    case FallbackOutcome::Kind::Completed:
    case FallbackOutcome::Kind::Abandoned:
        break;
    case FallbackOutcome::Kind::Stopped:
        setPhase(u"Stopped"_s);
        setStatus(u"Stopped"_s);
        break;
    case FallbackOutcome::Kind::Failed: {
        const QString error = u"Error: "_s + outcome.error;
        setStatus(outcome.error);
        // Made as a variable of its own because its id is needed for the failed exchange. The
        // error goes into the shown lines only and is not recorded.
        const ChatLine errorLine = ChatLine::make(ChatLine::assistantRole, error);
        appendLine(errorLine);
        keepFailedExchange(run, errorLine.id);
        setThinking(QString());
        setPhase(QString());
        pushActivity(error, ChatActivity::fixKind);
        break;
    }
    }
}

// Remembers the lines of this exchange, up to three: the error, the prompt and the streamed
// answer. The set is replaced, not extended, so it describes the latest failure only, and send
// clears it.
void ChatStore::keepFailedExchange(const CompileRun &run, const QString &errorLineId)
{
    m_failedExchange = {errorLineId};
    for (const std::optional<QString> &id : {run.promptLineId, run.streamingLineId}) {
        if (id)
            m_failedExchange.insert(*id);
    }
    // The prompt waits in the composer to be sent again, unless the user has begun another.
    if (run.request.userPrompt && m_draft.trimmed().isEmpty())
        setDraft(run.request.prompt);
}

// Repeats the request with the payload and history readStream left on run, and handles the single
// reply in the order endFinished uses. Failures are returned instead of shown, so that endFailed
// words them in one place.
QCoro::Task<ChatStore::FallbackOutcome> ChatStore::runCompileNonStream(CompileRun &run)
{
    using Kind = FallbackOutcome::Kind;
    if (run.standing() != Standing::Live)
        co_return FallbackOutcome{Kind::Stopped};
    setPhase(u"Fallback · non-stream compile…"_s);

    // Named before the co_await (CONTRIBUTING.md).
    ServiceCall call{.path = ServicePaths::compile,
                     .method = u"POST"_s,
                     .body =
                         CompileProtocol::requestBody(m_projectId, run.request, run.filePayload, run.history, false),
                     .cancel = run.cancel};
    const auto reply = co_await m_api.request(std::move(call));
    // Tested before the reply is looked at: a cancelled request may come back as an error, which
    // would otherwise be shown as a failure, and a store that is gone must not be used.
    switch (run.standing()) {
    case Standing::Gone:
    case Standing::Superseded:
        co_return FallbackOutcome{Kind::Abandoned};
    case Standing::Stopped:
        co_return FallbackOutcome{Kind::Stopped};
    case Standing::Live:
        break;
    }
    if (!reply)
        co_return FallbackOutcome{Kind::Failed, reply.error().description()};
    const auto parsed = parseReply(*reply);
    if (!parsed)
        co_return FallbackOutcome{Kind::Failed, parsed.error()};
    const QJsonObject &result = *parsed;
    // A request that went through can still carry an error in its body. It ends here, before the
    // agent, the model or any file is taken over.
    const QString error = JsonRead::string(result, "error"_L1, QString());
    if (!error.isEmpty())
        co_return FallbackOutcome{Kind::Failed, error};

    QString explanation = JsonRead::string(result, "explanation"_L1, QString());
    const QString agent = JsonRead::string(result, "agent"_L1, QString());
    const QString model = JsonRead::string(result, "model"_L1, QString());
    setAgentName(agent);
    setLastModel(model);
    const bool truncated = CompileProtocol::isTruncated(explanation);
    const auto objects = JsonRead::objectList(result.value("files"_L1)).value_or(QList<QJsonObject>());
    // Tests the list as sent, before any file is refused or held back. If files were listed but
    // none gets applied, the text further down covers it.
    if (truncated && objects.isEmpty())
        co_return FallbackOutcome{Kind::Failed, kTruncatedReply};

    // A list apart from run.delivered: only what this reply brings is filtered and merged, not
    // what the failed stream had collected.
    DeliveredFiles delivered;
    for (const QJsonObject &object : objects) {
        if (const auto file = acceptFile(run, object))
            delivered.put(file->path, file->content);
    }
    keepNamedChanges(run, delivered, explanation);
    int applied = 0;
    if (!delivered.isEmpty()) {
        applied = co_await mergeDelivered(run, delivered);
        if (!goesOn(this, run))
            co_return FallbackOutcome{Kind::Abandoned};
    }
    setLastChangedPaths(delivered.paths());
    if (!delivered.isEmpty() && run.callbacks.onFileUpdated) {
        const QString first = delivered.paths().constFirst();
        co_await run.callbacks.onFileUpdated(first, delivered.content(first));
        if (!goesOn(this, run))
            co_return FallbackOutcome{Kind::Abandoned};
    }

    if (truncated && applied == 0)
        explanation = u"Could not apply a complete fix. Tap Fix again."_s;
    QString finalText = explanation;
    if (finalText.isEmpty())
        finalText = applied > 0 ? u"Updated "_s + fileCount(applied) + u'.' : u"Done."_s;
    // Always a new line, since the streamed one has been closed as failed and keeps its text.
    appendLine(ChatLine::make(ChatLine::assistantRole, finalText, agent, model, applied));
    QList<QJsonObject> recorded{ChatHistory::chatMessage(ChatLine::assistantRole, finalText)};
    co_await appendMessages(std::move(recorded));
    if (!goesOn(this, run))
        co_return FallbackOutcome{Kind::Abandoned};

    const QString status = applied > 0 ? u"Applied "_s + fileCount(applied) : u"Done"_s;
    setStatus(status);
    setPhase(status);
    if (run.callbacks.onFilesChanged) {
        co_await run.callbacks.onFilesChanged();
        if (!goesOn(this, run))
            co_return FallbackOutcome{Kind::Abandoned};
    }
    // A reply that changed nothing starts no build.
    if (applied > 0 && run.standing() == Standing::Live)
        run.followUp = followUpBuild(run);
    co_return FallbackOutcome{Kind::Completed};
}

// Removes from files what a repair may not write and tells the user about each removal. A request
// without changesNamedBy keeps all its files. It has to run before mergeDelivered, which stores
// whatever is left.
void ChatStore::keepNamedChanges(const CompileRun &run, DeliveredFiles &files, const QString &answer)
{
    if (!run.request.changesNamedBy)
        return;
    // A list of its own, because the loop removes entries from files.
    const QStringList paths = files.paths();
    for (const QString &path : paths) {
        // Asked first, so that an answer which explains the change cannot let another stack's
        // manifest through.
        if (bringsOtherStack(run, path)) {
            files.remove(path);
            pushActivity(u"Left "_s + path + u" unwritten — another stack's manifest"_s, ChatActivity::fixKind);
            appendLine(ChatLine::make(ChatLine::activityRole,
                                      u"🔧 Left "_s + path + u" unwritten: a "_s + run.request.framework
                                          + u" repair brings no other stack's manifest into the project."_s));
            continue;
        }
        // The complete answer is passed here, whereas takeFile had only an empty one. A file held
        // back during the stream is therefore written after all if the answer accounts for it.
        if (RepairPrompts::mayChange(path, *run.request.changesNamedBy, answer))
            continue;
        files.remove(path);
        pushActivity(u"Left "_s + path + u" unchanged — the issue does not name it"_s, ChatActivity::fixKind);
        appendLine(ChatLine::make(ChatLine::activityRole,
                                  u"🔧 Left "_s + path
                                      + u" unchanged: the issue does not name it, and the repair's answer does not say "
                                        "why it changes."_s));
    }
}

// Looks up whether the project already holds exactly this path and leaves the decision to
// RepairPrompts. The question makes sense only before the file is stored, as afterwards the path
// would count as held.
bool ChatStore::bringsOtherStack(const CompileRun &run, const QString &path)
{
    const QList<WorkspaceFileItem> &held = run.files->files();
    const bool holds =
        std::any_of(held.cbegin(), held.cend(), [&path](const WorkspaceFileItem &file) { return file.path() == path; });
    return RepairPrompts::bringsOtherStack(path, run.request.framework, holds);
}

// Returns how many of the files are in the project, not how many were written just now. If the
// stream stored a, b and c unchanged, a is sent again and b and c are counted as held; with 1
// reported by the merge the result is 3.
QCoro::Task<int> ChatStore::mergeDelivered(CompileRun &run, const DeliveredFiles &files)
{
    // Files the stream already stored with this very text are not stored again: on a large
    // project each store costs a pass over the file list. The first always goes, as the merge
    // selects it.
    QHash<QString, qsizetype> heldAt;
    // This reference and the positions in heldAt hold only until the co_await below, during which
    // the list may change.
    const QList<WorkspaceFileItem> &held = run.files->files();
    for (qsizetype i = 0; i < held.size(); ++i)
        heldAt.insert(held.at(i).path(), i);
    QJsonArray entries;
    int alreadyHeld = 0;
    for (const QString &path : files.paths()) {
        const QString content = files.content(path);
        const qsizetype index = heldAt.value(path, -1);
        // An empty entries list means this is the first file, which is sent even if unchanged. An
        // index of -1 is a path the project does not have yet.
        if (!entries.isEmpty() && index >= 0 && held.at(index) == WorkspaceFileItem(path, content)) {
            ++alreadyHeld;
            continue;
        }
        entries.append(QJsonObject{{u"path"_s, path}, {u"content"_s, content}});
    }
    const int merged = co_await run.files->mergeAndSave(std::move(entries));
    co_return alreadyHeld + merged;
}

// Chooses the build in order of certainty: the one the prompt asked for, then one that fits the
// project's files, then the request's fallback. A result here implies that onBuildAction is set,
// on which handOverBuild relies.
std::optional<ChatBuildAction> ChatStore::followUpBuild(const CompileRun &run) const
{
    if (!run.callbacks.onBuildAction)
        return std::nullopt;
    // Comes before the test of the mode, since a build the user asked for does not depend on it.
    if (run.request.pendingBuildAction)
        return run.request.pendingBuildAction;
    const QString &mode = run.request.compileMode;
    if (mode != "auto"_L1 && mode != "build"_L1)
        return std::nullopt;
    // Lists the project after the merge, so the new files count as well as the older ones.
    QStringList paths;
    for (const WorkspaceFileItem &file : run.files->files())
        paths.append(file.path());
    if (auto chosen = ChatBuildIntent::autoBuildAfterCodegen(run.request.framework, paths))
        return chosen;
    return run.request.fallbackBuildAction;
}

// The label is used twice before the action is moved into the callback. Nothing follows the
// co_await, so the store may go away while the build runs; run itself stays valid because
// startCompile awaits this call.
QCoro::Task<> ChatStore::handOverBuild(CompileRun &run, ChatBuildAction action)
{
    pushActivity(action.label(), ChatActivity::buildKind);
    appendLine(ChatLine::make(ChatLine::activityRole, action.label()));
    co_await run.callbacks.onBuildAction(std::move(action));
}

} // namespace qel
