// The chat's requests up to their end: the entry points, the one request path and the events of
// the code-generation stream.
#include "workspace/chat/ChatStore.h"

#include "common/JsonRead.h"
#include "common/Text.h"
#include "service/APIClient.h"
#include "service/ServicePaths.h"
#include "workspace/chat/ChatBuildIntent.h"
#include "workspace/chat/ChatHistory.h"
#include "workspace/chat/CompileRun.h"
#include "workspace/files/ProjectPath.h"

#include <QElapsedTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace qel {

namespace {

// Cuts only the entry in the activity list; setThinking still gets the whole text.
constexpr qsizetype kThinkingActivityLength = 160;
// The path comes from the service and may be of any length, so only its shown form is cut;
// refusedPaths keeps it whole.
constexpr qsizetype kShownRefusedPathLength = 200;
// Handling events back to back for longer than this lets the event loop run before the next one,
// so that a burst of files does not freeze the window.
constexpr auto kEventBudget = 8ms;

QStringList pathsOf(const FilesStore &files)
{
    QStringList paths;
    paths.reserve(files.files().size());
    for (const WorkspaceFileItem &file : files.files())
        paths.append(file.path());
    return paths;
}

// "3" for the index 2 of a file event; "?" without one.
QString ordinal(const std::optional<qint64> &value, qint64 offset)
{
    // The offset turns an index counted from zero into a position counted from one. The total is
    // passed with offset 0, so index 0 of total 4 reads "1/4".
    return value ? QString::number(*value + offset) : u"?"_s;
}

// The build after a new project's first generation whose files call for none, from its framework
// name alone.
std::optional<ChatBuildAction> buildForFramework(const QString &framework)
{
    const QString name = framework.toLower();
    // The order decides mixed names: "React Mobile" gives the Flutter build, as this test comes
    // first. Below, "web" must be the whole name, so "WebGL" gives no build.
    if (name.contains("flutter"_L1) || name.contains("mobile"_L1))
        return ChatBuildAction::flutterBuild();
    if (name.contains("next"_L1) || name.contains("react"_L1) || name == "web"_L1)
        return ChatBuildAction::nextBuild(false);
    return std::nullopt;
}

} // namespace

// Takes the prompt from the draft and chooses between two ways: a build the prompt asks for
// outright goes to onBuildAction without a generation, and everything else goes to startCompile. A
// blank draft ends the call and is left as it is.
QCoro::Task<> ChatStore::send(QString framework, FilesStore &files, ChatCallbacks callbacks, QString compileMode,
                              bool thinkMax, bool showUserBubble)
{
    // The reference is used only before the first co_await. After that the files store may have
    // been destroyed, so the pointer that notices this is what travels on.
    const QPointer<FilesStore> fileStore(&files);
    const RequestGuard guard(this);
    const QString prompt = m_draft.trimmed();
    if (prompt.isEmpty())
        co_return;
    setDraft(QString());
    // Sent again (or something new): a failed exchange now leaves with a history load like any line.
    m_failedExchange.clear();

    const auto action = ChatBuildIntent::resolve(prompt, framework, pathsOf(files));
    // Without an onBuildAction callback nobody could run the build, so the prompt is then sent as
    // an ordinary generation. An action that generates first also passes by here and returns as
    // pendingBuildAction below.
    if (action && callbacks.onBuildAction && !action->generatesFirst()) {
        if (showUserBubble) {
            appendLine(ChatLine::make(ChatLine::userRole, prompt));
            // Named before the co_await (CONTRIBUTING.md).
            QList<QJsonObject> recorded{ChatHistory::chatMessage(ChatLine::userRole, prompt)};
            co_await appendMessages(std::move(recorded));
            // The store may have been destroyed while the message was recorded. ownerAlive must be
            // asked first, since m_closing is itself a member of the store.
            if (!guard.ownerAlive() || m_closing->isCancelled())
                co_return;
        }
        // The targets are unclear, so the action's message is put to the user as an answer and no
        // build starts.
        if (action->kind() == ChatBuildAction::Kind::ClarifyTargets) {
            appendLine(ChatLine::make(ChatLine::assistantRole, action->message()));
            QList<QJsonObject> recorded{ChatHistory::chatMessage(ChatLine::assistantRole, action->message())};
            co_await appendMessages(std::move(recorded));
            co_return;
        }
        pushActivity(action->label(), ChatActivity::buildKind);
        appendLine(ChatLine::make(ChatLine::activityRole, action->label()));
        co_await callbacks.onBuildAction(*action);
        co_return;
    }

    // pendingBuildAction rides along with the request; followUpBuild prefers it to the compile
    // mode and to whatever the written files suggest.
    CompileRequest request{.prompt = prompt,
                           .framework = framework,
                           .compileMode = compileMode,
                           .thinkMax = thinkMax,
                           .showUserBubble = showUserBubble,
                           .pendingBuildAction = action ? action->buildAfterGeneration() : std::nullopt,
                           .userPrompt = true};
    co_await startCompile(std::move(request), fileStore, std::move(callbacks));
}

