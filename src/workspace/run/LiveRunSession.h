#pragma once

#include "common/ChildProcess.h"
#include "common/LineHandler.h"
#include "common/RequestGuard.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>

namespace qel {

class PreviewTabRefresher;
class UrlOpener;

// The one running app the client keeps attached after a run started it: a Flutter app whose
// standard input takes the tool's key commands, or a web project's development server. It owns
// the attached process; the runner that started it keeps reading its output and hands every line
// to noteLog(). App-wide, main thread only; views observe changed().
class LiveRunSession final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LiveRunSession)

public:
    enum class Kind { None, Flutter, Web };

    // Starts the development server in the project folder, passing every output line to onLine;
    // a server that comes up attaches itself with attachWeb(). True when it came up. A plain
    // function or a lambda that returns a coroutine's task, never a capturing lambda coroutine.
    using DevServerStart = std::function<QCoro::Task<bool>(QString projectRoot, LineHandler onLine)>;

    static constexpr std::chrono::milliseconds kVmCallLimit{10'000};

    static LiveRunSession &shared();
    // The opener and the refresher must outlive the session.
    LiveRunSession(UrlOpener &urls, PreviewTabRefresher &tabs, QObject *parent = nullptr);
    ~LiveRunSession() override;

    Kind kind() const { return m_kind; }
    // The device's name for a Flutter app; "Web" for a development server.
    const QString &deviceLabel() const { return m_deviceLabel; }
    const std::optional<QString> &previewURL() const { return m_previewURL; }
    // Always ends in "/".
    const std::optional<QString> &vmServiceURL() const { return m_vmServiceURL; }
    const QString &statusLine() const { return m_statusLine; }
    // The outcome of the latest attach or action; a detach leaves it.
    const QString &lastAction() const { return m_lastAction; }
    // Something is attached and its process runs, or one of its addresses is known.
    bool isLive() const;
    // A development server started in this folder is attached and live.
    bool servesFolder(const QString &folder) const;

    // Each forgets (without stopping) whatever was attached before. onLog receives the session's
    // own lines (hot reload, preview, the exit). A Flutter app's keys go to its standard input
    // when it was started with writable input.
    void attachFlutter(ChildProcessPtr process, const QString &deviceLabel, LineHandler onLog);
    // folder: where the development server runs, when known.
    void attachWeb(ChildProcessPtr process, const std::optional<QString> &previewURL, LineHandler onLog,
                   const QString &folder = {});
    // With killProcess the attached process's whole group is ended (terminate, then kill what
    // is left after the grace); without, it keeps running and keeps being read. Never waits.
    void detach(bool killProcess);
    // Picks the Dart VM Service and preview addresses out of an output line of a Flutter app; a
    // development server's lines give none (its banner's address is given at the attach).
    void noteLog(const QString &line);

    static std::optional<QString> extractVMServiceURL(const QString &line);
    static std::optional<QString> extractPreviewURL(const QString &line);

    // False only when no Flutter app is attached. On return lastAction holds "… sent" when the key
    // reached the app, else the pending text while the call through the Dart VM Service runs.
    bool hotReload();
    bool hotRestart();

    void openWebPreview();
    void refreshWebPreview();
    // Web runs only: ends the server and starts it again through start, its lines to onLog.
    void restartWebDev(const QString &projectRoot, LineHandler onLog, DevServerStart start);

    void setKillGrace(std::chrono::milliseconds grace) { m_killGrace = grace; }
    void setVmCallLimit(std::chrono::milliseconds limit) { m_vmCallLimit = limit; }

Q_SIGNALS:
    // Any published field changed.
    void changed();

private:
    struct Command;

    void attach(Kind kind, ChildProcessPtr process, LineHandler onLog);
    // The detach without announcing it.
    void dropAttachment(bool killProcess);
    void watchProcessExit(ChildProcess *process);
    void push(const QString &line) const;
    bool runCommand(const Command &command);
    bool sendKey(const QString &key);
    QCoro::Task<> vmServiceCall(QString method, QString label);
    static QCoro::Task<> startDevServer(QString projectRoot, LineHandler onLog, DevServerStart start);

    template <typename T>
    void assign(T &field, std::type_identity_t<T> value);
    void announce();

    UrlOpener &m_urls;
    PreviewTabRefresher &m_tabs;
    Kind m_kind = Kind::None;
    QString m_deviceLabel;
    std::optional<QString> m_previewURL;
    std::optional<QString> m_vmServiceURL;
    QString m_webFolder; // resolved through links
    QString m_statusLine;
    QString m_lastAction;
    ChildProcessPtr m_process;
    LineHandler m_logSink;
    RequestGeneration m_attachments;
    RequestGeneration m_vmCalls;
    bool m_dirty = false;
    std::chrono::milliseconds m_killGrace = ChildProcess::kKillGrace;
    std::chrono::milliseconds m_vmCallLimit = kVmCallLimit;
};

} // namespace qel
