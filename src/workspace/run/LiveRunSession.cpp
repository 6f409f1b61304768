/*
 * Keeps one running app attached and turns user actions into key presses, Dart VM calls, browser
 * openings or a server restart. An attach first drops the earlier attachment, then watches the new
 * process, whose exit detaches it. Lines given to noteLog() supply a Flutter app's addresses,
 * which the VM call and the preview need. Published fields change through assign(), which marks
 * the session dirty, and announce() then emits one changed() for the whole batch. Generation
 * counters tell late exits and late call results of an earlier attachment from current ones.
 */
#include "workspace/run/LiveRunSession.h"

#include "common/UnicodePattern.h"
#include "common/UrlOpener.h"
#include "workspace/run/DartVmService.h"
#include "workspace/run/PreviewTabRefresher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace qel {

// One of the Flutter tool's commands: its key, its Dart VM Service method and its texts.
struct LiveRunSession::Command {
    // hotReload() and hotRestart() fill these fields by position, and all are strings, so a
    // changed order here would compile and mix up the texts.
    QString pending;
    QString logLine;
    QString key;
    QString sent;
    QString vmMethod;
    QString label;
};

namespace {

const QString kEndedLine = u"[qel] Live session ended (process exited)"_s;

bool isLocalWebAddress(const QUrl &address)
{
    const QString scheme = address.scheme().toLower();
    const QString host = address.host().toLower();
    return (scheme == "http"_L1 || scheme == "https"_L1) && (host == "localhost"_L1 || host == "127.0.0.1"_L1);
}

} // namespace

LiveRunSession &LiveRunSession::shared()
{
    Q_ASSERT(QCoreApplication::instance());
    static DesktopUrlOpener urls;
    static DesktopPreviewTabRefresher tabs;
    // The application object owns the session and deletes it, while the opener and the refresher
    // it refers to are function statics that last until the program exits.
    static LiveRunSession *const instance = new LiveRunSession(urls, tabs, QCoreApplication::instance());
    return *instance;
}

LiveRunSession::LiveRunSession(UrlOpener &urls, PreviewTabRefresher &tabs, QObject *parent)
    : QObject(parent), m_urls(urls), m_tabs(tabs)
{
}

LiveRunSession::~LiveRunSession() = default;

bool LiveRunSession::isLive() const
{
    if (m_kind == Kind::None)
        return false;
    return (m_process && m_process->isRunning()) || m_vmServiceURL || m_previewURL;
}

bool LiveRunSession::servesFolder(const QString &folder) const
{
    // The canonical path of a missing folder is empty. Without the isEmpty() test, such a folder
    // would match a session whose own folder is unknown.
    return m_kind == Kind::Web && m_process && m_process->isRunning() && !m_webFolder.isEmpty()
           && m_webFolder == QFileInfo(folder).canonicalFilePath();
}

// type_identity_t keeps the value out of the deduction: T comes from the field alone and the value
// converts to it. An equal value leaves the session clean, so nothing is announced for it.
template <typename T>
void LiveRunSession::assign(T &field, std::type_identity_t<T> value)
{
    if (field == value)
        return;
    field = std::move(value);
    m_dirty = true;
}

void LiveRunSession::announce()
{
    // The flag is cleared before the signal goes out, so a slot that changes the session again can
    // announce its own change.
    if (std::exchange(m_dirty, false))
        Q_EMIT changed();
}

void LiveRunSession::attachFlutter(ChildProcessPtr process, const QString &deviceLabel, LineHandler onLog)
{
    attach(Kind::Flutter, std::move(process), std::move(onLog));
    assign(m_deviceLabel, deviceLabel);
    assign(m_statusLine, u"Flutter live · "_s + deviceLabel);
    announce();
}

void LiveRunSession::attachWeb(ChildProcessPtr process, const std::optional<QString> &previewURL, LineHandler onLog,
                               const QString &folder)
{
    attach(Kind::Web, std::move(process), std::move(onLog));
    m_webFolder = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    assign(m_previewURL, previewURL);
    assign(m_deviceLabel, u"Web"_s);
    // The command's name stands in while the address is unknown.
    assign(m_statusLine, u"Web live · "_s + previewURL.value_or(u"npm run dev"_s));
    announce();
}

void LiveRunSession::attach(Kind kind, ChildProcessPtr process, LineHandler onLog)
{
    // Does not announce, so observers hear of the new attachment once and never see an empty
    // session in between.
    dropAttachment(false);
    // A Dart VM call still running was aimed at the app attached before.
    m_vmCalls.invalidate();
    m_process = std::move(process);
    m_logSink = std::move(onLog);
    assign(m_kind, kind);
    assign(m_lastAction, u"Attached"_s);
    if (m_process)
        watchProcessExit(m_process.get());
}

