#pragma once

#include "workspace/files/ProjectSnapshotMeta.h"
#include "workspace/files/WorkingCopy.h"
#include "workspace/repair/FrameworkKind.h"

#include <QList>
#include <QSet>
#include <QString>

// What the window's sheets enable and show, from the state they read. The sheets only apply it.
namespace qel::SheetRules {

// The framework picker: the ticked targets in the picker's order, whatever the order of ticking.
QList<FrameworkKind> chosenFrameworks(const QList<FrameworkKind> &targets, const QSet<FrameworkKind> &selected);
bool canBuildSelected(const QSet<FrameworkKind> &selected);

// The deploy sheet's warning, while no successful local build is known.
bool deployTipShown(bool lastLocalBuildOk, const QString &buildSessionStatus);
// "Deploy to my Vercel": a token beyond white space, and no deploy request on its way.
bool canDeployToVercel(const QString &tokenDraft, bool deployPending);
// The two hosting requests: no deploy request on its way.
bool canRequestHosting(bool deployPending);

// The history sheet's text in place of an empty list: never loaded, or the store's last word.
QString historyEmptyText(const QString &historyStatus);
// A snapshot row's second line: "<count> files · <time to the second>".
QString snapshotLine(const ProjectSnapshotMeta &snapshot);
bool canRevert(bool historyBusy);
// What a revert took out of the working copy, naming the first files and where they are kept;
// "" when it took nothing.
QString revertNote(const SetAsideFiles &aside);

} // namespace qel::SheetRules
