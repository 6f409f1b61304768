#include "workspace/orchestration/SheetRules.h"

#include "common/Text.h"
#include "workspace/orchestration/HostingProvision.h"

using namespace Qt::StringLiterals;

namespace qel::SheetRules {
namespace {

// "2026-03-01T10:20:30" of "2026-03-01T10:20:30.123Z".
constexpr qsizetype kTimeCharacters = 19;

} // namespace

QList<FrameworkKind> chosenFrameworks(const QList<FrameworkKind> &targets, const QSet<FrameworkKind> &selected)
{
    QList<FrameworkKind> chosen;
    for (const FrameworkKind kind : targets) {
        if (selected.contains(kind))
            chosen.append(kind);
    }
    return chosen;
}

bool canBuildSelected(const QSet<FrameworkKind> &selected)
{
    return !selected.isEmpty();
}

bool deployTipShown(bool lastLocalBuildOk, const QString &buildSessionStatus)
{
    return !lastLocalBuildOk && buildSessionStatus != "success"_L1;
}

bool canDeployToVercel(const QString &tokenDraft, bool deployPending)
{
    return !deployPending && !HostingProvision::trimmedToken(tokenDraft).isEmpty();
}

bool canRequestHosting(bool deployPending)
{
    return !deployPending;
}

QString historyEmptyText(const QString &historyStatus)
{
    return historyStatus.isEmpty() ? u"No snapshots yet."_s : historyStatus;
}

QString snapshotLine(const ProjectSnapshotMeta &snapshot)
{
    return u"%1 files · %2"_s.arg(snapshot.fileCount).arg(Text::leftGraphemes(snapshot.createdAt, kTimeCharacters));
}

bool canRevert(bool historyBusy)
{
    return !historyBusy;
}

} // namespace qel::SheetRules
