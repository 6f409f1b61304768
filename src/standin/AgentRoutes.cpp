#include "standin/Routes.h"
#include "standin/StandInService.h"

using namespace Qt::StringLiterals;

namespace qel::standin {
namespace {

// Where the stand-in's agents report the arguments they were started with.
const QString kAgentReportPath = u"/api/standin/agents"_s;

// A small Node program in place of one of the service's agents: it names its project on its
// output, reports its script and arguments and its process id to the stand-in it was pointed
// at, and stays alive until it is stopped.
QByteArray agentScript(const QString &agent)
{
    QByteArray script = R"js(// Stand-in for the service's AGENT: reports its arguments and stays alive.
const args = process.argv.slice(2);
const option = (name) => {
  const index = args.indexOf(name);
  return index >= 0 ? args[index + 1] : undefined;
};
console.log(`AGENT linked project ${option('--project')}`);
const url = option('--url');
if (url) {
  fetch(`${url}REPORT_PATH`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ agent: 'AGENT', pid: process.pid, arguments: process.argv.slice(1) }),
  }).catch(() => {});
}
setInterval(() => {}, 1 << 30);
)js";
    return script.replace("AGENT", agent.toUtf8()).replace("REPORT_PATH", kAgentReportPath.toUtf8());
}

} // namespace

void registerAgentRoutes(StandInService &service)
{
    for (const QString &agent : {u"qel-env-agent"_s, u"qel-next-bridge"_s, u"qel-flutter-bridge"_s}) {
        const QByteArray script = agentScript(agent);
        service.addJsonRoute({"GET", u"/"_s + agent + u".mjs"_s}, [script](const HttpRequest &) {
            return HttpResponse{200, "text/javascript", script};
        });
    }
    service.addJsonRoute({"POST", kAgentReportPath}, [](const HttpRequest &) { return jsonResponse(200, {}); });
}

} // namespace qel::standin
