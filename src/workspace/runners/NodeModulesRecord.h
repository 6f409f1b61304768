#pragma once

#include <QString>

#include <optional>

// Whether an app root's node_modules holds what its package.json and package-lock.json declare,
// read from files only (npm's own record of what it installed, node_modules/.package-lock.json,
// else each package's package.json): a copied-in starter, a pull or a teammate's change may declare
// other packages than the last install put there. An install that did not finish leaves its mark
// in node_modules, so that what it left is never taken as installed.
namespace qel::NodeModulesRecord {

// Why an install is needed, in a line for the log ("next 14.2.35 is declared, node_modules holds
// 14.2.5"); none when node_modules holds what is declared. A "node_modules" that is a file counts
// as installed.
std::optional<QString> installNeeded(const QString &appRoot);

// Before an install: what it leaves counts as not installed until installFinished().
void installStarting(const QString &appRoot);
// After an install that put every package in place.
void installFinished(const QString &appRoot);
// After an install that failed or was stopped: npm's record of the last good install no longer
// stands for what node_modules holds.
void installFailed(const QString &appRoot);

} // namespace qel::NodeModulesRecord
