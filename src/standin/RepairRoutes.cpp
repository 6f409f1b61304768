#include "standin/Routes.h"
#include "standin/StandInService.h"

#include "service/ServicePaths.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace qel::standin {
namespace {

// Writes the script's files into the stored list; returns their paths.
QJsonArray applyRepair(Workspace &workspace)
{
    QJsonArray changed;
    for (const StoredFile &file : std::as_const(workspace.repair.files)) {
        const auto same = std::find_if(workspace.files.begin(), workspace.files.end(),
                                       [&file](const StoredFile &stored) { return stored.path == file.path; });
        if (same == workspace.files.end())
            workspace.files.append(file);
        else
            same->content = file.content;
        changed.append(file.path);
    }
    return changed;
}

} // namespace

// The cloud repair diagnoses nothing here: it applies the project's scripted repair to the stored
// files, so that the client's pull brings them, and reports it.
void registerRepairRoutes(StandInService &service)
{
    service.addRoute({"POST", ServicePaths::workspaceRepair},
                     [&service](const HttpRequest &request, HttpExchange *exchange) {
                         const QString projectId = jsonBody(request).value("projectId"_L1).toString();
                         Workspace *workspace = requireWorkspace(service, request, exchange, projectId);
                         if (!workspace)
                             return;
                         const CloudRepairScript &script = workspace->repair;
                         QJsonObject reply{{u"changedPaths"_s, applyRepair(*workspace)},
                                           {u"remainingIssues"_s, QJsonArray::fromStringList(script.remainingIssues)},
                                           {u"explanation"_s, script.explanation}};
                         for (auto key = script.replyKeys.begin(); key != script.replyKeys.end(); ++key)
                             reply.insert(key.key(), key.value());
                         exchange->respond(jsonResponse(200, reply));
                     });
}

} // namespace qel::standin
