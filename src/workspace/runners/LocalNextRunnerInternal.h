#pragma once

#include "workspace/run/BuildProcessKillSwitch.h"
#include "workspace/runners/RunLog.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// What the Node runners' source files share.
namespace qel::LocalNextRunner::Internal {

inline const QString kCancelled = QStringLiteral("Cancelled");
inline const QString kNoNpm = QStringLiteral("npm not found — install Node.js");
// package.json is read whole; a larger one is no project manifest.
inline constexpr qint64 kMaxPackageJsonBytes = 8 * 1024 * 1024;

// npm's absolute path, when an executable one is found.
std::optional<QString> npmPath();

// The build's and the dev server's error test.
bool isBuildErrorLine(const QString &line);

// Whether a line of the list, lower-cased, holds the phrase.
bool anyLineHas(const QStringList &lines, QStringView phrase);

// The npm arguments that start the app root's development server.
QStringList resolveDevArgs(const QString &appRoot, const LineHandler &onLine);

// The dependency install of the build and the dev server.
QCoro::Task<qint32> install(QString npm, QString appRoot, std::chrono::milliseconds limit, LineHandler sink,
                            BuildProcessKillSwitch::StopTicket stop);

} // namespace qel::LocalNextRunner::Internal
