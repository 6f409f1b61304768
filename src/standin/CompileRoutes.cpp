#include "standin/Routes.h"
#include "standin/StandInService.h"

#include "service/ServicePaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace qel::standin {
namespace {

const QString kAgent = u"admin"_s;
const QString kModel = u"qel-standin"_s;

struct GeneratedFile {
    QString path;
    QString content;
};

// Three whole files for the project's framework, in the shape a real generation takes: an entry
// point, one screen or page, and the package description. New work names its request in a comment
// of one line; a repair is code alone, never the client's repair prompt.
QList<GeneratedFile> generatedFiles(const QString &framework, const QString &prompt, bool repair)
{
    const QString note =
        repair ? u"// Repaired by the stand-in.\n"_s : u"// Generated for: "_s + prompt.simplified().left(120) + u'\n';
    if (framework.contains("next"_L1) || framework.contains("react"_L1) || framework == "web"_L1) {
        return {{u"app/layout.tsx"_s,
                 u"export default function RootLayout({ children }: { children: React.ReactNode }) {\n"
                 u"  return (<html lang=\"en\"><body>{children}</body></html>);\n}\n"_s},
                {u"app/page.tsx"_s,
                 note + u"export default function Home() {\n  return (<main><h1>Hello from Qel</h1></main>);\n}\n"_s},
                {u"package.json"_s, nextPackageJson(u"qel-app"_s)}};
    }
    return {{u"lib/main.dart"_s, u"import 'package:flutter/material.dart';\n\nimport 'home_page.dart';\n\n"
                                 u"void main() => runApp(const MaterialApp(home: HomePage()));\n"_s},
            {u"lib/home_page.dart"_s,
             u"import 'package:flutter/material.dart';\n\n"_s + note
                 + u"class HomePage extends StatelessWidget {\n  const HomePage({super.key});\n\n  @override\n"
                   u"  Widget build(BuildContext context) =>\n"
                   u"      const Scaffold(body: Center(child: Text('Hello from Qel')));\n}\n"_s},
            {u"pubspec.yaml"_s,
             u"name: qel_app\nenvironment:\n  sdk: '>=3.0.0 <4.0.0'\ndependencies:\n  flutter:\n    sdk: flutter\n"_s}};
}

QString explanation(const QList<GeneratedFile> &files)
{
    return u"Generated "_s + QString::number(files.size()) + u" files. This reply comes from the local stand-in."_s;
}

QJsonArray filesJson(const QList<GeneratedFile> &files)
{
    QJsonArray records;
    for (const GeneratedFile &file : files)
        records.append(QJsonObject{{u"path"_s, file.path}, {u"content"_s, file.content}});
    return records;
}

// The plan the agents propose for the files: summary, steps, the files and one question.
QJsonObject planJson(const QList<GeneratedFile> &files, bool clear)
{
    QJsonArray planned;
    for (const GeneratedFile &file : files)
        planned.append(QJsonObject{{u"path"_s, file.path}, {u"role"_s, u"source"_s}});
    QJsonObject plan{{u"summary"_s, u"A first version of the app"_s},
                     {u"steps"_s, QJsonArray{u"Write the files"_s, u"Build locally"_s}},
                     {u"clear"_s, clear}};
    if (!clear) {
        plan.insert(u"architecture"_s, u"One screen, no back end."_s);
        plan.insert(u"assumptions"_s, QJsonArray{u"No sign-in"_s});
        plan.insert(u"files"_s, planned);
        plan.insert(u"questions"_s, QJsonArray{QJsonObject{{u"id"_s, u"look"_s},
                                                           {u"question"_s, u"Which look should the app have?"_s},
                                                           {u"options"_s, QJsonArray{u"Light"_s, u"Dark"_s}}}});
    }
    return plan;
}

QList<QJsonObject> openingEvents()
{
    return {
        {{u"type"_s, u"status"_s}, {u"message"_s, u"Admin agent is reading the project…"_s}},
        {{u"type"_s, u"thinking"_s}, {u"text"_s, u"Planning the smallest set of files that answers the request."_s}},
        {{u"type"_s, u"stack"_s}}};
}

// The events of a request that proposes a plan and waits for its approval; the stream then ends.
QList<QJsonObject> planWaitEvents(const QString &framework, const QString &prompt)
{
    QList<QJsonObject> events = openingEvents();
    events.append({{u"type"_s, u"plan"_s}, {u"plan"_s, planJson(generatedFiles(framework, prompt, false), false)}});
    events.append({{u"type"_s, u"awaiting_plan"_s},
                   {u"explanation"_s, u"Review the plan, answer questions, then approve to build."_s},
                   {u"agent"_s, kAgent},
                   {u"model"_s, kModel}});
    return events;
}

// The events of one generation: agent activity, a plan that needs no answers (none when the
// request carries an approved one), the files one by one, and the final result.
QList<QJsonObject> generationEvents(const QString &framework, const QString &prompt, bool planApproved, bool repair)
{
    const QList<GeneratedFile> files = generatedFiles(framework, prompt, repair);
    QList<QJsonObject> events = openingEvents();
    if (!planApproved)
        events.append({{u"type"_s, u"plan"_s}, {u"plan"_s, planJson(files, true)}});
    events.append({{u"type"_s, u"assistant"_s}, {u"text"_s, u"Writing the app…"_s}, {u"append"_s, true}});
    for (qsizetype i = 0; i < files.size(); ++i) {
        events.append({{u"type"_s, u"file"_s},
                       {u"file"_s, QJsonObject{{u"path"_s, files.at(i).path}, {u"content"_s, files.at(i).content}}},
                       {u"index"_s, i},
                       {u"total"_s, files.size()}});
    }
    events.append({{u"type"_s, u"done"_s},
                   {u"explanation"_s, explanation(files)},
                   {u"agent"_s, kAgent},
                   {u"model"_s, kModel},
                   {u"files"_s, filesJson(files)}});
    return events;
}

// A request to mend what exists (the repair loop's, or a prompt that begins so), not new work:
// it gets no plan to approve.
bool asksForRepair(const QJsonObject &body)
{
    static const QRegularExpression mending(u"^\\s*(fix|repair)\\b"_s, QRegularExpression::CaseInsensitiveOption);
    return body.value("compileMode"_L1).toString() == "build"_L1
           || mending.match(body.value("prompt"_L1).toString()).hasMatch();
}

// The stack a generation writes: a new project's (the request carries none of its files) follows
// its prompt's words and becomes the project's; an existing one keeps the request's, or its own
// when the request names none ("auto").
QString generatedStack(StandInState &state, const QString &email, const QJsonObject &body)
{
    QString framework = body.value("framework"_L1).toString();
    const QString projectId = body.value("projectId"_L1).toString();
    if (!state.ownsProject(email, projectId))
        return framework;
    if (isUndecided(framework))
        framework = state.frameworkOf(email, projectId);
    if (!body.value("files"_L1).toArray().isEmpty())
        return framework;
    const QString stack =
        stackNamedBy(body.value("prompt"_L1).toString(), isUndecided(framework) ? u"flutter"_s : framework);
    state.setFramework(projectId, stack);
    return stack;
}

} // namespace

