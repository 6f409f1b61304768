#include "HealthTestSupport.h"

#include "agents/ProjectHealthProbes.h"
#include "support/TestCases.h"

#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const QString kNotRunning = u"[health] Local server not running — start Run (Next.js) to probe APIs live"_s;

struct DiscoveryCase {
    const char *name;
    QString file;
    QStringList routes;
};

void PrintTo(const DiscoveryCase &c, std::ostream *out)
{
    *out << c.name;
}

class RouteDiscovery : public ::testing::TestWithParam<DiscoveryCase>
{
};

} // namespace

TEST_P(RouteDiscovery, TakesRouteFilesAndModules)
{
    QTemporaryDir project;
    putFile(project.path(), GetParam().file);
    EXPECT_EQ(ProjectHealthProbes::discoverApiRoutes(project.path()), GetParam().routes);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RouteDiscovery,
    ::testing::Values(DiscoveryCase{"AppRoute", u"app/api/users/route.ts"_s, {u"api/users"_s}},
                      DiscoveryCase{"SrcAppRoute", u"src/app/api/health/route.js"_s, {u"api/health"_s}},
                      DiscoveryCase{"DynamicSegment", u"app/api/users/[id]/route.ts"_s, {}},
                      DiscoveryCase{"RouteAtTheTop", u"app/api/route.ts"_s, {}},
                      DiscoveryCase{"PagesModule", u"pages/api/hello.ts"_s, {u"api/hello"_s}},
                      DiscoveryCase{"PagesIndex", u"pages/api/users/index.js"_s, {u"api/users/index"_s}},
                      DiscoveryCase{"SharedModule", u"app/api/lib/db.ts"_s, {u"api/lib/db"_s}},
                      DiscoveryCase{"TypeFile", u"app/api/types.d.ts"_s, {u"api/types.d"_s}},
                      DiscoveryCase{"ComponentFile", u"app/api/view.tsx"_s, {}},
                      DiscoveryCase{"HiddenFolder", u"app/api/.hidden/route.ts"_s, {u"api/.hidden"_s}}),
    CaseName());

TEST(RouteDiscoveryOrder, HealthStatusAndPingComeFirstAndDuplicatesStay)
{
    QTemporaryDir project;
    for (const QString &file : {u"app/api/accounts/route.ts"_s, u"app/api/status/route.ts"_s,
                                u"src/app/api/status/route.ts"_s, u"pages/api/ping.js"_s, u"pages/api/b.js"_s})
        putFile(project.path(), file);
    EXPECT_EQ(ProjectHealthProbes::discoverApiRoutes(project.path()),
              (QStringList{u"api/ping"_s, u"api/status"_s, u"api/status"_s, u"api/accounts"_s, u"api/b"_s}));
}

TEST(RouteDiscoveryOrder, LinkedFoldersAreNotFollowed)
{
    QTemporaryDir project;
    QTemporaryDir outside;
    putFile(outside.path(), u"secret/route.ts"_s);
    putFolder(project.path(), u"app/api"_s);
    putLink(outside.path() + u"/secret"_s, project.path(), u"app/api/secret"_s);
    putLink(outside.path(), project.path(), u"pages"_s);
    EXPECT_TRUE(ProjectHealthProbes::discoverApiRoutes(project.path()).isEmpty());
}

TEST(RouteAddresses, KeepEveryCharacterInThePath)
{
    const QUrl url = ProjectHealthProbes::routeUrl(QUrl(u"http://127.0.0.1:3000/app/"_s), u"api/a?b#c d"_s);
    EXPECT_EQ(url.host(), u"127.0.0.1"_s);
    EXPECT_EQ(url.path(), u"/app/api/a?b#c d"_s);
    EXPECT_FALSE(url.hasQuery());
    EXPECT_FALSE(url.hasFragment());
}