// Starts a generation from a given prompt instead of the draft. While another request is under way
// it does not supersede that one, as send would, but leaves the prompt in the composer: a draft
// "Add tests" and the prompt "Make a shop" become both texts with a blank line between.
QCoro::Task<> ChatStore::bootstrap(QString prompt, QString framework, FilesStore &files, ChatCallbacks callbacks)
{
    // m_busy alone would miss a request that is still recording its prompt, because runCompile
    // sets busy only after that; m_compileTask is already set by then.
    if (m_busy || m_compileTask) {
        setDraft(m_draft.trimmed().isEmpty() ? prompt : m_draft + u"\n\n"_s + prompt);
        co_return;
    }
    // The files the generation writes pick the build, whatever the project's label says; the
    // label's build follows only when they call for none.
    CompileRequest request{.prompt = prompt,
                           .framework = framework,
                           .fallbackBuildAction = buildForFramework(framework),
                           .userPrompt = true};
    co_await startCompile(std::move(request), QPointer<FilesStore>(&files), std::move(callbacks));
}

// Replaces whatever request is under way, runs the new one to its end and then hands over its
// build. The CompileRun lives in this coroutine's frame, and the functions below hold only
// references to it, so each of them must be awaited before this one returns.
QCoro::Task<> ChatStore::startCompile(CompileRequest request, QPointer<FilesStore> files, ChatCallbacks callbacks)
{
    // The new generation first: the request cancelled below must find itself superseded, even if
    // the cancel wakes it at once.
    CompileRun run{.request = std::move(request),
                   .callbacks = std::move(callbacks),
                   .files = std::move(files),
                   .guard = RequestGuard(this, m_compileGeneration),
                   .cancel = CancelToken::create(),
                   .closing = m_closing};
    // Read from run, since the parameter has been moved from.
    const QString userPrompt = run.request.userPrompt ? run.request.prompt : QString();
    if (const auto previous = std::exchange(m_compileTask, CompileTask{run.guard.ticket(), run.cancel, userPrompt}))
        previous->cancel->cancel();
    // A Stop belongs to the request it was pressed for. Left set, it would also keep this run from
    // clearing its task at the end.
    setStopped(false);

    co_await runCompile(run);
    // A newer request may have taken over, or the store may be gone; in both cases m_compileTask
    // is no longer this run's to read or clear.
    if (!run.ownsStore())
        co_return;
    if (!m_stopped && m_compileTask && m_compileTask->generation == run.guard.ticket())
        m_compileTask.reset();
    // The request has ended (busy is false): a Stop of the chat no longer reaches the build.
    if (run.followUp && run.standing() == CompileRun::Standing::Live)
        co_await handOverBuild(run, *run.followUp);
}

