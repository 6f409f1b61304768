/*
 * Follows a live session from attach to end: what an attach sets, which addresses are picked out
 * of log lines, and how the session lets go of a process. Two tables test the address extraction
 * alone; the other tests attach real child processes, handing their ownership to the session.
 * After a Flutter attach, noteLog fills in the addresses, while a web run keeps the one it was
 * attached with. A session ends by detach or by the process's exit, which is noticed only while
 * the event loop runs. Either way the kind is reset and the last action kept.
 */
#include "workspace/run/LiveRunSession.h"

#include "common/ProcessKiller.h"

#include "run/LiveRunFixture.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

using Kind = LiveRunSession::Kind;

struct AddressCase {
    const char *name;
    QString line;
    // No value when the line must not yield an address.
    std::optional<QString> address;
};

class VMServiceAddressTest : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(VMServiceAddressTest, IsALoopbackHttpAddressWithATokenPathEndingInASlash)
{
    EXPECT_EQ(LiveRunSession::extractVMServiceURL(GetParam().line), GetParam().address);
}

// In FirstAddressWithoutPath the address on port 9100 is followed by a query and not a path, so
// the search goes on and takes the one on port 50123. A missing final slash is added: "/AbC="
// becomes "/AbC=/". The host is matched in lower case only.
INSTANTIATE_TEST_SUITE_P(
    Lines, VMServiceAddressTest,
    ::testing::Values(AddressCase{"SlashAdded", u"http://127.0.0.1:50123/AbC="_s, u"http://127.0.0.1:50123/AbC=/"_s},
                      AddressCase{"InABanner",
                                  u"A Dart VM Service on iPhone 15 is available at: http://127.0.0.1:50123/AbC_d-e=/"_s,
                                  u"http://127.0.0.1:50123/AbC_d-e=/"_s},
                      AddressCase{"WebSocketScheme", u"ws://127.0.0.1:50123/AbC=/ws"_s, std::nullopt},
                      AddressCase{"FirstAddressWithoutPath",
                                  u"http://127.0.0.1:9100?uri=http://127.0.0.1:50123/AbC=/"_s,
                                  u"http://127.0.0.1:50123/AbC=/"_s},
                      AddressCase{"NoPath", u"http://localhost:3000"_s, std::nullopt},
                      AddressCase{"HostInCapitals", u"http://LOCALHOST:3000/x"_s, std::nullopt},
                      AddressCase{"OtherHost", u"http://192.168.1.4:50123/AbC=/"_s, std::nullopt}),
    CaseName());