TEST(ProbeTargets, OnlyLoopbackAddressesAreProbed)
{
    EXPECT_TRUE(ProjectHealthProbes::isLoopback(QUrl(u"http://127.0.0.1:3000"_s)));
    EXPECT_TRUE(ProjectHealthProbes::isLoopback(QUrl(u"https://localhost:3000/x"_s)));
    EXPECT_TRUE(ProjectHealthProbes::isLoopback(QUrl(u"http://[::1]:3000"_s)));
    EXPECT_FALSE(ProjectHealthProbes::isLoopback(QUrl(u"http://192.168.1.4:3000"_s)));
    EXPECT_FALSE(ProjectHealthProbes::isLoopback(QUrl(u"http://example.com"_s)));
    EXPECT_FALSE(ProjectHealthProbes::isLoopback(QUrl(u"file:///etc/passwd"_s)));
    EXPECT_FALSE(ProjectHealthProbes::isLoopback(QUrl(u"ftp://127.0.0.1/"_s)));
}

TEST_F(HealthRun, NoServerAnsweringIsNoIssue)
{
    RefusingAddress refusing;
    ports = {quint16(QUrl(refusing.baseUrl()).port())};
    preview = refusing.baseUrl();
    route(u"app/api/users/route.ts"_s);

    const auto report = run(project.path());
    EXPECT_TRUE(report.ok);
    EXPECT_TRUE(report.lines.contains(kNotRunning));
    EXPECT_TRUE(logged.contains(kNotRunning));
}

TEST_F(HealthRun, EachRouteOutcomeIsReported)
{
    RouteServer server;
    ports = {server.port()};
    route(u"app/api/health/route.ts"_s);
    route(u"app/api/users/route.ts"_s);
    route(u"app/api/boom/route.ts"_s);
    route(u"app/api/closed/route.ts"_s);
    route(u"app/api/early/route.ts"_s);
    route(u"app/api/gone/route.ts"_s);
    server.answer(u"/"_s, 404);
    server.answer(u"/api/health"_s, 200, "ok");
    server.answer(u"/api/users"_s, 401);
    // 119 ASCII bytes and a two-byte character cut after its first byte.
    server.answer(u"/api/boom"_s, 500, QByteArray(119, 'x') + "é and more");
    server.answer(u"/api/early"_s, 101);
    server.answers.insert(u"/api/closed"_s, [](standin::HttpExchange *exchange) { exchange->abortStream(); });

    const auto report = run(project.path());
    EXPECT_FALSE(report.ok);
    const QStringList expectedLines{u"[health] ✓ Local server responding at "_s + server.base(),
                                    u"[health] Probing 6 API route(s)…"_s,
                                    u"[health] ✓ api/gone → HTTP 404"_s,
                                    u"[health] ✓ api/health → HTTP 200"_s,
                                    u"[health] · api/boom → HTTP 500 ()"_s,
                                    u"[health] ✗ api/closed unreachable"_s,
                                    u"[health] ✓ api/users → HTTP 401"_s,
                                    u"[health] · api/early → HTTP 101 ()"_s};
    for (const QString &line : expectedLines)
        EXPECT_TRUE(report.lines.contains(line) && logged.contains(line)) << line.toStdString();
    EXPECT_EQ(report.issues, (QStringList{u"API api/boom returned 500"_s, u"API api/closed unreachable"_s}));
    EXPECT_EQ(report.lines.last(), u"[health] 2 health issue(s) — agents should fix or guide"_s);
    EXPECT_EQ(server.userAgents.first(), u"QEL-HealthAgent/1"_s);
}

TEST_F(HealthRun, AnErrorBodyShowsItsFirstBytesWithoutAddresses)
{
    RouteServer server;
    ports = {server.port()};
    route(u"app/api/db/route.ts"_s);
    server.answer(u"/"_s, 200);
    server.answer(u"/api/db"_s, 503, "Can't reach\npostgresql://admin:hunter2@db.internal:5432/app now");

    const auto report = run(project.path());
    EXPECT_TRUE(report.lines.contains(u"[health] · api/db → HTTP 503 (Can't reach <address hidden> now)"_s))
        << report.lines.join(u'\n').toStdString();
    for (const QString &text : report.lines + report.issues + logged)
        EXPECT_FALSE(text.contains(u"hunter2"_s)) << text.toStdString();
}

