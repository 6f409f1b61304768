/*
 * Drives a live run session with fake child processes and checks which addresses it opens, which
 * ones it passes to the browser tab, and what a restart of the development server leaves attached.
 * A test attaches a process, asks for a refresh, an opening or a restart, and then reads what the
 * fixture recorded. A restart completes asynchronously, so its tests wait for the expected output
 * before they read the session's final state.
 */
#include "workspace/run/LiveRunSession.h"

#include "run/LiveRunFixture.h"
#include "support/TestSupport.h"

#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

using Kind = LiveRunSession::Kind;

const QString kRefreshLine = u"[qel] Web HMR is automatic on save — refreshing browser preview…"_s;

// Starts a fake development server that comes up and attaches itself, as the Next.js runner does.
QCoro::Task<bool> startFakeServer(LiveRunSession *session, LineHandler onLine)
{
    ChildProcessPtr server = ChildProcess::create();
    // Connected before the start, so that the server's first line cannot be missed. The server is
    // also the context object, which ends the connection together with it.
    QObject::connect(server.get(), &ChildProcess::lineRead, server.get(), onLine);
    ProcessSpec spec{.program = fakeTool(u"qel-fake-tool"_s),
                     .arguments = {u"hang"_s},
                     .workingDirectory = QDir::tempPath(),
                     .environment = QProcessEnvironment::systemEnvironment()};
    if (!co_await server->start(std::move(spec)))
        co_return false;
    // Reached only after a successful start. The session takes over the process here, so the local
    // pointer must not be used afterwards.
    session->attachWeb(std::move(server), u"http://localhost:3001"_s, onLine);
    co_return true;
}

QCoro::Task<bool> failToStart(LineHandler onLine)
{
    // The reason is sent before the failure is returned, which puts it ahead of the session's own
    // message in the log.
    sendLine(onLine, u"npm ERR! missing script: dev"_s);
    co_return false;
}

using WebPreviewTest = LiveRunFixture;

TEST_F(WebPreviewTest, RefreshOpensTheLocalPreviewAndPointsTheBrowserTabAtIt)
{
    m_session.attachWeb(startFake({u"hang"_s}).process, u"http://localhost:3000"_s, sink());

    m_session.refreshWebPreview();

    EXPECT_EQ(m_log, (QStringList{kRefreshLine, u"[qel] Opened http://localhost:3000"_s}));
    EXPECT_EQ(m_urls.opened, QList<QUrl>{QUrl(u"http://localhost:3000"_s)});
    EXPECT_EQ(m_tabs.refreshed, QList<QUrl>{QUrl(u"http://localhost:3000"_s)});
    EXPECT_EQ(m_session.lastAction(), u"Opened preview"_s);
}

TEST_F(WebPreviewTest, RefreshPointsNoTabAtAnAddressOffThisComputer)
{
    // A network address, a scheme other than http, and a host that merely begins with "localhost".
    // The last one shows that matching the start of the host would not be enough.
    for (const QString &address :
         {u"http://192.168.1.4:3000"_s, u"ftp://localhost:3000"_s, u"http://localhost.example.com:3000"_s}) {
        m_session.attachWeb(startFake({u"hang"_s}).process, address, sink());
        m_session.refreshWebPreview();
    }
    // Each address is still opened; only the browser tab is left alone.
    EXPECT_EQ(m_urls.opened.size(), 3);
    EXPECT_TRUE(m_tabs.refreshed.isEmpty());
}

TEST_F(WebPreviewTest, WithoutAnAddressNothingOpensAndTheRefreshOnlySaysSo)
{
    m_session.attachWeb(startFake({u"hang"_s}).process, std::nullopt, sink());

    m_session.openWebPreview();
    // Still the action set by attaching, so opening without an address changed nothing.
    EXPECT_EQ(m_session.lastAction(), u"Attached"_s);
    m_session.refreshWebPreview();

    EXPECT_EQ(m_log, QStringList{kRefreshLine});
    EXPECT_EQ(m_session.lastAction(), u"Refresh preview"_s);
    EXPECT_TRUE(m_urls.opened.isEmpty());
    EXPECT_TRUE(m_tabs.refreshed.isEmpty());
}

