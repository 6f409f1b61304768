/*
 * Sorts plan rows by plain filtering, storing nothing between calls. The selection rules all
 * narrow isOpenRequired, and idsOf and approvedWhere apply a rule to a list while keeping plan
 * order. The ids from approvedIds are in the form that pendingItems and failedItems take, so a
 * selection can be checked again against a later list of rows.
 */
#include "environment/InstallPlan.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel::InstallPlan {
namespace {

constexpr auto kInstalled = "installed"_L1;
constexpr auto kFailed = "failed"_L1;

// The listed words match inside a longer id, so "GitHub-CLI" counts through "git". "java" has to
// be the whole id, so "javascript" does not count.
bool isToolChainId(const QString &id)
{
    const QString lowered = id.toLower();
    static const QLatin1StringView words[] = {"flutter"_L1, "dart"_L1, "cocoapods"_L1, "pod"_L1, "git"_L1};
    return lowered == "java"_L1
           || std::any_of(std::begin(words), std::end(words), [&lowered](auto word) { return lowered.contains(word); });
}

QStringList idsOf(const QList<PlanToolRow> &items, bool (*rule)(const PlanToolRow &))
{
    QStringList ids;
    for (const PlanToolRow &item : items) {
        if (rule(item))
            ids.append(item.id);
    }
    return ids;
}

QList<PlanToolRow> approvedWhere(const QList<PlanToolRow> &items, const QStringList &approved,
                                 bool (*rule)(const PlanToolRow &))
{
    QList<PlanToolRow> found;
    for (const PlanToolRow &item : items) {
        // Driven by the rows and not by the approved ids, so an approved id without a row adds
        // nothing.
        if (approved.contains(item.id) && rule(item))
            found.append(item);
    }
    return found;
}

} // namespace

bool isOpenRequired(const PlanToolRow &item)
{
    return item.priority == "required"_L1 && item.status != kInstalled;
}

bool isCoreSelection(const PlanToolRow &item)
{
    return isOpenRequired(item) && item.status != "declined"_L1 && item.hasCommands && isToolChainId(item.id);
}

bool isFallbackSelection(const PlanToolRow &item)
{
    return isOpenRequired(item) && item.hasCommands;
}

bool isManualInstall(const PlanToolRow &item)
{
    return isOpenRequired(item) && !item.hasCommands;
}

qsizetype openRequiredCount(const QList<PlanToolRow> &items)
{
    return std::count_if(items.cbegin(), items.cend(), &isOpenRequired);
}

QStringList approvedIds(const QList<PlanToolRow> &items)
{
    const QStringList core = idsOf(items, &isCoreSelection);
    // The fallback applies only when the core is empty. With git and node both open and having
    // commands, only git is approved; with node alone, node is.
    return core.isEmpty() ? idsOf(items, &isFallbackSelection) : core;
}

QList<PlanToolRow> manualInstallItems(const QList<PlanToolRow> &items)
{
    QList<PlanToolRow> manual;
    std::copy_if(items.cbegin(), items.cend(), std::back_inserter(manual), &isManualInstall);
    return manual;
}

QList<PlanToolRow> pendingItems(const QList<PlanToolRow> &items, const QStringList &approved)
{
    // Only the two end states are left out, so an approved row with another status, "declined"
    // included, still counts as pending.
    return approvedWhere(items, approved,
                         [](const PlanToolRow &item) { return item.status != kInstalled && item.status != kFailed; });
}

QList<PlanToolRow> failedItems(const QList<PlanToolRow> &items, const QStringList &approved)
{
    return approvedWhere(items, approved, [](const PlanToolRow &item) { return item.status == kFailed; });
}

QString labels(const QList<PlanToolRow> &items)
{
    QStringList texts;
    for (const PlanToolRow &item : items)
        texts.append(item.label);
    return texts.join(u", "_s);
}

} // namespace qel::InstallPlan
