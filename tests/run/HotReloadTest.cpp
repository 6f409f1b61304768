/*
 * Drives hot reload and hot restart through a live session by both routes: a key written to the
 * app's standard input, or a JSON-RPC call over a WebSocket to the address found in the app's log.
 * A loopback server plays the far end of the second route and records what reaches it. A command
 * returns before a call's outcome is known, so the tests run the event loop with waitUntil until
 * the last action, the log or the server's records change. The address has to be noted after the
 * attach, which starts with none. The table at the end checks how a logged address becomes a
 * WebSocket one.
 */
#include "workspace/run/DartVmService.h"
#include "workspace/run/LiveRunSession.h"

#include "run/LiveRunFixture.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// A Dart VM Service on a loopback port that answers the first request as told.
class FakeVmService final
{
public:
    // Silence still records the request but sends nothing, so only the caller's time limit can end
    // the call.
    enum class Answer { Result, Error, Silence };

    explicit FakeVmService(Answer answer) : m_answer(answer)
    {
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor. No port is given, so the system picks a free one, which address()
        // reads back.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QWebSocketServer::newConnection, &m_server, [this] { accept(); });
    }

    QString address() const { return u"http://127.0.0.1:%1/AbC=/"_s.arg(m_server.serverPort()); }

    int connections = 0;
    QString path;
    QList<QJsonObject> requests;
    // Empty until the client's socket has disconnected, so a test can wait on it as the sign that
    // a call is over.
    std::optional<QWebSocketProtocol::CloseCode> closeCode;

private:
    void accept()
    {
        QWebSocket *const socket = m_server.nextPendingConnection();
        socket->setParent(&m_server);
        ++connections;
        path = socket->requestUrl().path();
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket](const QString &message) {
            requests.append(QJsonDocument::fromJson(message.toUtf8()).object());
            // Both replies carry the fixed id qel-1, the one DartVmAnswerTest expects in the
            // request, so they fit only a client's first call.
            if (m_answer == Answer::Result)
                socket->sendTextMessage(uR"({"jsonrpc":"2.0","id":"qel-1","result":{"type":"Success"}})"_s);
            else if (m_answer == Answer::Error)
                socket->sendTextMessage(
                    uR"({"jsonrpc":"2.0","id":"qel-1","error":{"code":-32601,"message":"Method not found"}})"_s);
        });
        QObject::connect(socket, &QWebSocket::disconnected, socket,
                         [this, socket] { closeCode = socket->closeCode(); });
    }

    Answer m_answer;
    // As the last member it is destroyed first, together with the sockets parented to it, while
    // the fields that their handlers write to still exist.
    QWebSocketServer m_server{u"fake VM service"_s, QWebSocketServer::NonSecureMode};
};

class HotReloadTest : public LiveRunFixture
{
protected:
    // A Flutter app whose standard input takes no keys, so commands go to the Dart VM Service.
    void attachAppWithoutInput(const QString &vmServiceURL)
    {
        m_session.attachFlutter(startFake({u"hang"_s}).process, u"iPhone 15"_s, sink());
        m_session.noteLog(u"A Dart VM Service is available at: "_s + vmServiceURL);
        // Leaves the log to the command under test, whose lines are then compared by position and
        // count.
        m_log.clear();
    }
};

TEST_F(HotReloadTest, WebRunTakesNoHotReload)
{
    m_session.attachWeb(startFake({u"hang"_s}).process, u"http://localhost:3000"_s, sink());
    // False means the command was not taken up at all: neither the last action nor the log
    // changes.
    EXPECT_FALSE(m_session.hotReload());
    EXPECT_FALSE(m_session.hotRestart());
    EXPECT_EQ(m_session.lastAction(), u"Attached"_s);
    EXPECT_TRUE(m_log.isEmpty());
}

TEST_F(HotReloadTest, KeyGoesToTheAppsInputAndNoConnectionOpens)
{
    // This server would answer with success, so zero connections at the end show that the input is
    // preferred even when an address is known.
    FakeVmService vm(FakeVmService::Answer::Result);
    FakeRun app = launchFake({u"echo-input"_s}, QDir::tempPath(), true);
    // Taken before the process is moved into the session; the shared list goes on filling from the
    // app's output.
    const std::shared_ptr<QStringList> lines = app.lines;
    m_session.attachFlutter(std::move(app.process), u"iPhone 15"_s, sink());
    m_session.noteLog(vm.address());

    EXPECT_TRUE(m_session.hotRestart());
    EXPECT_EQ(m_session.lastAction(), u"Hot restart sent"_s);
    EXPECT_EQ(m_log, QStringList{u"[qel] Hot restart (R)"_s});
    // The echo comes from the child itself, which proves that the key arrived and was not merely
    // reported as sent.
    EXPECT_TRUE(waitUntil([&] { return lines->contains(u"got R"_s); }));
    EXPECT_EQ(vm.connections, 0);
}