TEST_F(WebPreviewTest, FlutterRunOpensAnAddressFromItsOutputButNeitherRefreshesNorRestarts)
{
    m_session.attachFlutter(startFake({u"hang"_s}).process, u"Chrome"_s, sink());
    // The address reaches the session only through this line of output, as attaching a Flutter run
    // passes none.
    m_session.noteLog(u"Serving at http://localhost:8080"_s);

    m_session.refreshWebPreview();
    int starts = 0;
    m_session.restartWebDev(QDir::tempPath(), {}, [&starts](QString, LineHandler onLine) {
        ++starts;
        return failToStart(onLine);
    });
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(m_session.kind(), Kind::Flutter);
    EXPECT_TRUE(m_urls.opened.isEmpty());

    m_session.openWebPreview();
    EXPECT_EQ(m_urls.opened, QList<QUrl>{QUrl(u"http://localhost:8080"_s)});
    // The log holds this single line, so the refresh and the restart before it wrote nothing.
    EXPECT_EQ(m_log, QStringList{u"[qel] Opened http://localhost:8080"_s});
}

TEST_F(WebPreviewTest, RestartEndsTheOldServerWithItsChildAndAttachesTheNewOne)
{
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(u"child.pid"_s);
    FakeRun npm = startFake({u"grandchild"_s, pidFile});
    // Both process ids are read before the process is moved into the session, since the handle is
    // gone from this test afterwards.
    const qint64 oldServer = npm.process->processId();
    const qint64 oldChild = pidInFile(pidFile);
    ASSERT_TRUE(isProcessAlive(oldChild));
    m_session.attachWeb(std::move(npm.process), u"http://localhost:3000"_s, sink());

    QStringList restartLog;
    // The new server writes to a log of its own, which keeps its lines apart from the notice that
    // the session sends to the old sink.
    m_session.restartWebDev(
        folder.path(), [&restartLog](const QString &line) { restartLog.append(line); },
        [this](QString, LineHandler onLine) { return startFakeServer(&m_session, onLine); });

    EXPECT_EQ(m_log, QStringList{u"[qel] Restarting npm run dev…"_s});
    EXPECT_EQ(m_session.lastAction(), u"Restarting dev server…"_s);
    EXPECT_TRUE(waitForExit(oldServer) && waitForExit(oldChild));
    // The fake's "ready" shows that the new server is up, so the state below belongs to it and not
    // to the old one.
    ASSERT_TRUE(waitUntil([&] { return restartLog.contains(u"ready"_s); }));
    EXPECT_EQ(m_session.kind(), Kind::Web);
    EXPECT_EQ(m_session.previewURL(), u"http://localhost:3001"_s);
    EXPECT_EQ(m_session.lastAction(), u"Attached"_s);
}

TEST_F(WebPreviewTest, FailedRestartLeavesNothingAttachedAndSaysSo)
{
    m_session.attachWeb(startFake({u"hang"_s}).process, u"http://localhost:3000"_s, sink());

    QStringList restartLog;
    m_session.restartWebDev(
        QDir::tempPath(), [&restartLog](const QString &line) { restartLog.append(line); },
        [](QString, LineHandler onLine) { return failToStart(onLine); });

    // Waits for both lines, the starter's reason and the session's message, because the second
    // follows only once the starter has failed.
    ASSERT_TRUE(waitUntil([&] { return restartLog.size() == 2; }));
    EXPECT_EQ(restartLog,
              (QStringList{u"npm ERR! missing script: dev"_s, u"[qel] Failed to restart web dev server"_s}));
    EXPECT_EQ(m_session.kind(), Kind::None);
    EXPECT_EQ(m_session.statusLine(), QString());
}

} // namespace