TEST_F(HealthRun, ABodyIsReadOnlyToItsFirstBytes)
{
    RouteServer server;
    ports = {server.port()};
    route(u"app/api/stream/route.ts"_s);
    server.answer(u"/"_s, 200);
    // The body never ends: the probe must not wait for it.
    QList<QPointer<standin::HttpExchange>> held;
    server.answers.insert(u"/api/stream"_s, [&held](standin::HttpExchange *exchange) {
        held.append(exchange);
        exchange->beginStream(500, "text/plain");
        exchange->writeChunk(QByteArray(200, 'y'));
    });
    ProjectHealthAgent::Settings patient = settings();

    const auto report = awaitTask(ProjectHealthAgent::run({}, project.path(), {},
                                                          [&] {
                                                              patient.routeTimeout = std::chrono::minutes(5);
                                                              return patient;
                                                          }()),
                                  std::chrono::seconds(20));
    EXPECT_TRUE(report.lines.contains(u"[health] · api/stream → HTTP 500 ("_s + QString(120, u'y') + u')'));
}

TEST_F(HealthRun, TwelveRoutesProbeTheFirstEightSorted)
{
    RouteServer server;
    ports = {server.port()};
    server.answer(u"/"_s, 200);
    for (int i = 0; i < 12; ++i)
        route(u"pages/api/r%1.ts"_s.arg(i, 2, 10, QChar(u'0')));
    route(u"pages/api/status.ts"_s);

    const auto report = run(project.path());
    EXPECT_TRUE(report.lines.contains(u"[health] Probing 8 API route(s)…"_s));
    EXPECT_EQ(server.paths, (QStringList{u"/"_s, u"/api/status"_s, u"/api/r00"_s, u"/api/r01"_s, u"/api/r02"_s,
                                         u"/api/r03"_s, u"/api/r04"_s, u"/api/r05"_s, u"/api/r06"_s}));
}

TEST_F(HealthRun, AStopBetweenRoutesLeavesTheRestOut)
{
    RouteServer server;
    ports = {server.port()};
    server.answer(u"/"_s, 200);
    for (const QString &name : {u"a"_s, u"b"_s, u"c"_s})
        route(u"pages/api/"_s + name + u".ts"_s);
    server.onRequest = [this](const QString &path) {
        if (path == "/api/b"_L1)
            gate.requestCancel();
    };

    const auto report = run(project.path());
    EXPECT_EQ(server.paths, (QStringList{u"/"_s, u"/api/a"_s, u"/api/b"_s}));
    EXPECT_TRUE(report.ok);
    EXPECT_EQ(report.lines.last(), u"[health] ✓ DB config + API probes look healthy"_s);
}

TEST_F(HealthRun, AStopDuringTheServerSearchEndsIt)
{
    RouteServer first;
    RouteServer second;
    ports = {first.port(), second.port()};
    first.answers.insert(u"/"_s, [this](standin::HttpExchange *exchange) {
        gate.requestCancel();
        exchange->respond({500, "text/plain", "down"});
    });
    route(u"pages/api/a.ts"_s);

    const auto report = run(project.path());
    EXPECT_TRUE(report.lines.contains(kNotRunning));
    EXPECT_TRUE(second.paths.isEmpty());
}

TEST_F(HealthRun, AServerThatAnswersWithAnErrorPageIsRunning)
{
    RouteServer server;
    ports = {server.port()};
    server.answer(u"/"_s, 500, "Internal Server Error");
    route(u"app/api/users/route.ts"_s);
    server.answer(u"/api/users"_s, 200);

    const auto report = run(project.path());
    EXPECT_FALSE(report.lines.contains(kNotRunning));
    EXPECT_TRUE(report.lines.contains(u"[health] ✓ Local server responding at "_s + server.base()));
    EXPECT_TRUE(report.lines.contains(u"[health] ✓ api/users → HTTP 200"_s));
}

// The live run's server answers its first request only once it has built the page.
TEST_F(HealthRun, TheLiveServerIsGivenTimeToAnswerItsFirstRequest)
{
    RouteServer server;
    QList<QPointer<standin::HttpExchange>> building;
    server.answers.insert(u"/"_s, [&building](standin::HttpExchange *exchange) {
        building.append(exchange);
        QTimer::singleShot(std::chrono::milliseconds(600), exchange, [exchange] {
            exchange->respond({200, "text/html", "ok"});
        });
    });
    preview = server.base();
    liveServerStartLimit = std::chrono::seconds(10);
    route(u"app/api/users/route.ts"_s);
    server.answer(u"/api/users"_s, 200);
    ProjectHealthAgent::Settings quick = settings();
    quick.serverTimeout = std::chrono::milliseconds(200);

    const auto report = awaitTask(ProjectHealthAgent::run({}, project.path(), {}, quick));
    EXPECT_FALSE(report.lines.contains(kNotRunning)) << report.lines.join(u'\n').toStdString();
    EXPECT_TRUE(report.lines.contains(u"[health] ✓ Local server responding at "_s + server.base()));
    EXPECT_TRUE(report.lines.contains(u"[health] ✓ api/users → HTTP 200"_s));
}