TEST_F(HotReloadTest, KeyForAnAppThatHasExitedIsReportedNotFatal)
{
    FakeRun app = launchFake({u"exit"_s, u"0"_s}, QDir::tempPath(), true);
    // Waiting for the exit first makes the write fail each time instead of racing with the app's
    // end.
    ASSERT_TRUE(awaitExit(*app.process));
    m_session.attachFlutter(std::move(app.process), u"iPhone 15"_s, sink());

    EXPECT_TRUE(m_session.hotReload());
    EXPECT_EQ(m_session.lastAction(), u"Hot reload…"_s);
    // Both lines are there as soon as the command returns. The failed write then leads on to the
    // Dart VM route, which has no address here and fails later, from the event loop.
    ASSERT_EQ(m_log.size(), 2);
    EXPECT_EQ(m_log.at(0), u"[qel] Hot reload (r)"_s);
    EXPECT_TRUE(m_log.at(1).startsWith(u"[qel] stdin write failed: "_s)) << m_log.at(1).toStdString();
    EXPECT_TRUE(waitUntil([&] { return m_session.lastAction() == u"Hot reload failed — no Dart VM URL"_s; }));
}

TEST_F(HotReloadTest, WithoutInputOrDartVmAddressTheCommandFailsAfterReturning)
{
    m_session.attachFlutter(startFake({u"hang"_s}).process, u"iPhone 15"_s, sink());

    // True only says that the command was accepted; the failure follows once the event loop runs.
    // The log then holds the command at 0 and the reason at 1.
    EXPECT_TRUE(m_session.hotReload());
    EXPECT_EQ(m_session.lastAction(), u"Hot reload…"_s);
    ASSERT_TRUE(waitUntil([&] { return m_log.size() == 2; }));
    EXPECT_EQ(m_session.lastAction(), u"Hot reload failed — no Dart VM URL"_s);
    EXPECT_EQ(m_log.at(1), u"[qel] Hot reload failed — Dart VM Service URL not found in logs yet"_s);
}

struct VmAnswerCase {
    const char *name;
    FakeVmService::Answer answer;
    QString lastAction;
    QString logLine;
};

class DartVmAnswerTest : public HotReloadTest, public ::testing::WithParamInterface<VmAnswerCase>
{
};

TEST_P(DartVmAnswerTest, OnlyAResultCountsAndTheSocketIsClosedGoingAway)
{
    FakeVmService vm(GetParam().answer);
    attachAppWithoutInput(vm.address());
    // Only silence is waited out: an answer has all the time a loaded machine needs.
    m_session.setVmCallLimit(GetParam().answer == FakeVmService::Answer::Silence ? 500ms : 10s);

    EXPECT_TRUE(m_session.hotReload());
    EXPECT_EQ(m_session.lastAction(), u"Hot reload…"_s);
    // The session's outcome and the server's notice of the close are separate events, so both are
    // awaited before either is checked.
    ASSERT_TRUE(waitUntil([&] { return m_session.lastAction() != u"Hot reload…"_s && vm.closeCode; }));

    EXPECT_EQ(m_session.lastAction(), GetParam().lastAction);
    EXPECT_EQ(m_log, (QStringList{u"[qel] Hot reload (r)"_s, GetParam().logLine}));
    EXPECT_EQ(vm.path, u"/AbC=/"_s);
    ASSERT_EQ(vm.requests.size(), 1);
    // The whole object is compared, so an extra or missing field fails too; params has to be
    // present even though it is empty.
    EXPECT_EQ(vm.requests.first(), (QJsonObject{{"jsonrpc"_L1, u"2.0"_s},
                                                {"id"_L1, u"qel-1"_s},
                                                {"method"_L1, u"_flutter.hotReload"_s},
                                                {"params"_L1, QJsonObject()}}));
    // Expected for all three answers, the timeout included; an ordinary normal closure would fail
    // here.
    EXPECT_EQ(vm.closeCode, QWebSocketProtocol::CloseCodeGoingAway);
}

