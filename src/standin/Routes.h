#pragma once

#include <QJsonObject>

namespace qel::standin {

class HttpExchange;
class StandInService;
struct HttpRequest;
struct HttpResponse;
struct Workspace;

// Each area of the service registers its own routes.
void registerAccountRoutes(StandInService &service);
void registerAgentRoutes(StandInService &service);
void registerBuildRoutes(StandInService &service);
void registerCompileRoutes(StandInService &service);
void registerEnvironmentRoutes(StandInService &service);
void registerHostingRoutes(StandInService &service);
void registerProjectRoutes(StandInService &service);
void registerRepairRoutes(StandInService &service);
void registerWorkspaceRoutes(StandInService &service);

HttpResponse jsonResponse(int status, const QJsonObject &object);
// The request's body as a JSON object; empty when it is none.
QJsonObject jsonBody(const HttpRequest &request);
// The "projectId" of the request's query.
QString queriedProjectId(const HttpRequest &request);
// The workspace of the project a request names, when the bearer owns it; answers the failure
// itself otherwise.
Workspace *requireWorkspace(StandInService &service, const HttpRequest &request, HttpExchange *exchange,
                            const QString &projectId);

} // namespace qel::standin
