#pragma once

#include "agents/AgentCancelGate.h"
#include "agents/ProjectHealthAgent.h"
#include "files/FilesTestSupport.h"
#include "standin/HttpServer.h"
#include "support/TestSupport.h"

#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace qel::test {

// A web server on the loopback interface that answers each path as the test says and records
// what it was asked.
class RouteServer
{
public:
    using Answer = std::function<void(standin::HttpExchange *)>;

    RouteServer()
        : m_server([this](const standin::HttpRequest &request, standin::HttpExchange *exchange) {
              paths.append(request.path);
              userAgents.append(QString::fromUtf8(request.header("User-Agent")));
              if (onRequest)
                  onRequest(request.path);
              const auto answer = answers.constFind(request.path);
              if (answer != answers.cend())
                  (*answer)(exchange);
              else
                  exchange->respond({404, "text/plain", "not here"});
          })
    {
        EXPECT_TRUE(m_server.listen(0));
    }

    quint16 port() const { return m_server.port(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    void answer(const QString &path, int status, const QByteArray &body = {}, standin::HeaderList headers = {})
    {
        answers.insert(path, [status, body, headers](standin::HttpExchange *exchange) {
            exchange->respond({status, "text/plain; charset=utf-8", body, headers});
        });
    }

    QMap<QString, Answer> answers;
    std::function<void(const QString &path)> onRequest;
    QStringList paths;
    QStringList userAgents;

private:
    standin::HttpServer m_server;
};

// A health run against servers of the test's own, with short limits and a stop switch of its own.
class HealthRun : public ::testing::Test
{
protected:
    ProjectHealthAgent::Settings settings()
    {
        ProjectHealthAgent::Settings result;
        result.previewUrl = [this] { return preview; };
        result.serverPorts = ports;
        result.serverTimeout = std::chrono::seconds(3);
        result.liveServerStartLimit = liveServerStartLimit;
        result.routeTimeout = std::chrono::seconds(5);
        result.stopSwitch = &gate;
        result.environment = environment;
        return result;
    }

    ProjectHealthAgent::Report run(const std::optional<QString> &nodeRoot, const QList<WorkspaceFileItem> &files = {})
    {
        return awaitTask(ProjectHealthAgent::run(
            files, nodeRoot, [this](const QString &line) { logged.append(line); }, settings()));
    }

    void route(const QString &relativePath) { putFile(project.path(), relativePath, "export {}\n"); }

    QTemporaryDir project;
    AgentCancelGate gate;
    std::optional<QString> preview;
    // A preview that never answers is given this long.
    std::chrono::milliseconds liveServerStartLimit{500};
    QList<quint16> ports;
    QProcessEnvironment environment;
    QStringList logged;
};

} // namespace qel::test
