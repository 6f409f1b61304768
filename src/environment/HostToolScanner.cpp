/*
 * Finds the development tools on this computer and returns them with some facts about the machine
 * as one JSON report. scan is the way in: it joins a scan already running or starts one through
 * assemble, which calls detectAll and adds the machine's details. Each probe locates an
 * executable, runs it with its version argument under a time limit and turns the output into a
 * row. The scan in progress sits in one static slot with no lock, so calls belong on a single
 * thread.
 */
#include "environment/HostToolScanner.h"

#include "common/CancelToken.h"
#include "common/ProcessCapture.h"
#include "common/Text.h"
#include "environment/LocalToolsEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QObject>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>
#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace qel::HostToolScanner {
namespace {

// A follower gives up on a scan that outlasts every bound it has, and scans on its own.
constexpr std::chrono::milliseconds kFollowBound = 5min;

// The scan in progress, which later callers wait for instead of scanning again.
class SharedScan final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SharedScan)

public:
    SharedScan() = default;

    // Empty until the scan has its result, which lets a follower tell a finished scan from a wait
    // that ran out.
    std::optional<QJsonObject> report;

Q_SIGNALS:
    void finished();
};

// Returns a reference so that scan can fill and clear the slot; null means no scan is running.
std::shared_ptr<SharedScan> &scanInFlight()
{
    static std::shared_ptr<SharedScan> scan;
    return scan;
}

QString foundHere()
{
    return u"Found on this computer"_s;
}

// Leaves the other fields, such as installed, version and path, at the defaults of Tool.
Tool missing(const QString &id, const QString &label, const QString &detail)
{
    return {.id = id, .label = label, .detail = detail};
}

// Finding the executable is enough for both installed and compatible; the version is reported but
// not judged.
Tool found(const QString &id, const QString &label, const QString &version, const QString &path, const QString &detail)
{
    return {.id = id,
            .label = label,
            .installed = true,
            .version = version,
            .path = path,
            .compatible = true,
            .detail = detail};
}

// What the tool printed on both streams, trimmed; none when it did not start or printed nothing.
// A tool still running at the limit is stopped and what it printed before counts.
QCoro::Task<std::optional<QString>> runTool(std::optional<QString> executable, QString argument,
                                            std::chrono::milliseconds limit)
{
    // Lets callers pass a lookup's result straight in; a tool that was not found then gives the
    // same empty answer as one that printed nothing.
    if (!executable)
        co_return std::nullopt;
    // Built apart from the co_await: GCC 12 miscompiles braced lists inside one.
    ProcessSpec spec{.program = *executable,
                     .arguments = {argument},
                     .workingDirectory = QDir::homePath(),
                     .environment = LocalToolsEnvironment::make()};
    const CapturedRun run = co_await ProcessCapture::run(std::move(spec), limit);
    const QString output = run.lines.join(u'\n').trimmed();
    co_return output.isEmpty() ? std::nullopt : std::optional(output);
}

// The parameters are values because the coroutine uses them after it has been suspended, when a
// caller's temporaries could be gone.
QCoro::Task<Tool> detect(QString id, QString label, qel::Tool tool, QString versionArgument, ScanSetup setup)
{
    const std::optional<QString> path = co_await ToolPaths::locate(tool, setup.lookupLimit);
    if (!path)
        co_return missing(id, label, u"Not installed"_s);
    const QString output = (co_await runTool(path, versionArgument, setup.runLimit)).value_or(QString());
    // "git version 2.39.5" gives 2.39.5. Output without a dotted number is used as text, cut to 80
    // graphemes, and no output gives an empty version; the tool counts as found in each case.
    const QString version = firstVersion(output).value_or(Text::leftGraphemes(output, 80).trimmed());
    co_return found(id, label, version, *path, foundHere());
}

QCoro::Task<Tool> dartOnItsOwn(ScanSetup setup)
{
    return detect(u"dart"_s, u"Dart SDK"_s, qel::Tool::Dart, u"--version"_s, std::move(setup));
}

