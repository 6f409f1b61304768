#pragma once

#include "workspace/files/ProjectSnapshotMeta.h"
#include "workspace/files/WorkingCopy.h"
#include "workspace/orchestration/DeployOffer.h"
#include "workspace/orchestration/RevertOutlook.h"
#include "workspace/repair/FrameworkKind.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

// What the window's sheets enable and show, from the state they read. The sheets only apply it.
namespace qel::SheetRules {

// The framework picker: the ticked targets in the picker's order, whatever the order of ticking.
QList<FrameworkKind> chosenFrameworks(const QList<FrameworkKind> &targets, const QSet<FrameworkKind> &selected);
bool canBuildSelected(const QSet<FrameworkKind> &selected);

// The deploy sheet's warning, while no deploy is offered (DeployOffer).
bool deployTipShown(bool lastLocalBuildOk, const QString &buildSessionStatus, DeployOffer::Files files);
// "Deploy to my Vercel": a token beyond white space, and no deploy request on its way.
bool canDeployToVercel(const QString &tokenDraft, bool deployPending);
// The two hosting requests: no deploy request on its way.
bool canRequestHosting(bool deployPending);

// The history sheet's text in place of an empty list: never loaded, or the store's last word.
QString historyEmptyText(const QString &historyStatus);
// A snapshot's creation time as ProjectSnapshotMeta::shownTime shows it.
QString snapshotTime(const QString &createdAt, const QTimeZone &zone = QTimeZone::systemTimeZone());
// A snapshot row's second line: "<count> files · <time>".
QString snapshotLine(const ProjectSnapshotMeta &snapshot, const QTimeZone &zone = QTimeZone::systemTimeZone());
// The second line of the list's row at index: snapshotLine, led by which of the rows of its label
// it is where several share it, from the newest ("2 of 3 so named · 4 files · <time>").
QString snapshotRowLine(const QList<ProjectSnapshotMeta> &snapshots, qsizetype index,
                        const QTimeZone &zone = QTimeZone::systemTimeZone());
// What a row's "Revert" is called: "Revert to <label>, <time>", so that two rows of one label
// are told apart.
QString revertName(const ProjectSnapshotMeta &snapshot, const QTimeZone &zone = QTimeZone::systemTimeZone());
// A row's "Revert" while the history works or asks about a revert already.
bool canRevert(bool historyBusy, bool revertAsked = false);
// The question a "Revert" asks before anything happens: its title, naming the snapshot, and what
// the revert does, saying how the current files are kept (promising an undo from History only
// when a snapshot holds them all), how many files leave the project when the snapshot holds
// fewer, and which come back from where they were kept.
QString revertQuestion(const ProjectSnapshotMeta &snapshot);
QString revertExplanation(const ProjectSnapshotMeta &snapshot, const RevertOutlook &outlook,
                          const QTimeZone &zone = QTimeZone::systemTimeZone());
// What a revert took out of the working copy or copied before it, naming the first files and
// where they are kept; "" when it took nothing.
QString revertNote(const SetAsideFiles &aside);
// The files a revert brought back from where they were kept (kept.copied), and those left there.
QString broughtBackNote(const SetAsideFiles &kept, const QStringList &back);

} // namespace qel::SheetRules
