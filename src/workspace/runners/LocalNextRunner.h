#pragma once

#include "common/LineHandler.h"
#include "workspace/runners/RunnerResults.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>
#include <optional>

// Checks, builds and serves a Node project (chiefly a Next.js app) on this computer with the npm
// installed here. Never throws: every outcome is a result. A Stop of the build session ends a
// call with "Cancelled" among its errors and starts no further process.
namespace qel::LocalNextRunner {

struct Limits {
    std::chrono::milliseconds ownTypecheck{std::chrono::seconds(180)}; // the project's node_modules/.bin/tsc
    std::chrono::milliseconds npmExecTypecheck{std::chrono::seconds(240)};
    std::chrono::milliseconds install{std::chrono::seconds(600)};
    std::chrono::milliseconds build{std::chrono::seconds(600)}; // each `npm run build`
    std::chrono::milliseconds devReadiness{std::chrono::seconds(75)};
    std::chrono::milliseconds afterSweep{400};
    std::chrono::milliseconds beforeHandOver{1000};
};

// A TypeScript compile without output in the project folder. Skipped (ok) without
// "tsconfig.json"; skipped (not ok) without npm, or when the project has no compiler installed:
// the check never fetches a package.
QCoro::Task<TypecheckResult> typecheck(QString projectRoot, LineHandler onLog, Limits limits = {});

// `npm install`, then `npm run build` in the Node app root, with one script repair and one more
// build when npm reports a missing script. A failed build always names at least one error. While
// the live run's development server serves the app root, nothing is installed or built (that
// would overwrite the server's output): the app's types are checked instead (typesOnly), and
// without a tsconfig.json the call fails with OutsideCause::kLiveServerNothingToCheck.
QCoro::Task<Result> build(QString projectRoot, LineHandler onLog, Limits limits = {});

// Starts the development server through npm, waits until it reports that it is up, and hands it
// to the live run (LiveRunSession::shared()). It stays registered with the build-process
// registry and keeps being read: its later lines still reach onLog and the live run. The script
// runs as it is written; its server serves this computer only, whatever the script sets, unless
// it gives the server a host of its own (ServerHost), and one that other computers can reach is
// said with its addresses. No server starts without that guard. A server is up once its process
// group listens, whatever its banner; a package.json npm cannot read as a file runs nothing.
QCoro::Task<Result> startDev(QString projectRoot, LineHandler onLog, Limits limits = {});

// The folder holding the project's package.json: the project folder, "web", "apps/web" or
// "frontend", the first that has one resolving inside the project folder.
std::optional<QString> resolveNodeAppRoot(const QString &projectRoot);

// Gives the package.json in appRoot the "dev" and "build" scripts (and for some frameworks
// "start") its framework needs, when one is missing or when forced. Returns the change notes
// joined with ", " after a write; none when nothing was written. A file that is no JSON object,
// or a symlink, is left as it is.
std::optional<QString> healPackageScriptsIfNeeded(const QString &appRoot, const LineHandler &onLine,
                                                  bool force = false);

} // namespace qel::LocalNextRunner