class PreviewAddressTest : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(PreviewAddressTest, PrefersALocalAddressToTheLocalBanner)
{
    EXPECT_EQ(LiveRunSession::extractPreviewURL(GetParam().line), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PreviewAddressTest,
    ::testing::Values(
        AddressCase{"BannerSlashesTrimmed", u"Local: http://0.0.0.0:3000/"_s, u"http://0.0.0.0:3000"_s},
        AddressCase{"BannerInCapitals", u"LOCAL:   HTTP://192.168.1.4:3000"_s, u"HTTP://192.168.1.4:3000"_s},
        AddressCase{"LocalAddressWins", u"Local: http://0.0.0.0:3000 and http://localhost:3000"_s,
                    u"http://localhost:3000"_s},
        AddressCase{"CutAfterThePort", u"ready on http://127.0.0.1:3000/about"_s, u"http://127.0.0.1:3000"_s},
        AddressCase{"NetworkBanner", u"- Network: http://192.168.1.4:3000"_s, std::nullopt},
        AddressCase{"Nothing", u"compiled successfully"_s, std::nullopt}),
    CaseName());

using LiveRunSessionTest = LiveRunFixture;

TEST_F(LiveRunSessionTest, FlutterAttachSetsItsFieldsAndLeavesTheAddressesEmpty)
{
    // Noted before the attach, so this address must not show up in the new session.
    m_session.noteLog(u"http://127.0.0.1:50123/AbC=/"_s);
    const QSignalSpy changes(&m_session, &LiveRunSession::changed);
    m_session.attachFlutter(startFake({u"hang"_s}).process, u"iPhone 15"_s, sink());

    EXPECT_EQ(m_session.kind(), Kind::Flutter);
    EXPECT_EQ(m_session.deviceLabel(), u"iPhone 15"_s);
    EXPECT_EQ(m_session.statusLine(), u"Flutter live · iPhone 15"_s);
    EXPECT_EQ(m_session.lastAction(), u"Attached"_s);
    EXPECT_EQ(m_session.previewURL(), std::nullopt);
    EXPECT_EQ(m_session.vmServiceURL(), std::nullopt);
    EXPECT_TRUE(m_session.isLive());
    // The attach sets several fields but signals once. The spy is made after the early noteLog, so
    // nothing from that call is counted.
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(LiveRunSessionTest, FlutterOutputGivesTheDartVmAndThePreviewAddress)
{
    m_session.attachFlutter(startFake({u"hang"_s}).process, u"iPhone 15"_s, sink());
    // One line feeds both addresses: the Dart VM one keeps its token path, the preview one is cut
    // after the port. The status line then shows the Dart VM in place of the device.
    m_session.noteLog(u"The Dart VM Service is listening on http://127.0.0.1:50123/AbC_d-e=/"_s);

    EXPECT_EQ(m_session.vmServiceURL(), u"http://127.0.0.1:50123/AbC_d-e=/"_s);
    EXPECT_EQ(m_session.previewURL(), u"http://127.0.0.1:50123"_s);
    EXPECT_EQ(m_session.statusLine(), u"Flutter live · Dart VM ready"_s);
    EXPECT_TRUE(m_log.isEmpty());
}

// The address is the one the server's banner gave at the attach: a page that logs another local
// server's address (an API it calls, a backend) changes neither of the session's addresses.
TEST_F(LiveRunSessionTest, AWebServersLaterLinesChangeNoneOfItsAddresses)
{
    m_session.attachWeb(startFake({u"hang"_s}).process, u"http://localhost:3001"_s, sink());
    EXPECT_EQ(m_session.kind(), Kind::Web);
    EXPECT_EQ(m_session.deviceLabel(), u"Web"_s);
    EXPECT_EQ(m_session.statusLine(), u"Web live · http://localhost:3001"_s);

    // Each line holds a local address of the kind extractPreviewURL picks out, so it is the web
    // session that has to leave them alone.
    for (const QString &line : {u"loading todos from http://localhost:8787/api/todos"_s,
                                u"  - Local:        http://localhost:3002"_s, u"GET http://localhost:3000/api"_s})
        m_session.noteLog(line);

    EXPECT_EQ(m_session.previewURL(), u"http://localhost:3001"_s);
    EXPECT_EQ(m_session.vmServiceURL(), std::nullopt);
    EXPECT_EQ(m_session.statusLine(), u"Web live · http://localhost:3001"_s);
}

TEST_F(LiveRunSessionTest, ExitOfTheAttachedProcessEndsTheSessionButKeepsTheLastAction)
{
    FakeRun app = startFake({u"hang"_s});
    // Read before the move, after which app no longer owns the process.
    const qint64 pid = app.process->processId();
    m_session.attachWeb(std::move(app.process), u"http://localhost:3000"_s, sink());
    // The signal goes round the session, which can learn of the end only from the process's exit.
    ASSERT_TRUE(ProcessKiller::shared().signalGroup(pid, SIGTERM));

    ASSERT_TRUE(waitUntil([&] { return m_session.kind() == Kind::None; }));
    EXPECT_EQ(m_log, QStringList{u"[qel] Live session ended (process exited)"_s});
    EXPECT_EQ(m_session.deviceLabel(), QString());
    EXPECT_EQ(m_session.statusLine(), QString());
    EXPECT_EQ(m_session.previewURL(), std::nullopt);
    EXPECT_EQ(m_session.lastAction(), u"Attached"_s);
    EXPECT_FALSE(m_session.isLive());
}

TEST_F(LiveRunSessionTest, AppThatHasAlreadyExitedStaysLiveWhileItsAddressIsKnownUntilTheWatcherDetaches)
{
    FakeRun app = launchFake({u"exit"_s, u"0"_s});
    ASSERT_TRUE(awaitExit(*app.process));
    m_session.attachFlutter(std::move(app.process), u"macOS"_s, sink());
    m_session.noteLog(u"http://127.0.0.1:50123/AbC=/"_s);
    // The process is already gone, but the event loop has not run since the attach, so the exit is
    // not yet handled and the known address keeps the session live.
    EXPECT_TRUE(m_session.isLive());

    ASSERT_TRUE(waitUntil([&] { return m_session.kind() == Kind::None; }));
    EXPECT_FALSE(m_session.isLive());
    EXPECT_EQ(m_log, QStringList{u"[qel] Live session ended (process exited)"_s});
}

TEST_F(LiveRunSessionTest, ReplacedServerKeepsRunningAndItsLaterExitChangesNothing)
{
    FakeRun server = startFake({u"hang"_s});
    // Becomes null when the process object is deleted, so the test can follow the server after the
    // session has taken it and let it go.
    const QPointer<ChildProcess> serverProcess = server.process.get();
    m_session.attachWeb(std::move(server.process), u"http://localhost:3000"_s, sink());
    m_session.attachFlutter(startFake({u"hang"_s}).process, u"iPhone 15"_s, sink());
    ASSERT_TRUE(serverProcess && serverProcess->isRunning());

    // Made after both attaches, so it counts only what the old server's exit might cause.
    const QSignalSpy changes(&m_session, &LiveRunSession::changed);
    serverProcess->signalGroup(SIGTERM);
    // Null means that the exit has been handled and the object freed, so a wrong reaction by the
    // session would show in the checks below.
    ASSERT_TRUE(waitUntil([&] { return serverProcess.isNull(); }));
    EXPECT_EQ(m_session.kind(), Kind::Flutter);
    EXPECT_TRUE(m_log.isEmpty());
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(LiveRunSessionTest, DetachWithoutKillLeavesTheAppRunningAndStillRead)
{
    QTemporaryDir folder;
    const QString release = folder.filePath(u"release"_s);
    FakeRun app = startFake({u"split-hint"_s, release});
    const std::shared_ptr<QStringList> lines = app.lines;
    const QPointer<ChildProcess> process = app.process.get();
    m_session.attachFlutter(std::move(app.process), u"iPhone 15"_s, sink());
    m_session.noteLog(u"http://127.0.0.1:50123/AbC=/"_s);

    // False lets go of the app without ending it: the session's fields are cleared at once and the
    // process runs on.
    m_session.detach(false);
    EXPECT_EQ(m_session.kind(), Kind::None);
    EXPECT_EQ(m_session.vmServiceURL(), std::nullopt);
    EXPECT_EQ(m_session.lastAction(), u"Attached"_s);
    ASSERT_TRUE(process && process->isRunning());

    // Creating this file is what lets the fake app go on to its last line and exit.
    QFile(release).open(QIODevice::WriteOnly);
    // The line arrives after the detach, so the output is still being read. The process object is
    // then freed on exit, with no "session ended" line, since the session had already let go.
    EXPECT_TRUE(waitUntil([&] { return lines->contains(u"leaving"_s); }));
    EXPECT_TRUE(waitUntil([&] { return process.isNull(); }));
    EXPECT_TRUE(m_log.isEmpty());
}

TEST_F(LiveRunSessionTest, DetachWithKillEndsTheWholeGroupEvenAMemberThatIgnoresTerminate)
{
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(u"server.pid"_s);
    FakeRun npm = startFake({u"stubborn-grandchild"_s, pidFile});
    // The pid of the fake's own child, which ignores the terminate signal. Ending the leader alone
    // would leave it running.
    const qint64 server = pidInFile(pidFile);
    const qint64 leader = npm.process->processId();
    ASSERT_TRUE(isProcessAlive(server));
    // Set before the detach, so that the forced kill after the ignored terminate comes in 300 ms
    // and the test stays short.
    m_session.setKillGrace(300ms);
    m_session.attachWeb(std::move(npm.process), u"http://localhost:3000"_s, sink());

    // The session is cleared by the time this returns, while the group may take the whole grace to
    // end; hence the waits for both pids below.
    m_session.detach(true);
    EXPECT_EQ(m_session.kind(), Kind::None);
    EXPECT_EQ(m_session.lastAction(), u"Attached"_s);
    EXPECT_TRUE(waitForExit(leader));
    EXPECT_TRUE(waitForExit(server));
    EXPECT_TRUE(m_log.isEmpty());
}

} // namespace
