/*
 * Asks a running development server for its root page and turns the HTTP answer, together with
 * what the server printed meanwhile, into one verdict. check() opens the line buffer and sends the
 * request; after a status of 500 or more it also waits for the server's explanation, and then
 * judge() decides. note() is fed from outside: it fills the buffer and wakes that wait through
 * lineNoted. Buffer and switch belong to the whole object, so one check has to end before the next
 * begins.
 */
#include "workspace/orchestration/DevPageCheck.h"

#include "agents/AgentCancelGate.h"
#include "common/SignalWait.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

using Clock = std::chrono::steady_clock;

QString serverError(const QUrl &page, const ProjectHealthProbes::ProbeResult &answer)
{
    const QString body = ProjectHealthProbes::withoutAddresses(answer.text).simplified();
    // The body is appended after both arg() calls, so a "%1" in the server's own text is not taken
    // for a placeholder. An answer without text gives the bare status, with no dash.
    return u"Server error: GET %1 answered HTTP %2"_s.arg(page.path()).arg(answer.status)
           + (body.isEmpty() ? QString() : u" — "_s + body);
}

// The file the server's page at / is read from, project-relative: the app router's page where the
// project has its folder (or neither router's folder), else the pages router's index, with the
// extension its layout (or _app) has, else tsx in a TypeScript project, else js. A repair may write
// it, as the issue names it.
QString homePageFile(const NextDevErrors::Folders &folders)
{
    const QDir server(folders.server);
    // List order is the priority, and a plain file that bears the name does not count as the
    // folder.
    const auto firstFolder = [&server](std::initializer_list<QString> names) -> std::optional<QString> {
        for (const QString &name : names) {
            if (QFileInfo(server.filePath(name)).isDir())
                return name;
        }
        return std::nullopt;
    };
    const std::optional<QString> app = firstFolder({u"app"_s, u"src/app"_s});
    // Searched only when there is no app folder, so a set value also serves below as the sign that
    // the pages router is in use.
    const std::optional<QString> pages = app ? std::nullopt : firstFolder({u"pages"_s, u"src/pages"_s});
    const QString folder = app.value_or(pages.value_or(u"app"_s));
    const QString sibling = pages ? u"_app"_s : u"layout"_s;
    QString extension = server.exists(u"tsconfig.json"_s) ? u"tsx"_s : u"js"_s;
    for (const QString &candidate : {u"tsx"_s, u"jsx"_s, u"ts"_s, u"js"_s}) {
        if (server.exists(folder + u'/' + sibling + u'.' + candidate)) {
            // A layout found here outranks tsconfig.json: layout.jsx gives page.jsx, while
            // layout.ts gives page.tsx, because a .ts file cannot hold JSX.
            extension = candidate.startsWith(u'j') ? candidate : u"tsx"_s;
            break;
        }
    }
    const QString file = folder + (pages ? u"/index."_s : u"/page."_s) + extension;
    // With the project at /w and the server in /w/web this gives "web/app/page.tsx"; without a
    // project folder the path is relative to the server's own.
    return QDir(folders.project.isEmpty() ? folders.server : folders.project).relativeFilePath(server.filePath(file));
}

// Why an answer other than a success is no page: missing, sent elsewhere, or refused.
DevPageCheck::Verdict notAPage(const QUrl &page, int status, const NextDevErrors::Folders &folders)
{
    using Failure = DevPageCheck::Failure;
    if (status == 404 || status == 410) {
        QString error =
            u"Page missing: GET %1 answered HTTP %2 — the project has no page at %1"_s.arg(page.path()).arg(status);
        if (page.path() == u"/"_s)
            error += u"; its page file is "_s + homePageFile(folders);
        return {.ok = false, .errors = {error}, .failure = Failure::IsMissing};
    }
    // The same server's redirects were followed: one left is to elsewhere, or one too many.
    if (status >= 300 && status < 400)
        return {.ok = false,
                .errors = {u"GET %1 answered HTTP %2 — a redirect away from the dev server, or one too many"_s
                               .arg(page.path())
                               .arg(status)},
                .failure = Failure::Fails};
    // What is left by now is a 1xx or a 4xx other than 404 and 410, as judge() deals with 0, 2xx
    // and 5xx itself.
    return {.ok = false,
            .errors = {u"GET %1 answered HTTP %2 — no page was served"_s.arg(page.path()).arg(status)},
            .failure = Failure::Fails};
}

} // namespace

DevPageCheck::DevPageCheck(NextDevErrors::Folders folders, WebRunners::RequestPage request, QObject *parent)
    : QObject(parent), m_folders(std::move(folders)), m_request(std::move(request))
{
}

