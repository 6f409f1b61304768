#pragma once

#include "environment/PlanToolRow.h"

#include <QList>
#include <QStringList>

// Which entries of the service's install plan are approved for an automatic install, which only
// a person can install, and which an install still waits for.
namespace qel::InstallPlan {

// Required and not installed yet.
bool isOpenRequired(const PlanToolRow &item);
// An open required item with install commands, not declined, for the Flutter and iOS tool chain:
// its id, lower-cased, contains "flutter", "dart", "cocoapods", "pod" or "git", or is "java".
bool isCoreSelection(const PlanToolRow &item);
// An open required item with install commands, declined or not.
bool isFallbackSelection(const PlanToolRow &item);
// An open required item without install commands.
bool isManualInstall(const PlanToolRow &item);

qsizetype openRequiredCount(const QList<PlanToolRow> &items);
// The ids of the core selection in plan order, or when there is none those of the fallback one.
QStringList approvedIds(const QList<PlanToolRow> &items);
QList<PlanToolRow> manualInstallItems(const QList<PlanToolRow> &items);
// The approved items the install still works on: neither "installed" nor "failed". An approved item
// that left the plan counts as done.
QList<PlanToolRow> pendingItems(const QList<PlanToolRow> &items, const QStringList &approved);
// The approved items that ended "failed".
QList<PlanToolRow> failedItems(const QList<PlanToolRow> &items, const QStringList &approved);
// The labels joined by ", ".
QString labels(const QList<PlanToolRow> &items);

} // namespace qel::InstallPlan
