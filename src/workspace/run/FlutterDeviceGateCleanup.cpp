// The gate's cleanup of what a Flutter run or build that died half-way leaves behind: a Flutter
// tool process still running, and the tool's startup lockfile.
#include "workspace/run/FlutterDeviceGate.h"

#include "common/CancelToken.h"
#include "common/ProcessCapture.h"
#include "common/ProcessKiller.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <csignal>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kLeastSweepBudget{500};
constexpr std::chrono::milliseconds kSettleAfterSweep{200};
constexpr std::chrono::milliseconds kProcessListLimit{2'000};

// Listings, diagnostics and package fetches run beside a build without holding its lock.
bool isFlutterWorkLine(const QString &line)
{
    static const QStringList harmless = {u"flutter_tools.snapshot devices"_s, u"flutter_tools.snapshot doctor"_s,
                                         u"flutter_tools.snapshot pub"_s};
    static const QStringList work = {u"flutter_tools.snapshot run"_s, u"flutter_tools.snapshot build"_s,
                                     u"flutter_tools.snapshot assemble"_s, u"flutter run "_s, u"flutter build "_s};
    const auto inLine = [&line](const QString &part) { return line.contains(part); };
    return std::none_of(harmless.cbegin(), harmless.cend(), inLine) && std::any_of(work.cbegin(), work.cend(), inLine);
}

} // namespace

QCoro::Task<> FlutterDeviceGate::forceKillStaleFlutterCli(QString projectFolder, LineHandler onLine,
                                                          std::chrono::milliseconds budget)
{
    static const QList<CommandPattern> patterns = {CommandPattern::of(u"flutter_tools.snapshot run"_s),
                                                   CommandPattern::of(u"flutter_tools.snapshot build"_s),
                                                   CommandPattern::of(u"flutter_tools.snapshot assemble"_s),
                                                   CommandPattern::of(u"flutter run"_s),
                                                   CommandPattern::of(u"flutter build"_s),
                                                   CommandPattern::of(u"frontend_server_aot.dart.snapshot"_s)};
    const Clock::time_point deadline = Clock::now() + std::max(budget, kLeastSweepBudget);
    for (const CommandPattern &pattern : patterns) {
        if (Clock::now() >= deadline)
            break;
        ProcessKiller::shared().signalMatching({pattern}, projectFolder, SIGTERM);
    }
    // Lets the signalled tools exit before their lockfiles are looked at.
    co_await sleepFor(kSettleAfterSweep, nullptr);
    sendLine(onLine, u"[qel] Cleared stale Flutter CLI processes"_s);
}

QCoro::Task<bool> FlutterDeviceGate::isFlutterCliBusy()
{
    const std::optional<QStringList> lines = co_await ProcessCapture::commandLines(kProcessListLimit);
    co_return lines &&std::any_of(lines->cbegin(), lines->cend(), isFlutterWorkLine);
}

QCoro::Task<> FlutterDeviceGate::clearStaleStartupLock(QString projectFolder, LineHandler onLine,
                                                       std::chrono::milliseconds maxWait)
{
    const bool busy = co_await isFlutterCliBusy();
    if (busy) {
        sendLine(onLine, u"[qel] Flutter CLI busy — clearing stale run/build…"_s);
        co_await forceKillStaleFlutterCli(std::move(projectFolder), onLine, maxWait);
        // The sweep spares tools outside the project's folder and other users' tools: the lock
        // is theirs while one of them runs.
        const bool stillBusy = co_await isFlutterCliBusy();
        if (stillBusy) {
            sendLine(onLine, u"[qel] Another Flutter tool is still running — its lock stays"_s);
            co_return;
        }
    }
    removeLockfiles(onLine);
}

QStringList FlutterDeviceGate::lockfilePaths()
{
    const QString home = QDir::homePath();
    QStringList paths = {home + u"/development/flutter/bin/cache/lockfile"_s,
                         home + u"/flutter/bin/cache/lockfile"_s,
                         u"/opt/homebrew/Caskroom/flutter/latest/flutter/bin/cache/lockfile"_s,
                         home + u"/snap/flutter/common/flutter/bin/cache/lockfile"_s,
                         QDir::tempPath() + u"/flutter_tools.lock"_s,
                         u"/tmp/flutter_tools.lock"_s};
    paths.removeDuplicates();
    return paths;
}

void FlutterDeviceGate::removeLockfiles(const LineHandler &onLine)
{
    for (const QString &path : lockfilePaths()) {
        // A lockfile that cannot be removed is left, and not reported as cleared.
        if (!QFile::exists(path) || !QFile::remove(path))
            continue;
        sendLine(onLine, u"[qel] Cleared Flutter lock: "_s + path);
    }
}

} // namespace qel
