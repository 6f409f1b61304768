#pragma once

#include "common/LineHandler.h"
#include "workspace/files/WorkspaceFileItem.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace qel {

class AgentCancelGate;

// The short check after a successful local run or build: the project's database configuration,
// from its files, and the API routes of its locally running web server. Changes nothing. Main
// thread.
namespace ProjectHealthAgent {

struct Report {
    bool ok = false;    // exactly when issues is empty
    QStringList lines;  // each begins with "[health] "
    QStringList issues; // the first is "Cancelled" when a Stop came before the probes
};

struct DatabaseCheck {
    QStringList lines;
    QStringList issues;
};

// Where the probes look and how long they wait; tests shorten and redirect them.
struct Settings {
    // The live run's web preview address, read once per run.
    std::function<std::optional<QString>()> previewUrl;
    // Tried after the preview address, on 127.0.0.1.
    QList<quint16> serverPorts{3000, 3001, 5173, 8080};
    std::chrono::milliseconds serverTimeout{1500};
    // How long the live run's own server is given to come up and answer.
    std::chrono::milliseconds liveServerStartLimit{20'000};
    std::chrono::milliseconds routeTimeout{4000};
    // The agent stop switch; the app-wide one when none is given.
    AgentCancelGate *stopSwitch = nullptr;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

// The live run's preview address and the app-wide stop switch.
Settings standardSettings();

// The database stack, its connection address in the environment files (or this process's
// environment) and the Prisma schema, from the files in memory. Never names an address's value.
DatabaseCheck inspectDatabaseConfig(const QList<WorkspaceFileItem> &files, const QProcessEnvironment &environment);

// The database checks, then, with a Node root, the probes of the local server's API routes.
// Every line but two goes to onLog as well as into the report.
QCoro::Task<Report> run(QList<WorkspaceFileItem> files, std::optional<QString> nodeRoot, LineHandler onLog,
                        Settings settings);

} // namespace ProjectHealthAgent

} // namespace qel
