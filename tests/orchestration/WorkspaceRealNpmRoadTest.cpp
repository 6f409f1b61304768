// The Next.js road with this machine's npm, kept off the network: a project without dependencies
// whose build script type-checks one page the way a Next.js build reports it.
#include "WorkspaceRoadsFixture.h"

#include "common/ToolPaths.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <pwd.h>
#include <unistd.h>

using namespace qel;
using namespace qel::test;
using standin::ScriptedReply;

namespace {

const QString kBuildScript = uR"(const fs = require('fs');
const page = fs.readFileSync('app/page.tsx', 'utf8');
if (page.includes('const count: number = "three"')) {
  console.log('Failed to compile.');
  console.log('./app/page.tsx:3:7');
  console.log("Type error: Type 'string' is not assignable to type 'number'.");
  process.exit(1);
}
console.log('✓ Compiled successfully');
)"_s;

const QList<standin::StoredFile> kTypedProject{
    {u"package.json"_s,
     uR"({"name": "shop", "version": "1.0.0", "private": true, "scripts": {"build": "node build.js"}})"_s},
    {u"build.js"_s, kBuildScript},
    {u"app/page.tsx"_s,
     u"export default function Home() {\n  return null;\n  const count: number = \"three\";\n}\n"_s}};

// A Next.js 14 app with the versions npm's cache is expected to hold; it is installed offline. Its
// dev script is `dev` with the port for "%1".
QList<standin::StoredFile> nextApp(quint16 port, QString dev = u"next dev -p %1"_s)
{
    const QString package = uR"({"name": "shop", "version": "1.0.0", "private": true,
 "scripts": {"dev": "%1", "build": "next build"},
 "dependencies": {"next": "14.2.35", "react": "18.3.1", "react-dom": "18.3.1"},
 "devDependencies": {"typescript": "5.9.3", "@types/react": "18.3.32", "@types/node": "20.19.43"}})"_s;
    return {{u"package.json"_s, package.arg(dev.arg(port).replace(u"\""_s, u"\\\""_s))},
            {u"tsconfig.json"_s,
             uR"({"compilerOptions": {"lib": ["dom", "esnext"], "allowJs": true, "skipLibCheck": true, "strict": false,
 "noEmit": true, "incremental": true, "module": "esnext", "esModuleInterop": true, "moduleResolution": "node",
 "resolveJsonModule": true, "isolatedModules": true, "jsx": "preserve", "plugins": [{"name": "next"}]},
 "include": ["next-env.d.ts", "**/*.ts", "**/*.tsx"], "exclude": ["node_modules"]})"_s},
            {u"app/layout.tsx"_s, u"export default function RootLayout({ children }: { children: React.ReactNode }) {\n"
                                  "  return <html lang=\"en\"><body>{children}</body></html>;\n}\n"_s},
            {u"app/page.tsx"_s, u"export default function Home() {\n  return <main>shop</main>;\n}\n"_s}};
}

