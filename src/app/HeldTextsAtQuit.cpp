#include "app/HeldTextsAtQuit.h"

#include "common/RequestGuard.h"
#include "widgets/AlertPresenter.h"
#include "workspace/files/DetachedUploads.h"

using namespace Qt::StringLiterals;

namespace qel {

namespace {

constexpr int kQuitAnyway = 1;

Alert notKeptAlert(const QStringList &texts)
{
    return {.message = u"Qel could not keep what you typed: the disk is full."_s,
            .informativeText =
                u"The disk had no room for %1 when its window closed, and the service no longer has the project "
                u"to keep it. Make room on the disk, then choose Try Again. Quit Anyway loses what you "
                u"typed there."_s.arg(texts.join(u", "_s)),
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
        if (!guard.ownerAlive())
            co_return;
        co_await uploads.keepHeldAtCloseAside();
    }
}

} // namespace qel
