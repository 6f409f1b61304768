#pragma once

#include "widgets/AlertPresenter.h"

namespace qel {

// Alerts as message boxes, shown without a nested event loop, over the window the user is in. They
// come by themselves, so they take no key focus and no typed key acts on them until the user clicks
// into one once it could be seen; Escape, which each shows, closes it with no button chosen
// (KeyHold), as does closing it some other way. No alert keeps a program without windows running.
class MessageBoxAlertPresenter final : public AlertPresenter
{
public:
    QCoro::Task<int> present(Alert alert) override;
};

} // namespace qel
