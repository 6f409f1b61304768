/*
 * Asks the user, for as long as texts held at window close remain, whether to try again or quit
 * without them. Each round builds the alert from the current list, grouped by reason, then has the
 * uploads object retry and reads the list afresh. The uploads object may go away during either
 * wait, so a guard is checked after both.
 */
#include "app/HeldTextsAtQuit.h"

#include "common/RequestGuard.h"
#include "widgets/AlertPresenter.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/ProjectHistoryStore.h"

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// The position of "Quit Anyway" in the buttons of notKeptAlert, counted from zero; the two must
// change together.
constexpr int kQuitAnyway = 1;

// Each text's own reason, most at stake first: where the service holds no copy, Quit Anyway loses it.
QString reasonLine(NotWritten::Why why, const QString &paths)
{
    const QString cap = QString::number(ProjectHistoryStore::maxSnapshotFiles);
    switch (why) {
    case NotWritten::Why::NoRoomProjectGone:
        return u"%1 — the service no longer has the project: lost at Quit Anyway."_s.arg(paths);
    case NotWritten::Why::NoRoomNoSnapshot:
        return u"%1 — no snapshot at the service keeps it: lost at Quit Anyway."_s.arg(paths);
    case NotWritten::Why::NoRoomPastCapUnsent:
        // Both values go into one arg call, which substitutes in a single pass, so a path
        // containing "%2" stays intact.
        return u"%1 — past the %2 files the snapshot taken at close holds, and the backup did not reach the "
               u"service: lost at Quit Anyway."_s.arg(paths, cap);
    case NotWritten::Why::NoRoomPastCap:
        return u"%1 — past the %2 files the snapshot taken at close holds, in the service's copy of the project: "
               u"after Quit Anyway, only there."_s.arg(paths, cap);
    // Of the reasons listed in notKeptAlert, only NoRoom arrives here.
    default:
        return u"%1 — not kept at the service: lost at Quit Anyway."_s.arg(paths);
    }
}

Alert notKeptAlert(const QList<DetachedUploads::HeldText> &texts)
{
    constexpr NotWritten::Why kOrder[] = {NotWritten::Why::NoRoomProjectGone, NotWritten::Why::NoRoomNoSnapshot,
                                          NotWritten::Why::NoRoomPastCapUnsent, NotWritten::Why::NoRoom,
                                          NotWritten::Why::NoRoomPastCap};
    QStringList lines;
    // Only reasons listed in kOrder produce a line. With a and c held for NoRoom and b for
    // NoRoomProjectGone, b's line comes first, then one line for "a, c".
    for (const NotWritten::Why why : kOrder) {
        QStringList paths;
        for (const DetachedUploads::HeldText &text : texts) {
            if (text.why == why)
                paths.append(text.path);
        }
        if (!paths.isEmpty())
            lines.append(reasonLine(why, paths.join(u", "_s)));
    }
    return {.message = u"Qel could not keep these texts on disk: the disk is full."_s,
            .informativeText = u"The disk had no room for them when their window closed.\n\n%1\n\nMake room on the "
                               u"disk, then choose Try Again."_s.arg(lines.join(u'\n')),
            .style = Alert::Style::Warning,
            .buttons = {u"Try Again"_s, u"Quit Anyway"_s}};
}

} // namespace

QCoro::Task<> keepHeldTextsAtQuit(DetachedUploads &uploads, AlertPresenter &alerts)
{
    const RequestGuard guard(&uploads);
    while (guard.ownerAlive() && !uploads.textsHeldAtClose().isEmpty()) {
        // Closed without a choice, the alert loses nothing: it is tried again.
        if (co_await alerts.present(notKeptAlert(uploads.textsHeldAtClose())) == kQuitAnyway)
            co_return;
        // The loop's own condition makes the same check after the retry.
        if (!guard.ownerAlive())
            co_return;
        co_await uploads.keepHeldAtCloseAside();
    }
}

} // namespace qel