void registerCompileRoutes(StandInService &service)
{
    service.addRoute({"POST", ServicePaths::compile}, [&service](const HttpRequest &request, HttpExchange *exchange) {
        const auto email = service.requireUser(request, exchange);
        if (!email)
            return;
        const QJsonObject body = jsonBody(request);
        const QString framework = generatedStack(service.state(), *email, body);
        const QString prompt = body.value("prompt"_L1).toString();
        const bool planApproved = body.value("approvedPlan"_L1).isObject();
        // An approved plan's build is the new work it planned, not a repair.
        const bool repair = !planApproved && asksForRepair(body);
        if (!body.value("stream"_L1).toBool()) {
            const QList<GeneratedFile> files = generatedFiles(framework, prompt, repair);
            exchange->respond(jsonResponse(200, {{u"explanation"_s, explanation(files)},
                                                 {u"agent"_s, kAgent},
                                                 {u"model"_s, kModel},
                                                 {u"files"_s, filesJson(files)}}));
            return;
        }
        const QList<QJsonObject> events = service.state().plansAwaitApproval && !planApproved && !repair
                                              ? planWaitEvents(framework, prompt)
                                              : generationEvents(framework, prompt, planApproved, repair);
        exchange->beginStream(200, "text/event-stream");
        for (const QJsonObject &event : events)
            exchange->writeChunk("data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n");
        exchange->finishStream();
    });
}

} // namespace qel::standin