// Prepares the shown state, lets readStream consume the answer and passes its outcome to exactly
// one of the end functions. Those return normally even when they give up halfway, so that busy is
// cleared in one place at the bottom.
QCoro::Task<> ChatStore::runCompile(CompileRun &run)
{
    const CompileRequest &request = run.request;
    if (request.showUserBubble) {
        const ChatLine promptLine = ChatLine::make(ChatLine::userRole, request.prompt);
        // Kept so that keepFailedExchange can name this line if the request fails.
        run.promptLineId = promptLine.id;
        appendLine(promptLine);
        // Named before the co_await (CONTRIBUTING.md).
        QList<QJsonObject> recorded{ChatHistory::chatMessage(ChatLine::userRole, request.prompt)};
        co_await appendMessages(std::move(recorded));
        if (!run.ownsStore())
            co_return;
    }

    setBusy(true);
    setThinking(QString());
    // takeFile adds to this list file by file, so it has to start empty for each request.
    setLastChangedPaths({});
    m_lastChangesRepaired = request.repairs;
    setAwaitingPlanApproval(false);
    setPhase(u"Connecting to admin agents…"_s);
    setStatus(u"Realtime agent stream…"_s);
    pushActivity(u"Routing to admin agent…"_s, ChatActivity::statusKind);

    // A Stop pressed while the prompt was being recorded ends here, before a connection is opened.
    if (run.standing() != CompileRun::Standing::Live) {
        setPhase(u"Stopped"_s);
        setStatus(u"Stopped"_s);
    } else {
        switch (co_await readStream(run)) {
        case StreamOutcome::Finished:
            // Both flags come from takeAwaitingPlan. They are tested before endFinished, which
            // would take a stream that ended at a plan for one without a final result and say so
            // in the chat.
            if (run.waitingForPlan)
                co_await endAwaitingPlan(run);
            else if (run.planNotShown)
                endPlanNotShown(run);
            else
                co_await endFinished(run);
            break;
        case StreamOutcome::Stopped:
            endStopped(run);
            break;
        case StreamOutcome::Failed:
            co_await endFailed(run);
            break;
        // Nothing is written here: the store is gone or belongs to a newer request, and readStream
        // has already closed the answer line where it could.
        case StreamOutcome::Abandoned:
            break;
        }
    }
    // A newer request owns busy now; a store that is going has nobody to tell.
    if (run.ownsStore())
        setBusy(false);
}

// Sends the request and works through the events one by one, gathering the answer in run. It only
// reports how the stream ended; what is then told, merged or retried is up to runCompile.
QCoro::Task<ChatStore::StreamOutcome> ChatStore::readStream(CompileRun &run)
{
    const QStringList preferred = run.request.preferPathsFromPrompt
                                      ? CompileProtocol::pathsMentioned(run.request.prompt, pathsOf(*run.files))
                                      : QStringList();
    // Payload and history stay on run so that runCompileNonStream can send the same ones again.
    // Taken anew, they would include the half-finished answer and the files the stream had already
    // stored.
    run.filePayload = run.files->compilePayload(run.request.maxFiles, preferred);
    run.history = CompileProtocol::chatHistory(m_lines);
    // The last argument of requestBody is what sets this body apart from that of the fallback,
    // which passes false.
    StreamCall call{.path = ServicePaths::compile,
                    .method = u"POST"_s,
                    .body = CompileProtocol::requestBody(m_projectId, run.request, run.filePayload, run.history, true),
                    .cancel = run.cancel};
    // Leaving this function lets the stream go, which closes the connection (after an "error" too).
    ServiceEventStream stream = m_api.streamSSE(std::move(call));
    auto &events = stream.events();
    QElapsedTimer sinceYield;
    sinceYield.start();
    // The end test sits inside the loop, behind the test of the standing. A cancel may be the very
    // thing that ended the stream, and a stopped or superseded run must be reported as such before
    // the end is looked at.
    for (auto event = co_await events.begin();; co_await ++event) {
        switch (run.standing()) {
        case CompileRun::Standing::Gone:
            co_return StreamOutcome::Abandoned;
        case CompileRun::Standing::Superseded:
            closeAnswerLine(run, u"Stopped."_s);
            co_return StreamOutcome::Abandoned;
        case CompileRun::Standing::Stopped:
            co_return StreamOutcome::Stopped;
        case CompileRun::Standing::Live:
            break;
        }
        if (event == events.end())
            break;

        const QJsonObject payload = *event;
        // An event without a type yields an empty string, which falls through to the last branch
        // of handleEvent.
        const QString type = JsonRead::string(payload, "type"_L1, QString());
        // The event's own message is not shown. Failed leads to endFailed, which tries once more
        // without streaming and reports that attempt's error if there is one.
        if (type == "error"_L1)
            co_return StreamOutcome::Failed;
        // Files are handled apart because storing one may suspend. From there until the standing
        // is tested for the next event, only local variables are touched, since the store may have
        // gone in the meantime.
        if (type == "file"_L1)
            co_await takeFile(run, payload);
        else
            handleEvent(run, type, payload);

        // The measured time includes waiting for the service. With events 3 ms apart the third one
        // reaches 9 ms and yields; the restart after the sleep keeps the pause itself out of the
        // next count.
        if (sinceYield.elapsed() >= kEventBudget.count()) {
            co_await sleepFor(0ms, nullptr);
            sinceYield.restart();
        }
    }

    // A stream that did not reach the body's end never counts as finished.
    const StreamEnd end = stream.end().value_or(StreamEnd::failed(APIError::network(QString())));
    switch (end.kind()) {
    case StreamEnd::Kind::Finished:
        co_return StreamOutcome::Finished;
    case StreamEnd::Kind::Cancelled:
        co_return StreamOutcome::Stopped;
    case StreamEnd::Kind::Failed:
        break;
    }
    co_return StreamOutcome::Failed;
}

