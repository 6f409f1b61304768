#pragma once

#include "workspace/orchestration/WebRunners.h"
#include "workspace/repair/NextDevErrors.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

namespace qel {

class AgentCancelGate;

// The page a web run opens, asked for once its development server is up, as the health check asks
// for API routes: the run succeeded only when the page answered with a success (2xx, after the
// redirects the same server gives) and the server told of no failed page meanwhile. The server's
// lines reach it through note() for as long as the server runs; it keeps only those of a request
// under way. Main thread.
class DevPageCheck final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DevPageCheck)

public:
    // How a page that did not answer with a success failed.
    enum class Failure { Fails, DoesNotCompile, IsMissing };

    struct Verdict {
        bool ok = false;
        // The failed page's located error (its file and line), else why the page failed.
        QStringList errors;
        Failure failure = Failure::Fails;
        // What was asked and what answered: "GET http://127.0.0.1:3000/ answered HTTP 200".
        QString answered = {};
    };

    // How long a server that answered with an error is given to print what failed.
    static constexpr std::chrono::milliseconds kErrorLinesWait{3000};
    // How long the server is given after its request line to tell why the page failed.
    static constexpr std::chrono::milliseconds kErrorAfterRequestWait{600};
    // The most lines of one request kept.
    static constexpr qsizetype kKeptLines = 400;

    DevPageCheck(NextDevErrors::Folders folders, WebRunners::RequestPage request, QObject *parent = nullptr);

    // A line of the server.
    void note(const QString &line);
    // One request of the page at the preview address's root. A Stop raised on the switch (which
    // must outlive the task) ends the request and the wait for the server's lines.
    QCoro::Task<Verdict> check(QString previewUrl, const AgentCancelGate *stop);

    // The root of a preview address, on the loopback address when it names another host.
    static QUrl pageOf(const QString &previewUrl);
    // What a request of the page got: its status, none (0) when nothing answered.
    static QString answerLine(const QUrl &page, int status);

Q_SIGNALS:
    void lineNoted();

private:
    // Until the server's request line for the page and the error after it, or the bounds.
    QCoro::Task<> awaitRequestLine(QString path, const AgentCancelGate *stop);
    bool sawRequestLine(const QString &path) const;
    // The lines tell of a failed page and why it failed.
    bool toldWhy() const;
    // The verdict on the answer and the server's lines kept meanwhile, which it lets go.
    Verdict judge(const QUrl &page, const ProjectHealthProbes::ProbeResult &answer);

    const NextDevErrors::Folders m_folders;
    const WebRunners::RequestPage m_request;
    bool m_keeping = false;
    QStringList m_lines;
};

} // namespace qel
