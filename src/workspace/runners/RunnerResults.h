#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The runners never throw: every run ends in one of these records.
namespace qel {

// Exit codes the runners report besides a tool's own termination status.
namespace RunnerExit {
inline constexpr qint32 Success = 0;
inline constexpr qint32 TimedOut = -1;
inline constexpr qint32 Stopped = -2;
inline constexpr qint32 LockNotAcquired = -3; // the Flutter device lock was not obtained
inline constexpr qint32 NotLaunched = 127;    // the tool was not found or did not start
} // namespace RunnerExit

namespace LocalFlutterRunner {
struct Result {
    bool ok = false;
    qint32 exitCode = 0;
    QStringList logs;   // trimmed, non-empty output lines in arrival order, the runner's own included
    QStringList errors; // error lines picked from the output, plus the failure message
};
} // namespace LocalFlutterRunner

namespace LocalNextRunner {
struct Result {
    bool ok = false;
    QStringList logs;
    QStringList errors;
    // The app's development server was live: its types were checked in place of a production build.
    bool typesOnly = false;
};

struct TypecheckResult {
    bool ok = false;
    QStringList logs;
    QStringList errors;
    bool skipped = false; // the compiler did not run (no tsconfig.json, or no npm)
};
} // namespace LocalNextRunner

namespace LocalXcodeRunner {
struct Result {
    bool ok = false;
    qint32 exitCode = 0;
    QStringList logs;
    QStringList errors;
    QStringList createdPaths; // project-relative files added by regenerating the iOS folder
};

// A device as the run pipeline knows it.
struct KnownDevice {
    QString id;
    QString platform;
    QString category;
};

// Whether a run of the pipeline targets iOS: by its mode ("ios", "ipa"), else by the listed
// device's platform, category and id, else by the bare device id.
bool isIosTarget(const QString &mode, const std::optional<QString> &deviceId, const QList<KnownDevice> &devices);
} // namespace LocalXcodeRunner

} // namespace qel
