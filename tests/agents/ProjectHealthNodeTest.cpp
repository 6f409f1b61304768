#include "HealthTestSupport.h"

#include "common/ChildProcess.h"
#include "common/ToolPaths.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// A Node server of the kind a project runs: its root answers, its API route fails.
const QByteArray kServer = R"(const http = require('http');
const server = http.createServer((request, response) => {
  if (request.url === '/api/orders') {
    response.writeHead(500, {'Content-Type': 'text/plain'});
    response.end('Internal error: orders table missing\n' + 'x'.repeat(500));
    return;
  }
  response.writeHead(404);
  response.end();
});
server.listen(0, '127.0.0.1', () => console.log('port ' + server.address().port));
)";

} // namespace

TEST_F(HealthRun, ARealNodeServerAnsweringFiveHundredIsAnIssue)
{
    const std::optional<QString> node = ToolPaths::find(Tool::Node);
    if (!node)
        GTEST_SKIP() << "needs node";
    putFile(project.path(), u"server.js"_s, kServer);
    route(u"app/api/orders/route.ts"_s);

    QObject context;
    QStringList output;
    const ChildProcessPtr server = ChildProcess::create();
    QObject::connect(server.get(), &ChildProcess::lineRead, &context,
                     [&output](const QString &line) { output.append(line); });
    QProcessEnvironment environment;
    environment.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
    ASSERT_TRUE(awaitTask(server->start({.program = *node,
                                         .arguments = {project.path() + u"/server.js"_s},
                                         .workingDirectory = project.path(),
                                         .environment = environment})));
    ASSERT_TRUE(waitUntil([&] { return !output.isEmpty(); }));
    ASSERT_TRUE(output.first().startsWith(u"port "_s)) << output.first().toStdString();
    ports = {quint16(output.first().mid(5).toUInt())};

    const auto report = run(project.path());
    EXPECT_EQ(report.issues, QStringList{u"API api/orders returned 500"_s});
    EXPECT_TRUE(report.lines.contains(u"[health] · api/orders → HTTP 500 (Internal error: orders table missing "_s
                                      + QString(120 - 37, u'x') + u')'))
        << report.lines.join(u'\n').toStdString();
}
