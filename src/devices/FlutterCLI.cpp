/*
 * Runs the Flutter tool and turns what it prints into a DeviceScan. listDevices first waits for
 * flutterExecutable, then for the process, and hands both output streams to readDeviceList, which
 * cuts out the JSON array and passes its rows one by one to readRow. A failure at any stage
 * travels as a scan with no devices and an error text, so the caller has a single result type to
 * check.
 */
#include "devices/FlutterCLI.h"

#include "common/JsonRead.h"
#include "common/ProcessCapture.h"
#include "common/Text.h"
#include "common/ToolEnvironment.h"

#include <QDir>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace qel::FlutterCLI {

namespace {

// Counted in graphemes, so cutting a long error text does not split an accented letter or an
// emoji.
constexpr qsizetype kErrorHeadCharacters = 200;

DeviceScan failure(const QString &error)
{
    return DeviceScan{.devices = {}, .error = error};
}

QString derivedCategory(const QString &platform)
{
    // The order decides when a name fits several groups: web is tested first, and mobile is what
    // remains. So "darwin-arm64" gives desktop, while "android-arm64" matches nothing here and
    // gives mobile. The match is case-sensitive.
    if (platform.contains(u"web"_s))
        return u"web"_s;
    for (const QString &desktop : {u"darwin"_s, u"macos"_s, u"windows"_s, u"linux"_s}) {
        if (platform.contains(desktop))
            return u"desktop"_s;
    }
    return u"mobile"_s;
}

// Keys of the wrong type or with an empty text count as absent; a row without an id is dropped.
std::optional<ScannedDevice> readRow(const QJsonObject &row)
{
    const QString id = JsonRead::firstText(row, {"id"_L1, "deviceId"_L1}).value_or(QString());
    if (id.isEmpty())
        return std::nullopt;
    // A row with an id but no platform counts as android; if it has no category either,
    // derivedCategory then makes it mobile.
    const QString platform = JsonRead::firstText(row, {"targetPlatform"_L1, "platformType"_L1}).value_or(u"android"_s);
    QString category = JsonRead::string(row, "category"_L1).value_or(QString());
    if (category.isEmpty())
        category = derivedCategory(platform);
    return ScannedDevice{.id = id,
                         .name = JsonRead::text(row, "name"_L1, id),
                         .category = category,
                         .platform = platform,
                         .emulator = JsonRead::boolean(row, "emulator"_L1).value_or(false)};
}

} // namespace

DeviceScan readDeviceList(const QString &standardOutput, const QString &standardError)
{
    // For the output "x[{}]y" open is 1 and close is 4, so mid(1, 4) yields "[{}]" with both
    // brackets included.
    const qsizetype open = standardOutput.lastIndexOf(u'[');
    const qsizetype close = standardOutput.lastIndexOf(u']');
    // The last test covers a closing bracket that stands before the last opening one, where the
    // length passed to mid would make no sense.
    if (open < 0 || close < 0 || open >= close) {
        return failure(standardError.isEmpty() ? u"No JSON from flutter devices"_s
                                               : Text::leftGraphemes(standardError, kErrorHeadCharacters));
    }
    const QJsonDocument document = QJsonDocument::fromJson(standardOutput.mid(open, close - open + 1).toUtf8());
    // Empty both when the text does not parse to an array and when objectList rejects the array,
    // so the two cases share one error below.
    const std::optional<QList<QJsonObject>> rows =
        document.isArray() ? JsonRead::objectList(document.array()) : std::nullopt;
    if (!rows)
        return failure(u"Could not parse flutter devices JSON"_s);
    DeviceScan scan;
    // A row that readRow drops does not fail the scan; the others are still listed.
    for (const QJsonObject &row : *rows) {
        if (std::optional<ScannedDevice> device = readRow(row))
            scan.devices.append(*device);
    }
    return scan;
}

QCoro::Task<std::optional<QString>> flutterExecutable(std::chrono::milliseconds lookupLimit)
{
    return ToolPaths::locate(Tool::Flutter, lookupLimit);
}

QCoro::Task<DeviceScan> listDevices(Limits limits)
{
    // Named before the co_await.
    auto locating = flutterExecutable(limits.lookup);
    const std::optional<QString> flutter = co_await std::move(locating);
    if (!flutter)
        co_return failure(u"Flutter not found. Install Flutter and ensure it is on PATH."_s);
    const QString home = QDir::homePath();
    // The tool's own device search is held to 5 seconds, well inside the default listing limit of
    // 22 seconds, which leaves time for it to start and print.
    ProcessSpec spec{.program = *flutter,
                     .arguments = {u"devices"_s, u"--machine"_s, u"--device-timeout"_s, u"5"_s},
                     .workingDirectory = home,
                     .environment = ToolEnvironment::withLeadingFolders({home + u"/development/flutter/bin"_s,
                                                                         home + u"/flutter/bin"_s,
                                                                         u"/opt/homebrew/bin"_s, u"/usr/local/bin"_s}),
                     // A note on standard error must not move the cut of the JSON.
                     .separateErrorLines = true};
    auto running = ProcessCapture::run(std::move(spec), limits.listing);
    const CapturedRun run = co_await std::move(running);
    if (!run.started)
        co_return failure(run.error);
    // Tested before the output is read, so a list cut short by the limit is reported as a timeout,
    // not as broken JSON.
    if (run.timedOut)
        co_return failure(u"flutter devices timed out"_s);
    // The exit status does not count: a failing tool that printed a list still listed devices.
    co_return readDeviceList(run.lines.join(u'\n'), run.errorLines.join(u'\n'));
}

} // namespace qel::FlutterCLI