void LiveRunSession::watchProcessExit(ChildProcess *process)
{
    // The number taken here stays current until dropAttachment() or a later attach moves the
    // counter on.
    const auto ended = [this, attachment = m_attachments.next()] {
        // A process that was replaced or let go since has nothing more to say here.
        if (!m_attachments.isCurrent(attachment))
            return;
        // Must come before the detach, which drops the log sink.
        push(kEndedLine);
        detach(false);
    };
    if (process->isRunning())
        connect(process, &ChildProcess::finished, this, ended);
    else
        QTimer::singleShot(0, this, ended);
}

void LiveRunSession::detach(bool killProcess)
{
    dropAttachment(killProcess);
    announce();
}

void LiveRunSession::dropAttachment(bool killProcess)
{
    // The disconnect below stops the finished signal, but not an exit callback already queued by
    // the zero timer. That one finds its number outdated and returns.
    m_attachments.invalidate();
    if (m_process) {
        disconnect(m_process.get(), &ChildProcess::finished, this, nullptr);
        if (killProcess)
            ChildProcess::stop(std::move(m_process), m_killGrace);
        else
            ChildProcess::letRun(std::move(m_process));
    }
    m_logSink = nullptr;
    m_webFolder.clear();
    assign(m_kind, Kind::None);
    assign(m_deviceLabel, QString());
    assign(m_statusLine, QString());
    assign(m_previewURL, std::optional<QString>());
    assign(m_vmServiceURL, std::optional<QString>());
}

void LiveRunSession::noteLog(const QString &line)
{
    // A development server's address came from its own banner at the attach; its later lines
    // name other servers' addresses (an API it calls, a backend), none of them its own.
    if (m_kind == Kind::Web)
        return;
    if (const std::optional<QString> vmService = extractVMServiceURL(line)) {
        assign(m_vmServiceURL, vmService);
        assign(m_statusLine, u"Flutter live · Dart VM ready"_s);
    }
    if (const std::optional<QString> preview = extractPreviewURL(line)) {
        assign(m_previewURL, preview);
        if (m_kind == Kind::Web)
            assign(m_statusLine, u"Web live · "_s + *preview);
    }
    announce();
}

std::optional<QString> LiveRunSession::extractVMServiceURL(const QString &line)
{
    static const QRegularExpression address =
        unicodePattern(uR"(https?://(?:127\.0\.0\.1|localhost):\d+/[A-Za-z0-9_\-=]+/?)"_s);
    const QRegularExpressionMatch match = address.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    QString found = match.captured(0);
    if (!found.endsWith(u'/'))
        found += u'/';
    return found;
}