void DevPageCheck::note(const QString &line)
{
    // Once the buffer is full the first lines stay, and later ones are dropped without a signal,
    // so they do not wake awaitRequestLine().
    if (!m_keeping || m_lines.size() >= kKeptLines)
        return;
    m_lines.append(line);
    Q_EMIT lineNoted();
}

QUrl DevPageCheck::pageOf(const QString &previewUrl)
{
    QUrl page(previewUrl);
    page.setPath(u"/"_s);
    page.setQuery(QString());
    page.setFragment(QString());
    // Only the host is replaced; scheme and port stay, so the request still goes to the port the
    // preview names.
    if (!ProjectHealthProbes::isLoopback(page))
        page.setHost(u"127.0.0.1"_s);
    return page;
}

bool DevPageCheck::sawRequestLine(const QString &path) const
{
    return std::any_of(m_lines.cbegin(), m_lines.cend(),
                       [&path](const QString &line) { return NextDevErrors::requestStatus(line, path).has_value(); });
}

bool DevPageCheck::toldWhy() const
{
    const std::optional<NextDevErrors::PageError> failed = NextDevErrors::find(m_lines, m_folders);
    // An error that is known by its place only does not end the wait, as its message may still be
    // printed.
    return failed && !failed->placeOnly;
}

QCoro::Task<> DevPageCheck::awaitRequestLine(QString path, const AgentCancelGate *stop)
{
    const QPointer<DevPageCheck> self(this);
    const Clock::time_point deadline = Clock::now() + kErrorLinesWait;
    // Next.js 14 prints a render error just after the request line: its message is awaited a
    // little longer.
    std::optional<Clock::time_point> after;
    while (self && !(stop && stop->isCancelled())) {
        // The shorter bound never extends the longer one: a request line seen after 2700 ms leaves
        // 300 ms, not 600.
        if (!after && sawRequestLine(path))
            after = std::min(deadline, Clock::now() + kErrorAfterRequestWait);
        if (after && toldWhy())
            co_return;
        // Worked out anew on each pass, so a stream of unrelated lines cannot prolong the wait
        // beyond its bound.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(after.value_or(deadline) - Clock::now());
        if (left.count() <= 0)
            co_return;
        co_await waitForSignal(this, &DevPageCheck::lineNoted, left);
    }
}

QString DevPageCheck::answerLine(const QUrl &page, int status)
{
    const QString asked = u"GET "_s + page.toString();
    return status == 0 ? asked + u" got no answer"_s : asked + u" answered HTTP %1"_s.arg(status);
}

QCoro::Task<DevPageCheck::Verdict> DevPageCheck::check(QString previewUrl, const AgentCancelGate *stop)
{
    const QPointer<DevPageCheck> self(this);
    const QUrl page = pageOf(previewUrl);
    // Cleared and opened before the request is made, so lines printed while it is under way are
    // kept and those of an earlier request are not judged.
    m_lines.clear();
    m_keeping = true;
    // Named before the co_await.
    QCoro::Task<ProjectHealthProbes::ProbeResult> request = m_request(page, stop);
    const ProjectHealthProbes::ProbeResult answer = co_await std::move(request);
    if (!self)
        co_return Verdict{};
    // The server tells why a page failed before its request line, while the answer may come first.
    if (answer.status >= 500) {
        co_await awaitRequestLine(page.path(), stop);
        if (!self)
            co_return Verdict{};
    }
    m_keeping = false;
    Verdict verdict = judge(page, answer);
    verdict.answered = answerLine(page, answer.status);
    co_return verdict;
}

DevPageCheck::Verdict DevPageCheck::judge(const QUrl &page, const ProjectHealthProbes::ProbeResult &answer)
{
    // The server's lines come before the status: an error found in them fails the page even when
    // the answer was a 200. A place-only error that toldWhy() passed over is still reported here.
    const std::optional<NextDevErrors::PageError> failed = NextDevErrors::find(m_lines, m_folders);
    m_lines.clear();
    if (failed)
        return Verdict{.ok = false,
                       .errors = {failed->issueLine()},
                       .failure = failed->compiles ? Failure::Fails : Failure::DoesNotCompile};
    if (answer.status == 0)
        return Verdict{
            .ok = false,
            .errors = {u"No answer from %1 — the dev server runs, its page did not load"_s.arg(page.toString())},
            .failure = Failure::Fails};
    if (answer.status >= 500)
        return Verdict{.ok = false, .errors = {serverError(page, answer)}, .failure = Failure::Fails};
    if (answer.status < 200 || answer.status >= 300)
        return notAPage(page, answer.status, m_folders);
    return Verdict{.ok = true, .errors = {}};
}

} // namespace qel