// Routes the events that need no waiting. The type is tested before the keys, so an "assistant"
// event that also carries an explanation is not taken for a final result; an unknown type with
// neither key is ignored.
void ChatStore::handleEvent(CompileRun &run, const QString &type, const QJsonObject &event)
{
    if (type == "status"_L1) {
        const QString message = JsonRead::text(event, "message"_L1, u"Working…"_s);
        setPhase(message);
        setStatus(message);
        pushActivity(message, ChatActivity::statusKind);
    } else if (type == "thinking"_L1 || type == "reasoning"_L1) {
        const QString text = JsonRead::firstString(event, {"text"_L1, "message"_L1}).value_or(QString());
        if (text.isEmpty())
            return;
        setThinking(text);
        setPhase(u"Thinking…"_s);
        // Cutting by graphemes keeps an emoji or an accented letter from being split.
        pushActivity(Text::leftGraphemes(text, kThinkingActivityLength), ChatActivity::thinkingKind);
    } else if (type == "assistant"_L1) {
        takeAnswer(run, event);
    } else if (type == "stack"_L1) {
        pushActivity(u"Stack detected"_s, ChatActivity::statusKind);
    } else if (type == "plan"_L1) {
        takePlan(run, event);
    } else if (type == "awaiting_plan"_L1) {
        takeAwaitingPlan(run, event);
    } else if (type == "done"_L1) {
        // The result ends any wait for a plan, so both the approval state and the plan go before
        // the result is taken in.
        setAwaitingPlanApproval(false);
        setPendingPlan(std::nullopt);
        takeFinalResult(run, event);
        setPhase(u"Finalizing…"_s);
    } else if (event.contains("files"_L1) || event.contains("explanation"_L1)) {
        // An untyped final result.
        takeFinalResult(run, event);
    }
}

// Keeps one chat line per request for the streamed answer and mirrors its text in run.replyText,
// from which the end functions build the final line. Progress lines go to the activity list and
// leave the answer untouched.
void ChatStore::takeAnswer(CompileRun &run, const QJsonObject &event)
{
    const QString text = JsonRead::string(event, "text"_L1, QString());
    // Adding to the text needs append true and replace false; replace counts as true when absent.
    // With "A" on the line, the text "B" then gives "A" and "B" on two lines, and in the other
    // cases just "B".
    const bool append = JsonRead::boolean(event, "append"_L1).value_or(false);
    const bool replace = JsonRead::boolean(event, "replace"_L1).value_or(true);
    const QString trimmed = text.trimmed();
    if (append && CompileProtocol::isProgressLine(trimmed)) {
        const bool failing = trimmed.contains("fail"_L1, Qt::CaseInsensitive);
        pushActivity(trimmed, failing ? ChatActivity::fixKind : ChatActivity::statusKind);
        return;
    }

    if (!run.streamingLineId) {
        const ChatLine line = ChatLine::make(ChatLine::assistantRole, text, {}, {}, 0, true);
        // The id ties later events and the end functions to this same line.
        run.streamingLineId = line.id;
        appendLine(line);
    } else {
        updateLine(*run.streamingLineId, [&](ChatLine &line) {
            if (!replace && append) {
                if (!line.text.isEmpty())
                    line.text += u'\n';
                line.text += text;
            } else {
                line.text = text;
            }
            line.isStreaming = true;
        });
    }
    // Read back from the line, because after an append it holds more than this event's text. If
    // the line has left the list, replyText keeps its last value.
    if (const ChatLine *line = lineWithId(*run.streamingLineId))
        run.replyText = line->text;
    setPhase(u"Writing response…"_s);
}

