#pragma once

#include <QJsonObject>

namespace qel::standin {

class StandInService;
struct HttpResponse;

// Each area of the service registers its own routes.
void registerAccountRoutes(StandInService &service);
void registerProjectRoutes(StandInService &service);
void registerWorkspaceRoutes(StandInService &service);

HttpResponse jsonResponse(int status, const QJsonObject &object);

} // namespace qel::standin