// For an error reply the log shows its message, "Method not found", but not its code, while the
// last action stays short. A timeout has no message from the server, so the session supplies its
// own words.
INSTANTIATE_TEST_SUITE_P(
    Answers, DartVmAnswerTest,
    ::testing::Values(VmAnswerCase{"Result", FakeVmService::Answer::Result, u"Hot reload ✓"_s,
                                   u"[qel] Hot reload via Dart VM ✓"_s},
                      VmAnswerCase{"Error", FakeVmService::Answer::Error, u"Hot reload failed"_s,
                                   u"[qel] Hot reload via VM failed: Method not found — try saving again or re-Run"_s},
                      VmAnswerCase{"Silence", FakeVmService::Answer::Silence, u"Hot reload failed"_s,
                                   u"[qel] Hot reload via VM failed: the Dart VM did not answer in time — try saving "
                                   u"again or re-Run"_s}),
    CaseName());

TEST_F(HotReloadTest, RefusedConnectionFailsWithTheReason)
{
    const RefusingAddress nobody;
    attachAppWithoutInput(nobody.baseUrl() + u"/AbC=/"_s);

    EXPECT_TRUE(m_session.hotRestart());
    ASSERT_TRUE(waitUntil([&] { return m_session.lastAction() == u"Hot restart failed"_s; }));
    ASSERT_EQ(m_log.size(), 2);
    EXPECT_TRUE(m_log.at(1).startsWith(u"[qel] Hot restart via VM failed: "_s)) << m_log.at(1).toStdString();
    EXPECT_TRUE(m_log.at(1).endsWith(u" — try saving again or re-Run"_s)) << m_log.at(1).toStdString();
    // The reason's wording is not fixed, so only its presence is checked: the line must be longer
    // than the same sentence with nothing between "failed:" and the dash.
    EXPECT_GT(m_log.at(1).size(), u"[qel] Hot restart via VM failed:  — try saving again or re-Run"_s.size());
}

TEST_F(HotReloadTest, OutcomeOfACallForAnEarlierAppIsDropped)
{
    FakeVmService vm(FakeVmService::Answer::Silence);
    attachAppWithoutInput(vm.address());
    m_session.setVmCallLimit(300ms);
    ASSERT_TRUE(m_session.hotReload());
    // The request has to reach the server before the next attach, or there would be no call in
    // flight whose outcome could be dropped.
    ASSERT_TRUE(waitUntil([&] { return vm.requests.size() == 1; }));

    QStringList laterLog;
    m_session.attachFlutter(startFake({u"hang"_s}).process, u"Pixel 8"_s,
                            [&laterLog](const QString &line) { laterLog.append(line); });
    // The close marks the end of the earlier call. After it the new app must still show its own
    // attach and have nothing in its log.
    ASSERT_TRUE(waitUntil([&] { return vm.closeCode.has_value(); }));
    EXPECT_EQ(m_session.lastAction(), u"Attached"_s);
    EXPECT_TRUE(laterLog.isEmpty());
}

struct WebSocketCase {
    const char *name;
    QString vmServiceURL;
    std::optional<QString> webSocket;
};

class WebSocketAddressTest : public ::testing::TestWithParam<WebSocketCase>
{
};

TEST_P(WebSocketAddressTest, KeepsHostPortAndTokenPath)
{
    const std::optional<QUrl> address = DartVmService::webSocketURL(GetParam().vmServiceURL);
    // Turns the address into text inside an optional, so that no address stays distinct from an
    // empty one.
    EXPECT_EQ(address ? std::optional(address->toString()) : std::nullopt, GetParam().webSocket);
}

// Only the scheme changes, http to ws and https to wss. Text without an address, the empty string
// included, gives no value.
INSTANTIATE_TEST_SUITE_P(
    Addresses, WebSocketAddressTest,
    ::testing::Values(WebSocketCase{"Http", u"http://127.0.0.1:50123/AbC=/"_s, u"ws://127.0.0.1:50123/AbC=/"_s},
                      WebSocketCase{"Https", u"https://127.0.0.1:50123/AbC=/"_s, u"wss://127.0.0.1:50123/AbC=/"_s},
                      WebSocketCase{"Localhost", u"http://localhost:8181/x_y-z=/"_s, u"ws://localhost:8181/x_y-z=/"_s},
                      WebSocketCase{"NoAddress", u"not an address"_s, std::nullopt},
                      WebSocketCase{"Empty", QString(), std::nullopt}),
    CaseName());

} // namespace