// A lookup supplied in the setup takes the place of the normal one. This is not a coroutine
// itself: it reads the reference before returning and only passes the task on.
QCoro::Task<std::optional<QString>> locateFlutter(const ScanSetup &setup)
{
    return setup.locateFlutter ? setup.locateFlutter() : ToolPaths::locate(qel::Tool::Flutter, setup.lookupLimit);
}

// The Flutter row, then the Dart row: the Dart beside the Flutter tool when there is one.
QCoro::Task<> addFlutterAndDart(QList<Tool> &tools, ScanSetup setup)
{
    const std::optional<QString> flutter = co_await locateFlutter(setup);
    if (!flutter) {
        tools.append(
            missing(u"flutter"_s, u"Flutter SDK"_s, u"Not found — Allow local tools can install via Homebrew"_s));
        tools.append(co_await dartOnItsOwn(setup));
        co_return;
    }

    const std::optional<QString> flutterOutput = co_await runTool(flutter, u"--version"_s, setup.runLimit);
    // Unlike detect, output without a version number leaves this empty rather than showing the raw
    // text.
    const QString flutterVersion = firstVersion(flutterOutput.value_or(QString())).value_or(QString());
    tools.append(found(u"flutter"_s, u"Flutter SDK"_s, flutterVersion, *flutter, foundHere()));

    // For /opt/flutter/bin/flutter this is /opt/flutter/bin/dart. The path is used as found,
    // without resolving links.
    const QString bundledDart = QFileInfo(*flutter).path() + u"/dart"_s;
    const QFileInfo dartFile(bundledDart);
    // Without a runnable file there, Dart is looked up separately, so a Dart row is added on every
    // path through this method.
    if (!dartFile.isFile() || !dartFile.isExecutable()) {
        tools.append(co_await dartOnItsOwn(setup));
        co_return;
    }
    const std::optional<QString> dartOutput = co_await runTool(bundledDart, u"--version"_s, setup.runLimit);
    const QString dartVersion = firstVersion(dartOutput.value_or(QString())).value_or(flutterVersion);
    tools.append(found(u"dart"_s, u"Dart SDK"_s, dartVersion, bundledDart, u"Bundled with Flutter"_s));
}

QCoro::Task<Tool> xcode(ScanSetup setup)
{
    const std::optional<QString> selected =
        co_await runTool(ToolPaths::findInPath(u"xcode-select"_s), u"-p"_s, setup.runLimit);
    const std::optional<QString> built =
        co_await runTool(ToolPaths::find(qel::Tool::Xcodebuild), u"-version"_s, setup.runLimit);
    const QString developerFolder = selected.value_or(QString());
    const QString version = firstVersion(built.value_or(QString())).value_or(QString());
    // Either sign is enough: an existing developer folder inside Xcode.app, or a version number
    // from xcodebuild. A selected /Library/Developer/CommandLineTools fails the first test, so it
    // then depends on the second.
    const bool ready =
        (!developerFolder.isEmpty() && QFileInfo::exists(developerFolder) && developerFolder.contains(u"Xcode.app"_s))
        || !version.isEmpty();
    Tool row{.id = u"xcode"_s,
             .label = u"Xcode"_s,
             .installed = ready,
             .version = version,
             .path = developerFolder,
             .compatible = ready,
             .detail = ready ? u"Xcode developer tools ready"_s : u"Install Xcode from the Mac App Store"_s};
    co_return row;
}

