/*
 * Answers a deploy request according to the "mode" in its body. The project's workspace is
 * required before the mode is looked at, and each mode then gets its own form of reply.
 */
#include "standin/Routes.h"
#include "standin/StandInService.h"

#include "service/ServicePaths.h"

using namespace Qt::StringLiterals;

namespace qel::standin {

// Deploying hosts nothing here: the platform and Vercel modes answer with an address on the
// stand-in itself, and a hosting request is only acknowledged.
void registerHostingRoutes(StandInService &service)
{
    service.addRoute({"POST", ServicePaths::hostingProvision},
                     [&service](const HttpRequest &request, HttpExchange *exchange) {
                         const QJsonObject body = jsonBody(request);
                         const QString projectId = body.value("projectId"_L1).toString();
                         if (!requireWorkspace(service, request, exchange, projectId))
                             return;
                         const QString mode = body.value("mode"_L1).toString();
                         // Both deploying modes share this address, but under different keys:
                         // "url" for the platform, "deploymentUrl" for Vercel. A client has to
                         // read the key of the mode it asked for.
                         const QString address = service.baseUrl() + u"/deployments/"_s + projectId;
                         if (mode == "platform"_L1) {
                             exchange->respond(jsonResponse(200, {{u"url"_s, address}}));
                         } else if (mode == "user_vercel"_L1) {
                             // The token only has to be a string that isn't empty; it is neither
                             // stored nor sent on.
                             if (body.value("vercelToken"_L1).toString().isEmpty())
                                 exchange->respond(jsonResponse(400, {{u"error"_s, u"A Vercel token is required"_s}}));
                             else
                                 exchange->respond(jsonResponse(200, {{u"deploymentUrl"_s, address}}));
                         } else if (mode == "request"_L1) {
                             exchange->respond(jsonResponse(200, {{u"ok"_s, true}}));
                         } else {
                             // A request without a mode reads as an empty string and ends here
                             // too.
                             exchange->respond(jsonResponse(400, {{u"error"_s, u"Unknown deploy mode"_s}}));
                         }
                     });
}

} // namespace qel::standin