// It refuses connections until it listens.
TEST_F(HealthRun, TheLiveServerIsAskedAgainUntilItListens)
{
    std::optional<RefusingAddress> refusing(std::in_place);
    const quint16 port = quint16(QUrl(refusing->baseUrl()).port());
    preview = refusing->baseUrl();
    liveServerStartLimit = std::chrono::seconds(10);
    std::optional<standin::HttpServer> late;
    const QObject context;
    QTimer::singleShot(std::chrono::milliseconds(400), &context, [&] {
        refusing.reset();
        late.emplace([](const standin::HttpRequest &, standin::HttpExchange *exchange) {
            exchange->respond({404, "text/plain", "not here"});
        });
        EXPECT_TRUE(late->listen(port));
    });

    const auto report = run(project.path());
    EXPECT_TRUE(report.lines.contains(u"[health] ✓ Local server responding at "_s + *preview))
        << report.lines.join(u'\n').toStdString();
}

TEST_F(HealthRun, APreviewThatNeverAnswersIsLeftForThePorts)
{
    RefusingAddress refusing;
    RouteServer server;
    preview = refusing.baseUrl();
    ports = {server.port()};
    server.answer(u"/"_s, 200);

    const auto report = run(project.path());
    EXPECT_TRUE(report.lines.contains(u"[health] ✓ Local server responding at "_s + server.base()));
}

TEST_F(HealthRun, APreviewOnAnotherHostIsNeverProbed)
{
    RouteServer server;
    ports = {server.port()};
    server.answer(u"/"_s, 200);
    preview = u"http://example.invalid:%1/"_s.arg(server.port());

    const auto report = run(project.path());
    EXPECT_TRUE(report.lines.contains(u"[health] ✓ Local server responding at "_s + server.base()));
}

TEST_F(HealthRun, ALoopbackPreviewIsTriedFirst)
{
    RouteServer previewServer;
    RouteServer portServer;
    ports = {portServer.port()};
    previewServer.answer(u"/preview"_s, 404);
    preview = previewServer.base() + u"/preview"_s;
    route(u"app/api/users/route.ts"_s);
    previewServer.answer(u"/preview/api/users"_s, 200);

    const auto report = run(project.path());
    EXPECT_TRUE(report.lines.contains(u"[health] ✓ Local server responding at "_s + *preview));
    EXPECT_TRUE(report.lines.contains(u"[health] ✓ api/users → HTTP 200"_s));
    EXPECT_TRUE(portServer.paths.isEmpty());
}

TEST_F(HealthRun, ARedirectToAnotherOriginIsNotFollowed)
{
    RouteServer server;
    RouteServer elsewhere;
    ports = {server.port()};
    server.answer(u"/"_s, 200);
    route(u"app/api/go/route.ts"_s);
    route(u"app/api/same/route.ts"_s);
    const QByteArray away = u"http://localhost:%1/stolen"_s.arg(elsewhere.port()).toUtf8();
    server.answer(u"/api/go"_s, 302, {}, {{"Location", away}});
    server.answer(u"/api/same"_s, 307, {}, {{"Location", "/api/target"}});
    server.answer(u"/api/target"_s, 500, "moved");

    const auto report = run(project.path());
    EXPECT_TRUE(elsewhere.paths.isEmpty());
    EXPECT_TRUE(server.paths.contains(u"/api/target"_s));
    EXPECT_TRUE(report.lines.contains(u"[health] · api/same → HTTP 500 (moved)"_s))
        << report.lines.join(u'\n').toStdString();
}

TEST_F(HealthRun, AHostileRouteNameStaysInThePath)
{
    RouteServer server;
    ports = {server.port()};
    server.answer(u"/"_s, 200);
    route(u"app/api/a?x=1#f/route.ts"_s);

    run(project.path());
    EXPECT_EQ(server.paths, (QStringList{u"/"_s, u"/api/a%3Fx=1%23f"_s}));
}
