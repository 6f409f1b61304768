/*
 * Finds a web server that answers on this machine, derives its API routes from the project's
 * folders and requests some of them. The search tries the servers in order and stops at the first
 * that replies; the routes are then read from disk and asked one after another. Both stages send
 * their requests through the same probe, which refuses addresses that are not loopback and reports
 * status 0 when no reply came. The stop switch is shared by all waiting steps and is read again
 * after each wait, so that a request cut short is not recorded as a finding.
 */
#include "agents/ProjectHealthProbes.h"

#include "agents/AgentCancelGate.h"
#include "common/SignalWait.h"
#include "workspace/files/WorkingCopyWalk.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace qel::ProjectHealthProbes {

namespace {

// Applied after sorting, so the health, status and ping routes are the last to be cut.
constexpr qsizetype kMaxRoutes = 8;

// The bytes' text when they are whole UTF-8, else nothing.
QString utf8OrEmpty(const QByteArray &bytes)
{
    // Invalid bytes become replacement characters, so encoding the text again gives different
    // bytes. A character split by the read limit has the same effect: 119 plain bytes and the
    // first half of "é" give an empty text.
    const QString text = QString::fromUtf8(bytes);
    return text.toUtf8() == bytes ? text : QString();
}

bool isPriorityRoute(const QString &route)
{
    // Matches anywhere in the route and with exact case, so "api/shipping" is preferred as well.
    // This changes only the order of the probes.
    return route.contains("health"_L1) || route.contains("status"_L1) || route.contains("ping"_L1);
}

// Turns a file's path below the route folder into an address path: "users/route.ts" becomes
// "api/users" and "hello.js" becomes "api/hello". Other extensions give nothing.
std::optional<QString> routeOf(const WalkEntry &entry)
{
    const QString name = entry.info.fileName();
    if (!name.endsWith(".ts"_L1) && !name.endsWith(".js"_L1))
        return std::nullopt;
    QStringList parts = entry.relativePath.split(u'/', Qt::SkipEmptyParts);
    // A file named "route" stands for the folder it lies in, so its name is dropped. In the other
    // case the file name is itself the last part, and only the text after the last dot goes.
    if (name.startsWith("route."_L1))
        parts.removeLast();
    else
        parts.last() = parts.last().left(parts.last().lastIndexOf(u'.'));
    const QString relative = parts.join(u'/');
    // A part in brackets, as in "users/[id]", needs a value that is not known here, so it cannot
    // be requested. The relative path is empty for a "route.ts" directly in the route folder.
    if (relative.isEmpty() || relative.contains(u'['))
        return std::nullopt;
    QString route = u"api/"_s + relative;
    return route.replace(u"//"_s, u"/"_s);
}

// A refused connection fails at once; without this pause the retry loop would spin until the
// limit.
constexpr std::chrono::milliseconds kStartingServerPause{250};

// Whether a server answers at the address: any HTTP reply counts, an error page too.
QCoro::Task<bool> answers(QUrl server, std::chrono::milliseconds timeout, const AgentCancelGate &stopSwitch)
{
    // Named before the co_await (CONTRIBUTING.md).
    QCoro::Task<ProbeResult> probe = httpProbe(std::move(server), timeout, &stopSwitch);
    const ProbeResult answer = co_await std::move(probe);
    // Status 0 is the probe's sign for no reply.
    co_return answer.status > 0;
}

// A server that is starting refuses connections at first, and answers its first request only
// once it has built that page: it is asked again until the limit has passed.
QCoro::Task<bool> answersOnceStarted(QUrl server, std::chrono::milliseconds timeout, std::chrono::milliseconds limit,
                                     const AgentCancelGate &stopSwitch)
{
    using Clock = std::chrono::steady_clock;
    // A steady clock, so that a change of the system time neither shortens nor prolongs the wait.
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // An attempt may use all the time left, because a slow first page should not be cut off
        // and requested anew. Near the end the plain timeout is the lower bound: with 1500 ms and
        // 100 ms left, the attempt still gets 1500 ms and may run past the deadline. The bound
        // also keeps the time positive when the pause has used up the rest.
        const bool answered = co_await answers(server, std::max(timeout, remaining), stopSwitch);
        if (answered)
            co_return true;
        // Read after the attempt, so the server is asked at least once however short the limit is.
        if (Clock::now() >= deadline || stopSwitch.isCancelled())
            co_return false;
        // A Stop ends the pause too: nothing of the check is left waiting once the work stops.
        co_await waitForSignal(&stopSwitch, &AgentCancelGate::changed, kStartingServerPause);
        if (stopSwitch.isCancelled())
            co_return false;
    }
}

} // namespace