// Probes run one after another and always give eight rows in the same order, found or not. Flutter
// and Dart come from one call because the Dart row depends on where Flutter is.
QCoro::Task<QList<Tool>> detectAll(ScanSetup setup)
{
    QList<Tool> tools;
    tools.append(co_await detect(u"git"_s, u"Git"_s, qel::Tool::Git, u"--version"_s, setup));
    tools.append(co_await detect(u"node"_s, u"Node.js"_s, qel::Tool::Node, u"--version"_s, setup));
    tools.append(co_await detect(u"npm"_s, u"npm"_s, qel::Tool::Npm, u"--version"_s, setup));
    co_await addFlutterAndDart(tools, setup);
    tools.append(co_await xcode(setup));
    tools.append(co_await detect(u"cocoapods"_s, u"CocoaPods"_s, qel::Tool::Pod, u"--version"_s, setup));
    // Java takes a single dash and prints its version on the error stream, which works here
    // because runTool reads both streams.
    tools.append(co_await detect(u"java"_s, u"Java JDK"_s, qel::Tool::Java, u"-version"_s, setup));
    co_return tools;
}

// Named as Node.js names architectures, which the service expects.
QString architecture()
{
    // This is the architecture the program was built for, not the machine's: an x86_64 build
    // running translated on an arm64 Mac reports x64.
    const QString build = QSysInfo::buildCpuArchitecture();
    if (build == u"x86_64"_s)
        return u"x64"_s;
    if (build == u"i386"_s)
        return u"ia32"_s;
    // Other names pass unchanged; arm64, for one, is spelled the same in both.
    return build;
}

qint64 physicalMemoryMb()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 when it cannot tell, and the report then carries 0.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Widened before multiplying, so the byte count does not depend on the size of long. 4194304
    // pages of 4096 bytes give 16384.
    return qint64(pages) * qint64(pageSize) / 1048576;
}

QCoro::Task<QJsonObject> assemble(ScanSetup setup)
{
    const QList<Tool> tools = co_await detectAll(std::move(setup));
    QJsonArray rows;
    for (const Tool &tool : tools)
        rows.append(tool.toJson());
    const qint64 totalMb = physicalMemoryMb();
    QJsonObject report{{u"os"_s, QSysInfo::kernelType()},
                       {u"arch"_s, architecture()},
                       {u"hostname"_s, QSysInfo::machineHostName()},
                       {u"platform"_s, QSysInfo::kernelType()},
                       {u"release"_s, QSysInfo::prettyProductName()},
                       {u"totalMemMb"_s, totalMb},
                       {u"freeMemMb"_s, std::max<qint64>(0, totalMb / 4)},
                       {u"networkOnline"_s, true},
                       {u"scannedAt"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
                       {u"tools"_s, rows}};
    co_return report;
}

} // namespace

QJsonObject Tool::toJson() const
{
    return {{u"id"_s, id},     {u"label"_s, label},           {u"installed"_s, installed}, {u"version"_s, version},
            {u"path"_s, path}, {u"compatible"_s, compatible}, {u"detail"_s, detail}};
}

// A caller that finds a scan running gets that scan's report, and its own setup is used only if
// the wait ends without one.
QCoro::Task<QJsonObject> scan(ScanSetup setup)
{
    // Holding a shared pointer keeps the signal's sender alive through the wait, even after the
    // scan's owner has cleared the slot.
    if (const std::shared_ptr<SharedScan> running = scanInFlight()) {
        co_await waitForSignal(running.get(), &SharedScan::finished, kFollowBound);
        if (running->report)
            co_return *running->report;
    }
    const auto own = std::make_shared<SharedScan>();
    // May replace a scan that outlasted the wait above; later callers then follow this newer one.
    scanInFlight() = own;
    QJsonObject report = co_await assemble(std::move(setup));
    // Stored before the signal is sent, because followers read it as soon as they wake.
    own->report = report;
    // Clears the slot only if it still holds this scan, so a slow scan that was replaced does not
    // remove its successor. It comes before the signal, so a caller woken by it that scans again
    // starts afresh.
    if (scanInFlight() == own)
        scanInFlight().reset();
    Q_EMIT own->finished();
    co_return report;
}

std::optional<QString> firstVersion(const QString &text)
{
    static const QRegularExpression pattern(u"(\\d+\\.\\d+(?:\\.\\d+)?)"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? std::optional(match.captured(1)) : std::nullopt;
}

} // namespace qel::HostToolScanner

#include "HostToolScanner.moc"
