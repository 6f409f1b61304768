#include "standin/Routes.h"
#include "standin/StandInService.h"

using namespace Qt::StringLiterals;

namespace qel::standin {

// The web build job and the cancel of a local build. Nothing builds here: the job a poll reports
// is the next of the project's scripted web jobs, and none reads as {} (nothing changes).
void registerBuildRoutes(StandInService &service)
{
    service.addRoute({"GET", u"/api/workspace/next/build"_s},
                     [&service](const HttpRequest &request, HttpExchange *exchange) {
                         Workspace *workspace = requireWorkspace(service, request, exchange, queriedProjectId(request));
                         if (!workspace)
                             return;
                         QList<QJsonObject> &jobs = workspace->webJobs;
                         if (jobs.isEmpty()) {
                             exchange->respond(jsonResponse(200, {}));
                             return;
                         }
                         const QJsonObject job = jobs.size() > 1 ? jobs.takeFirst() : jobs.first();
                         exchange->respond(jsonResponse(200, {{u"job"_s, job}}));
                     });

    service.addRoute({"POST", u"/api/workspace/flutter/build"_s, u"cancel"_s},
                     [&service](const HttpRequest &request, HttpExchange *exchange) {
                         const QString projectId = jsonBody(request).value("projectId"_L1).toString();
                         if (requireWorkspace(service, request, exchange, projectId))
                             exchange->respond(jsonResponse(200, {{u"ok"_s, true}}));
                     });
}

} // namespace qel::standin