bool isLoopback(const QUrl &url)
{
    if (url.scheme() != "http"_L1 && url.scheme() != "https"_L1)
        return false;
    const QString host = url.host();
    if (host.compare("localhost"_L1, Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString withoutAddresses(const QString &text)
{
    // A database driver's error page may print its connection address, and any address with a
    // user part may carry a password.
    static const QRegularExpression addresses(
        uR"((?:postgres(?:ql)?|mysql|mariadb|mongodb(?:\+srv)?|rediss?|sqlserver|cockroachdb|prisma(?:\+postgres)?)://\S*|\b[a-z][a-z0-9+.-]*://[^\s/@]*@\S*)"_s,
        QRegularExpression::CaseInsensitiveOption);
    QString cleaned = text;
    return cleaned.replace(addresses, u"<address hidden>"_s);
}

// Sends one request and collects status and body as they arrive, so that what came before a
// time-out is kept: headers followed by a stalled body still give the status. The wait ends when
// the reply finishes, the time is up, the body limit is reached or a Stop is raised.
QCoro::Task<ProbeResult> httpProbe(QUrl url, std::chrono::milliseconds timeout, const AgentCancelGate *stopSwitch)
{
    ProbeResult result;
    // Checked here and not left to the callers, so that no request can leave this machine through
    // this function.
    if (!url.isValid() || !isLoopback(url) || (stopSwitch && stopSwitch->isCancelled()))
        co_return result;

    // Declared before the reply, so it is destroyed after it. The manager is the reply's parent
    // and would otherwise delete it a second time.
    QNetworkAccessManager network;
    // A proxy would receive the request instead of the local server, and could resolve the
    // loopback address as its own.
    network.setProxy(QNetworkProxy::NoProxy);
    network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, u"QEL-HealthAgent/1"_s);
    // Before the reply, so that they outlive it.
    int status = 0;
    QByteArray body;
    const std::unique_ptr<QNetworkReply> reply(network.get(request));
    // Qt buffers no more of the body than is read here.
    reply->setReadBufferSize(bodyBytesRead);
    QNetworkReply *const source = reply.get();
    // The attribute is invalid until the headers are in; the last valid code is kept outside the
    // reply.
    const auto takeStatus = [source, &status] {
        const QVariant code = source->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (code.isValid())
            status = code.toInt();
    };
    QObject::connect(source, &QNetworkReply::metaDataChanged, source, takeStatus);
    QObject::connect(source, &QNetworkReply::readyRead, source, [source, &body, takeStatus] {
        takeStatus();
        // Asks only for what is missing: with 100 bytes held, at most 20 more are read.
        body += source->read(bodyBytesRead - body.size());
        // The rest of the body is never read. Aborted from the event loop: Qt may still be
        // reporting this reply's error when it delivers the bytes.
        if (body.size() >= bodyBytesRead)
            QMetaObject::invokeMethod(source, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    if (stopSwitch) {
        // The signal says only that the switch changed, so its state is read. With the reply as
        // context, the connection ends when the reply is destroyed.
        QObject::connect(stopSwitch, &AgentCancelGate::changed, source, [source, stopSwitch] {
            if (stopSwitch->isCancelled())
                source->abort();
        });
    }
    const bool finished = co_await waitForSignal(source, &QNetworkReply::finished, timeout);
    // After a time-out the request is aborted, and status and body keep what has arrived so far.
    if (!finished) {
        source->abort();
    } else if (reply->error() != QNetworkReply::OperationCanceledError) {
        // Reached for HTTP errors as well: Qt reports a 404 or 500 as an error, yet the reply has
        // a status and a body. A cancelled reply is left out, since whatever was wanted from it
        // has already been taken.
        takeStatus();
        body += reply->read(bodyBytesRead - body.size());
    }
    result.status = status;
    if (status > 0)
        result.text = utf8OrEmpty(body.left(bodyBytesRead)).replace(u'\n', u' ');
    co_return result;
}

QStringList discoverApiRoutes(const QString &projectRoot)
{
    QStringList routes;
    // The two folder styles, app and pages, lead to the same "api/" addresses. A folder that does
    // not exist adds no routes.
    for (const QLatin1StringView folder : {"app/api"_L1, "src/app/api"_L1, "pages/api"_L1}) {
        const QString base = projectRoot + u'/' + folder;
        // A route folder that is a link leads elsewhere.
        if (QFileInfo(base).isSymLink())
            continue;
        walkWorkingCopy(
            base,
            [&routes](const WalkEntry &entry) {
                // The link test is needed because isFile looks through a link to its target.
                if (!entry.info.isSymLink() && entry.info.isFile()) {
                    if (const std::optional<QString> route = routeOf(entry))
                        routes.append(*route);
                }
                return WalkStep::Continue;
            },
            HiddenEntries::Include);
    }
    // Sorting by preference and then by name makes the choice of probed routes independent of the
    // order of the disk walk: users, auth and health become health, auth, users.
    std::stable_sort(routes.begin(), routes.end(), [](const QString &a, const QString &b) {
        const bool aFirst = isPriorityRoute(a);
        const bool bFirst = isPriorityRoute(b);
        if (aFirst != bFirst)
            return aFirst;
        return a < b;
    });
    return routes;
}

QUrl routeUrl(const QUrl &base, const QString &route)
{
    QUrl url = base;
    // Decoded here and set in decoded mode below; the two belong together. A "%" in a folder name
    // is then encoded as a character and not read as the start of an escape.
    QString path = base.path(QUrl::FullyDecoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    QString tail = route;
    while (tail.startsWith(u'/'))
        tail.remove(0, 1);
    while (tail.endsWith(u'/'))
        tail.chop(1);
    url.setPath(path + u'/' + tail, QUrl::DecodedMode);
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QCoro::Task<ProbeRun> probeLocalApis(QString projectRoot, ProbeTargets targets, AgentCancelGate &stopSwitch,
                                     LineHandler onLog)
{
    ProbeRun run;
    const auto report = [&run, &onLog](const QString &line) {
        run.lines.append(line);
        if (onLog)
            onLog(line);
    };

    std::optional<QUrl> base;
    for (qsizetype i = 0; i < targets.servers.size(); ++i) {
        if (stopSwitch.isCancelled())
            break;
        const QUrl &candidate = targets.servers.at(i);
        // The index matters: only the first server may be the live run's own, and only with a
        // limit above zero.
        const bool starting = i == 0 && targets.liveServerStartLimit > std::chrono::milliseconds(0);
        // Named before the co_await (CONTRIBUTING.md).
        QCoro::Task<bool> asking =
            starting ? answersOnceStarted(candidate, targets.serverTimeout, targets.liveServerStartLimit, stopSwitch)
                     : answers(candidate, targets.serverTimeout, stopSwitch);
        const bool answered = co_await std::move(asking);
        // A Stop that came meanwhile ends the search as if nothing had answered.
        if (stopSwitch.isCancelled())
            break;
        if (answered) {
            base = candidate;
            report(u"[health] ✓ Local server responding at "_s + candidate.toString());
            break;
        }
    }
    // Also reached after a Stop. A server that is not running gives a line and no issue, so it
    // does not fail the check.
    if (!base) {
        report(u"[health] Local server not running — start Run (Next.js) to probe APIs live"_s);
        co_return run;
    }

    const QStringList routes = discoverApiRoutes(projectRoot);
    if (routes.isEmpty()) {
        run.lines.append(u"[health] No app/api routes discovered — skipping route probes"_s);
        co_return run;
    }
    const qsizetype count = std::min(routes.size(), kMaxRoutes);
    report(u"[health] Probing %1 API route(s)…"_s.arg(count));
    for (qsizetype i = 0; i < count; ++i) {
        if (stopSwitch.isCancelled())
            co_return run;
        const QString &route = routes.at(i);
        // One request at a time: eight routes that never answer take eight times the route
        // timeout.
        QCoro::Task<ProbeResult> probe = httpProbe(routeUrl(*base, route), targets.routeTimeout, &stopSwitch);
        const ProbeResult answer = co_await std::move(probe);
        // A Stop that ended the request tells nothing of the route.
        if (stopSwitch.isCancelled())
            co_return run;
        const QString status = QString::number(answer.status);
        // Codes from 400 to 499 count as good: a route that demands a login or another method has
        // still answered.
        if (answer.status >= 200 && answer.status <= 499) {
            report(u"[health] ✓ "_s + route + u" → HTTP "_s + status);
        } else if (answer.status == 0) {
            report(u"[health] ✗ "_s + route + u" unreachable"_s);
            run.issues.append(u"API "_s + route + u" unreachable"_s);
        } else {
            // The body may quote a connection address, so it is cleaned before it is logged. The
            // issue below carries the code only.
            report(u"[health] · "_s + route + u" → HTTP "_s + status + u" ("_s + withoutAddresses(answer.text) + u')');
            if (answer.status >= 500)
                run.issues.append(u"API "_s + route + u" returned "_s + status);
        }
    }
    co_return run;
}

} // namespace qel::ProjectHealthProbes