std::optional<QString> LiveRunSession::extractPreviewURL(const QString &line)
{
    // A local address anywhere in the line wins over the address of a "Local:" banner.
    static const QRegularExpression local =
        unicodePattern(uR"(https?://(?:localhost|127\.0\.0\.1):\d+)"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression banner =
        unicodePattern(uR"(Local:\s+(https?://\S+))"_s, QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = local.match(line); match.hasMatch())
        return match.captured(0);
    if (const QRegularExpressionMatch match = banner.match(line); match.hasMatch()) {
        QString found = match.captured(1);
        while (found.startsWith(u'/'))
            found.remove(0, 1);
        while (found.endsWith(u'/'))
            found.chop(1);
        return found;
    }
    return std::nullopt;
}

bool LiveRunSession::hotReload()
{
    static const Command reload{u"Hot reload…"_s,     u"[qel] Hot reload (r)"_s, u"r"_s,
                                u"Hot reload sent"_s, u"_flutter.hotReload"_s,   u"Hot reload"_s};
    return runCommand(reload);
}

bool LiveRunSession::hotRestart()
{
    static const Command restart{u"Hot restart…"_s,     u"[qel] Hot restart (R)"_s, u"R"_s,
                                 u"Hot restart sent"_s, u"_flutter.hotRestart"_s,   u"Hot restart"_s};
    return runCommand(restart);
}

// Tries the key on the app's standard input first and falls back to the Dart VM Service. True
// means that an app was attached, not that the command worked: a failure of the fallback shows
// only in the last action and the log.
bool LiveRunSession::runCommand(const Command &command)
{
    if (m_kind != Kind::Flutter)
        return false;
    assign(m_lastAction, command.pending);
    announce();
    push(command.logLine);
    if (sendKey(command.key)) {
        assign(m_lastAction, command.sent);
        announce();
        return true;
    }
    // After the caller has read the pending text.
    QTimer::singleShot(0, this,
                       [this, method = command.vmMethod, label = command.label] { vmServiceCall(method, label); });
    return true;
}

bool LiveRunSession::sendKey(const QString &key)
{
    // False here, as after a failed write, sends runCommand() to the Dart VM Service.
    if (!m_process || !m_process->takesInput())
        return false;
    const Expected<Done, QString> written = m_process->writeInput((key + u'\n').toUtf8());
    if (!written)
        push(u"[qel] stdin write failed: "_s + written.error());
    return bool(written);
}

QCoro::Task<> LiveRunSession::vmServiceCall(QString method, QString label)
{
    // Taken before the co_await: an attach during the call invalidates m_vmCalls, and the result
    // is then dropped instead of being shown for the new app.
    const RequestGuard guard(this, m_vmCalls);
    const std::optional<QUrl> address = m_vmServiceURL ? DartVmService::webSocketURL(*m_vmServiceURL) : std::nullopt;
    if (!address) {
        assign(m_lastAction, label + u" failed — no Dart VM URL"_s);
        announce();
        push(u"[qel] "_s + label + u" failed — Dart VM Service URL not found in logs yet"_s);
        co_return;
    }
    const Expected<Done, QString> outcome = co_await DartVmService::call(*address, method, m_vmCallLimit);
    if (!guard.isCurrent())
        co_return;
    if (outcome) {
        assign(m_lastAction, label + u" ✓"_s);
        announce();
        push(u"[qel] "_s + label + u" via Dart VM ✓"_s);
    } else {
        assign(m_lastAction, label + u" failed"_s);
        announce();
        push(u"[qel] "_s + label + u" via VM failed: "_s + outcome.error() + u" — try saving again or re-Run"_s);
    }
}

void LiveRunSession::push(const QString &line) const
{
    sendLine(m_logSink, line);
}

// Does not ask for the kind, so it also opens an address found in a Flutter app's log.
void LiveRunSession::openWebPreview()
{
    if (!m_previewURL)
        return;
    const QString text = *m_previewURL;
    // Strict mode rejects a malformed address instead of repairing it.
    const QUrl address(text, QUrl::StrictMode);
    if (!address.isValid() || address.isEmpty())
        return;
    const bool opened = m_urls.open(address);
    assign(m_lastAction, opened ? u"Opened preview"_s : u"Could not open a browser"_s);
    announce();
    push(opened ? QString(u"[qel] Opened "_s + text)
                : QString(u"[qel] Could not open a browser — open "_s + text + u" yourself"_s));
}

void LiveRunSession::refreshWebPreview()
{
    if (m_kind != Kind::Web)
        return;
    assign(m_lastAction, u"Refresh preview"_s);
    announce();
    push(u"[qel] Web HMR is automatic on save — refreshing browser preview…"_s);
    // With a valid address, its outcome replaces "Refresh preview" as the last action; without one
    // that text stays.
    openWebPreview();
    if (!m_previewURL)
        return;
    const QUrl address(*m_previewURL, QUrl::StrictMode);
    // Tabs are refreshed for a local address only; any other is just opened.
    if (address.isValid() && isLocalWebAddress(address))
        m_tabs.refresh(address);
}

void LiveRunSession::restartWebDev(const QString &projectRoot, LineHandler onLog, DevServerStart start)
{
    if (m_kind != Kind::Web)
        return;
    assign(m_lastAction, u"Restarting dev server…"_s);
    announce();
    // Still to the old server's sink.
    push(u"[qel] Restarting npm run dev…"_s);
    // Disconnects the old process first, so its end is not reported as the end of the session.
    // From here nothing is attached until the new server attaches itself, and a failed start
    // leaves it so.
    detach(true);
    startDevServer(projectRoot, std::move(onLog), std::move(start));
}

// Static, with its arguments by value: they live in the coroutine through the wait, and no session
// member is touched after it. An empty start counts as a failure.
QCoro::Task<> LiveRunSession::startDevServer(QString projectRoot, LineHandler onLog, DevServerStart start)
{
    bool started = false;
    if (start) {
        // Named before the co_await (CONTRIBUTING.md).
        QCoro::Task<bool> starting = start(projectRoot, onLog);
        started = co_await std::move(starting);
    }
    if (!started)
        sendLine(onLog, u"[qel] Failed to restart web dev server"_s);
}

} // namespace qel
