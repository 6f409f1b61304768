/*
 * Picks one text by the enabled state and writes state, tooltip and accessible description
 * together, keeping them in step.
 */
#include "widgets/DisabledReason.h"

#include <QWidget>

namespace qel::DisabledReason {

void apply(QWidget &control, bool enabled, const QString &reason, const QString &help)
{
    const QString &shown = enabled ? help : reason;
    control.setEnabled(enabled);
    control.setToolTip(shown);
    control.setAccessibleDescription(shown);
}

} // namespace qel::DisabledReason
