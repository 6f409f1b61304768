#pragma once

#include "widgets/AlertPresenter.h"

namespace qel {

// Alerts as application-modal message boxes, shown without a nested event loop.
class MessageBoxAlertPresenter final : public AlertPresenter
{
public:
    QCoro::Task<int> present(Alert alert) override;
};

} // namespace qel
