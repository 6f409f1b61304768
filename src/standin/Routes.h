#pragma once

#include <QJsonObject>

namespace qel::standin {

class StandInService;
struct HttpRequest;
struct HttpResponse;

// Each area of the service registers its own routes.
void registerAccountRoutes(StandInService &service);
void registerAgentRoutes(StandInService &service);
void registerCompileRoutes(StandInService &service);
void registerProjectRoutes(StandInService &service);
void registerWorkspaceRoutes(StandInService &service);

HttpResponse jsonResponse(int status, const QJsonObject &object);
// The request's body as a JSON object; empty when it is none.
QJsonObject jsonBody(const HttpRequest &request);

} // namespace qel::standin