// Stores a file while the stream is still running, so that the user sees it at once. Every
// accepted file also goes into run.delivered, which endFinished later filters and merges.
QCoro::Task<> ChatStore::takeFile(CompileRun &run, const QJsonObject &event)
{
    const auto object = JsonRead::object(event, "file"_L1);
    if (!object)
        co_return;
    const auto file = acceptFile(run, *object);
    if (!file)
        co_return;
    // Recorded before the test below, so that a file held back now is still there for
    // keepNamedChanges to judge once the answer is complete.
    run.delivered.put(file->path, file->content);
    // A file the issue does not name waits for the answer, which may say why it changes; another
    // stack's manifest is never written.
    if (run.request.changesNamedBy
        && (!RepairPrompts::mayChange(file->path, *run.request.changesNamedBy, QString())
            || bringsOtherStack(run, file->path)))
        co_return;
    // A file sent twice is listed once.
    if (!m_lastChangedPaths.contains(file->path))
        setLastChangedPaths(m_lastChangedPaths + QStringList{file->path});

    // An event with index 2 and total 5 reads "File 3/5".
    const QString number = ordinal(JsonRead::integer(event, "index"_L1), 1);
    const QString total = ordinal(JsonRead::integer(event, "total"_L1), 0);
    setPhase(u"File "_s + number + u'/' + total + u" · "_s + file->path);
    const QString place = u" ("_s + number + u'/' + total + u')';
    const QString narration = run.request.repairs
                                  ? QString(u"Fixing via "_s + file->path + place + u" — applying root-cause repair"_s)
                                  : QString(u"Writing "_s + file->path + place);
    pushActivity(narration, ChatActivity::fileKind);
    // The callback takes the place of the direct write: a caller that gives one receives the file
    // and the store does not apply it here.
    if (run.callbacks.onFileUpdated)
        co_await run.callbacks.onFileUpdated(file->path, file->content);
    else
        run.files->applyRemoteFile(file->path, file->content, true);
}

// Only collects: the files listed here reach the project when endFinished merges run.delivered.
// The explanation replaces the text streamed so far as the reply.
void ChatStore::takeFinalResult(CompileRun &run, const QJsonObject &event)
{
    run.sawFinal = true;
    if (const auto explanation = JsonRead::string(event, "explanation"_L1))
        run.replyText = explanation->trimmed();
    takeAnswerer(run, event);
    // One element that is no object spoils the whole list.
    const auto files = JsonRead::objectList(event.value("files"_L1)).value_or(QList<QJsonObject>());
    for (const QJsonObject &object : files) {
        if (const auto file = acceptFile(run, object))
            run.delivered.put(file->path, file->content);
    }
}

// Only marks the run and shows the wait. The stream is read on to its end, and runCompile then
// picks endAwaitingPlan or endPlanNotShown by the flag set here.
void ChatStore::takeAwaitingPlan(CompileRun &run, const QJsonObject &event)
{
    // Without a plan on show no approval could end the wait, so none begins.
    if (run.planUnreadable || !m_pendingPlan) {
        run.planNotShown = true;
        return;
    }
    run.waitingForPlan = true;
    run.replyText =
        JsonRead::text(event, "explanation"_L1, u"Review the plan, answer questions, then approve to build."_s);
    takeAnswerer(run, event);
    setAwaitingPlanApproval(true);
    setPhase(u"Waiting for your answers"_s);
    setStatus(run.replyText);
    pushActivity(run.replyText, ChatActivity::planKind);
}

// A key missing from this event leaves the earlier name in place, so agent and model may arrive in
// different events.
void ChatStore::takeAnswerer(CompileRun &run, const QJsonObject &event)
{
    if (const auto agent = JsonRead::string(event, "agent"_L1))
        run.replyAgent = *agent;
    if (const auto model = JsonRead::string(event, "model"_L1))
        run.replyModel = *model;
    setAgentName(run.replyAgent);
    setLastModel(run.replyModel);
}

// Files from the stream, from the final result and from the fallback all pass through here before
// they are recorded. The path is replaced by its sanitized form, so that later comparisons by path
// see one spelling.
std::optional<CompileProtocol::DeliveredFile> ChatStore::acceptFile(CompileRun &run, const QJsonObject &object)
{
    auto file = CompileProtocol::deliveredFile(object);
    if (!file)
        return std::nullopt;
    const QString clean = ProjectPath::sanitize(file->path);
    if (clean.isEmpty()) {
        // The same file can come as an event and again in the final result; the set makes the
        // refusal show once per run. It holds the path as sent, since the sanitized one is empty.
        if (!run.refusedPaths.contains(file->path)) {
            run.refusedPaths.insert(file->path);
            pushActivity(u"Refused a file with an unsafe path: "_s
                             + Text::leftGraphemes(file->path, kShownRefusedPathLength),
                         ChatActivity::fixKind);
        }
        return std::nullopt;
    }
    file->path = clean;
    return file;
}

} // namespace qel
