#pragma once

#include "workspace/run/BuildProcessKillSwitch.h"
#include "workspace/runners/RunLog.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

// What the Node runners' source files share.
namespace qel::LocalNextRunner::Internal {

inline const QString kCancelled = QStringLiteral("Cancelled");
inline const QString kNoNpm = QStringLiteral("npm not found — install Node.js");
inline const QString kInstallFailed = QStringLiteral("npm install failed");
// package.json is read whole; a larger one is no project manifest.
inline constexpr qint64 kMaxPackageJsonBytes = 8 * 1024 * 1024;

// npm's absolute path, when an executable one is found.
std::optional<QString> npmPath();

// The build's and the dev server's error test.
bool isBuildErrorLine(const QString &line);

// Whether a line of the list, lower-cased, holds the phrase.
bool anyLineHas(const QStringList &lines, QStringView phrase);

// The app root's package.json, empty when it cannot be read or is no regular file.
QByteArray packageJson(const QString &appRoot);
// What stands at the app root's package.json when it is no file npm could read (a pipe, which
// would hold npm up for good, a socket, a device, a folder), said as the one error of a step that
// then runs nothing; none for a file.
std::optional<QString> packageJsonNotAFile(const QString &appRoot);
// What npm says when `npm exec --no` finds its tool neither installed nor allowed to fetch it.
bool saysExecToolMissing(const QStringList &lines);
// The words of the command npm runs for these arguments: a script's own words, and those after
// "--", for "run <script> [-- …]", else the arguments.
QStringList commandWords(const QString &appRoot, const QStringList &npmArguments);
// The text of the command npm runs for these arguments: the package script's with the words after
// "--" at its end, for "run <script> [-- …]"; the words after "--" (`exec … -- <tool> …`) else.
QString commandText(const QString &appRoot, const QStringList &npmArguments);
// The tool of a command (the one after "--" of an `… exec … -- <tool>`, else its first word) when
// the lines of its run say the project has not installed it.
std::optional<QString> missingTool(const QStringList &command, const QStringList &lines);
// A failure that named no error the error tests know, with the run's last lines, which say why.
QString withLastLines(const QString &failure, const QStringList &logs);
// "<tool> is not installed — …": said once npm install has run, so it asks for no install.
QString notInstalled(const QString &tool);

// The npm arguments that start the app root's development server.
QStringList resolveDevArgs(const QString &appRoot, const LineHandler &onLine);

// A fault of this computer that the lines name (a full disk, a folder npm may not write, the
// network), as the one error line of a failure, for a disk or permission fault naming
// the folder the tool wrote in when the line names no path. It comes before any "not found" it
// caused.
std::optional<QString> machineFault(const QStringList &lines, const QString &folder);
// A disk with less room than any install or build needs: a step that failed there failed for it,
// whatever the step printed (npm may exit with no word, or its words went to an earlier run).
std::optional<QString> fullDisk(const QString &folder);
inline constexpr qint64 kLeastRoom = 1024 * 1024;
// Why a step failed when this computer is the cause: machineFault(), else fullDisk().
std::optional<QString> failureCause(const QStringList &lines, const QString &folder);

// The dependency install of the build and the dev server, which hold the app root's folder turn:
// the failure's error lines, none when the packages are in place. An install that exited 0 but
// could not write them (npm's ENOSPC or EACCES warnings) failed too; a fault of this computer (a
// full disk also when npm did not say so) is the failure's one line, and so is each failure npm
// reports. A failed or stopped install leaves node_modules marked as not installed.
QCoro::Task<std::optional<QStringList>> install(QString npm, QString appRoot, std::chrono::milliseconds limit,
                                                std::shared_ptr<RunLog> log, BuildProcessKillSwitch::StopTicket stop);

} // namespace qel::LocalNextRunner::Internal
