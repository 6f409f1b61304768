/*
 * Lists and creates the projects of the signed-in user. Both routes require the user first and
 * return projects in the same JSON form, so a created project looks just like a listed one.
 */
#include "standin/Routes.h"
#include "standin/StandInService.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace qel::standin {
namespace {

QJsonObject projectJson(const Project &project)
{
    return {{u"id"_s, project.id},
            {u"title"_s, project.title},
            {u"framework"_s, project.framework},
            {u"updated_at"_s, project.updatedAt}};
}

} // namespace

void registerProjectRoutes(StandInService &service)
{
    service.addRoute({"GET", u"/api/projects"_s}, [&service](const HttpRequest &request, HttpExchange *exchange) {
        const auto email = service.requireUser(request, exchange);
        if (!email)
            return;
        // A user without projects gets an empty array, not an error.
        QJsonArray projects;
        for (const Project &project : service.state().projects(*email))
            projects.append(projectJson(project));
        exchange->respond(jsonResponse(200, {{u"projects"_s, projects}}));
    });

    service.addRoute({"POST", u"/api/projects"_s}, [&service](const HttpRequest &request, HttpExchange *exchange) {
        const auto email = service.requireUser(request, exchange);
        if (!email)
            return;
        const QJsonObject body = jsonBody(request);
        // Trimming comes before the check, so a title of blanks alone is refused, and the project
        // is stored under the trimmed title.
        const QString title = body.value("title"_L1).toString().trimmed();
        if (title.isEmpty()) {
            exchange->respond(jsonResponse(400, {{u"error"_s, u"A project needs a title."_s}}));
            return;
        }
        QString framework = body.value("framework"_L1).toString();
        // The title is all the creation says of the prompt: one that names no stack leaves it
        // undecided, and the first generation picks it from the prompt's words.
        if (isUndecided(framework))
            framework = stackNamedBy(title, u"auto"_s);
        // A framework the request has decided on is kept whatever the title says. The reply is
        // built from the project as createProject returned it, so the client learns its id from
        // here.
        const Project project = service.state().createProject(*email, title, framework);
        exchange->respond(jsonResponse(200, {{u"project"_s, projectJson(project)}}));
    });
}

} // namespace qel::standin