// npm's cache of this computer's user: the tests run under a HOME of their own, whose cache is empty.
std::optional<QString> userNpmCache()
{
    const passwd *user = ::getpwuid(::getuid());
    const QString cache = user ? QString::fromLocal8Bit(user->pw_dir) + u"/.npm"_s : QString();
    return !cache.isEmpty() && QFileInfo(cache).isDir() ? std::optional(cache) : std::nullopt;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The status the server answers a page with; 0 when it does not answer in time.
// The local addresses of the sockets listening on the port, as /proc/net writes them
// ("0100007F" is 127.0.0.1, "00000000" every IPv4 address).
QStringList listenersOn(quint16 port)
{
    QStringList addresses;
    for (const QString &table : {u"/proc/net/tcp"_s, u"/proc/net/tcp6"_s}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> rows = file.readAll().split('\n');
        for (const QByteArray &row : rows.mid(1)) {
            const QList<QByteArray> fields = row.simplified().split(' ');
            const QList<QByteArray> local = fields.value(1).split(':');
            if (fields.size() > 3 && fields.at(3) == "0A" && local.size() == 2
                && local.at(1).toUInt(nullptr, 16) == port)
                addresses.append(QString::fromLatin1(local.at(0)));
        }
    }
    return addresses;
}

int statusOf(const QString &url)
{
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    // The first request of a page compiles it.
    request.setTransferTimeout(150'000);
    const std::unique_ptr<QNetworkReply> reply(network.get(request));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!finished.wait(160'000))
        return 0;
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

class WorkspaceRealNpmRoadTest : public WorkspaceRoadsTest
{
protected:
    // Next.js 14 installed into the project from npm's cache of this computer's user, offline;
    // what stood in the way when it could not be.
    static std::optional<std::string> installFromCache(const QString &root)
    {
        // The project is written to disk after it opens: npm would find no package.json before.
        if (!waitUntil([&root] { return QFileInfo::exists(root + u"/package.json"_s); }, 30s))
            return "the project was not on disk";
        QProcess install;
        install.setWorkingDirectory(root);
        install.setProcessChannelMode(QProcess::MergedChannels);
        if (const std::optional<QString> cache = userNpmCache()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"npm_config_cache"_s, *cache);
            install.setProcessEnvironment(environment);
        }
        QSignalSpy installed(&install, &QProcess::finished);
        install.start(*ToolPaths::find(Tool::Npm),
                      {u"install"_s, u"--offline"_s, u"--no-fund"_s, u"--no-audit"_s, u"--logs-max=0"_s});
        if (!installed.wait(300'000)) {
            install.kill();
            install.waitForFinished();
            return "npm install did not end";
        }
        if (install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0
            && QFileInfo::exists(root + u"/node_modules/next/package.json"_s))
            return std::nullopt;
        return "npm install --offline: " + install.readAll().right(600).toStdString();
    }

    // Opens the project, installs Next.js into it from npm's cache and runs it: why it could not
    // be installed, none once the run has ended.
    std::optional<std::string> openAndRun(const QList<standin::StoredFile> &project)
    {
        setCloudFiles(project);
        open(std::nullopt, u"run"_s);
        if (HasFatalFailure())
            return "the project did not open";
        if (const std::optional<std::string> why = installFromCache(workspace->files().localRoot()))
            return "Next.js 14 could not be installed from npm's cache: " + *why;
        setEnv("NEXT_TELEMETRY_DISABLED", "1");
        awaitTask(orchestrator().runBuild(), 120s);
        return std::nullopt;
    }

    void SetUp() override
    {
        WorkspaceRoadsTest::SetUp();
        ToolPaths::Testing::reset();
        if (!ToolPaths::find(Tool::Npm) || !ToolPaths::find(Tool::Node))
            GTEST_SKIP() << "needs node and npm";
        setEnv("npm_config_offline", "true");
        setEnv("npm_config_update_notifier", "false");
        setEnv("npm_config_fund", "false");
        setEnv("npm_config_audit", "false");
    }
};

TEST_F(WorkspaceRealNpmRoadTest, ATypeErrorIsRepairedAndTheBuildPasses)
{
    setCloudFiles(kTypedProject);
    // The repair's fix: the page without the wrong type.
    standIn().enqueue(
        kCompile,
        ScriptedReply::events(
            {event(
                 R"({"type":"file","file":{"path":"app/page.tsx","content":"export default function Home() {\n  return null;\n}\n"}})"),
             event(R"({"type":"done","explanation":"Removed the wrongly typed constant."})")}));
    open();
    say(u"build web"_s);

    EXPECT_TRUE(waitUntil([this] { return settled() && state().repairSettled(); }, 120s));
    const QStringList prompts = compilePrompts();
    ASSERT_FALSE(prompts.isEmpty()) << "no fix request";
    EXPECT_TRUE(firstCycleTarget().contains(kTypeError)) << firstCycleTarget().toStdString();
    EXPECT_EQ(session().status(), u"success"_s) << session().logs().join(u'\n').toStdString();
    EXPECT_TRUE(session().logs().contains(u"✓ Compiled successfully"_s));
    EXPECT_TRUE(chatSays(u"✓"_s));
    EXPECT_FALSE(anyRowFixing());
    EXPECT_TRUE(waitUntil([this] { return toolbar().deployEnabled; }));
}

// A real `next dev` serves the preview, to this computer only; a chat build must not take it down (a
// production build writes the same .next folder the server serves from).
TEST_F(WorkspaceRealNpmRoadTest, TheLivePreviewKeepsAnsweringThroughAChatBuild)
{
    const quint16 port = freePort();
    if (const std::optional<std::string> why = openAndRun(nextApp(port)))
        GTEST_SKIP() << *why;
    const QString root = workspace->files().localRoot();
    ASSERT_TRUE(LiveRunSession::shared().servesFolder(root)) << session().logs().join(u'\n').toStdString();
    const QString preview = u"http://localhost:%1/"_s.arg(port);
    ASSERT_EQ(statusOf(preview), 200);
    EXPECT_EQ(listenersOn(port), QStringList{u"0100007F"_s}) << "the server listens beyond this computer";

    say(u"build web"_s);

    EXPECT_TRUE(waitUntil([this] { return settled(); }, 120s));
    EXPECT_EQ(session().status(), u"success"_s) << session().logs().join(u'\n').toStdString();
    EXPECT_TRUE(LiveRunSession::shared().servesFolder(root));
    EXPECT_FALSE(QFile::exists(root + u"/.next/BUILD_ID"_s)) << "a production build ran";
    EXPECT_EQ(statusOf(preview), 200);
}

// The const broken = ; a new user appends to the page: the Run ends failed at the page's file and
// line while the server runs on, and the repair says it fixed the page only once it answers.
TEST_F(WorkspaceRealNpmRoadTest, APageThatDoesNotCompileFailsTheRunAndIsFixedOnceItAnswers)
{
    const quint16 port = freePort();
    QList<standin::StoredFile> project = nextApp(port);
    const QString page = u"export default function Home() {\n  return <main>shop</main>;\n}\n"_s;
    for (standin::StoredFile &file : project) {
        if (file.path == u"app/page.tsx"_s)
            file.content = page + u"const broken = ;\n"_s;
    }
    setCloudFiles(project);
    standIn().enqueue(
        kCompile,
        ScriptedReply::events({event(QJsonDocument(QJsonObject{{u"type"_s, u"file"_s},
                                                               {u"file"_s, QJsonObject{{u"path"_s, u"app/page.tsx"_s},
                                                                                       {u"content"_s, page}}}})
                                         .toJson(QJsonDocument::Compact)),
                               event(R"({"type":"done","explanation":"Removed the stray constant."})")}));
    open(std::nullopt, u"run"_s);
    if (HasFatalFailure())
        return;
    if (const std::optional<std::string> why = installFromCache(workspace->files().localRoot()))
        GTEST_SKIP() << "Next.js 14 could not be installed from npm's cache: " << *why;
    setEnv("NEXT_TELEMETRY_DISABLED", "1");

    awaitTask(orchestrator().runBuild(), 300s);
    ASSERT_TRUE(waitUntil([this] { return settled(); }, 300s));

    bool locatedIssue = false;
    for (const ChatLine &line : chat().lines())
        locatedIssue = locatedIssue || line.text.contains(u"app/page.tsx:4: Error: Expression expected"_s);
    EXPECT_TRUE(locatedIssue) << "the failure was not said at the page's file and line";
    EXPECT_EQ(session().status(), u"success"_s) << session().logs().join(u'\n').toStdString();
    EXPECT_TRUE(chatSays(u"✓ Next.js project clean"_s));
    EXPECT_EQ(statusOf(u"http://localhost:%1/"_s.arg(port)), 200);
}

struct RealScriptCase {
    const char *name;
    QString dev; // %1: the port
    bool loopbackOnly;
};

class RealNextServerHost : public WorkspaceRealNpmRoadTest, public ::testing::WithParamInterface<RealScriptCase>
{
};

// The real `next dev`, started by scripts of the shapes new users write, serves this computer only;
// a host the script sets itself is kept, and the Output says where the server can be reached.
TEST_P(RealNextServerHost, ListensOnThisComputerOnlyUnlessTheScriptSetsItsHost)
{
    const quint16 port = freePort();

    if (const std::optional<std::string> why = openAndRun(nextApp(port, GetParam().dev)))
        GTEST_SKIP() << *why;

    ASSERT_TRUE(LiveRunSession::shared().servesFolder(workspace->files().localRoot()))
        << session().logs().join(u'\n').toStdString();
    EXPECT_EQ(statusOf(u"http://localhost:%1/"_s.arg(port)), 200);
    const QStringList listeners = listenersOn(port);
    const bool saysBeyond = std::any_of(session().logs().cbegin(), session().logs().cend(), [](const QString &line) {
        return line.startsWith(u"[qel] The dev server listens beyond this computer, on "_s);
    });
    if (GetParam().loopbackOnly) {
        EXPECT_EQ(listeners, QStringList{u"0100007F"_s}) << "the server listens beyond this computer";
        EXPECT_FALSE(saysBeyond);
    } else {
        EXPECT_FALSE(listeners.isEmpty());
        EXPECT_FALSE(listeners.contains(u"0100007F"_s)) << "the script's own host was not kept";
        EXPECT_TRUE(saysBeyond) << session().logs().join(u'\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, RealNextServerHost,
    ::testing::Values(RealScriptCase{"a_chained_script", u"node -e \"\" && next dev -p %1"_s, true},
                      RealScriptCase{"a_comment", u"next dev -p %1 # the shop"_s, true},
                      RealScriptCase{"an_environment_variable", u"NODE_ENV=development next dev -p %1"_s, true},
                      RealScriptCase{"its_own_node_options_to_debug", u"NODE_OPTIONS='--inspect' next dev -p %1"_s,
                                     true},
                      RealScriptCase{"its_own_node_options_for_memory",
                                     u"NODE_OPTIONS=--max-old-space-size=4096 next dev -p %1"_s, true},
                      RealScriptCase{"a_host_word_echoed_first", u"echo HOST=x && next dev -p %1"_s, true},
                      RealScriptCase{"the_scripts_own_host", u"next dev -p %1 -H0.0.0.0"_s, false}),
    CaseName());

} // namespace
