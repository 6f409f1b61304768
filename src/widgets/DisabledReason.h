#pragma once

#include <QString>

class QWidget;

// A control that is off says why: while disabled, its tooltip and accessible description give the
// reason; enabled again, both are its own help text (none when empty).
namespace qel::DisabledReason {

void apply(QWidget &control, bool enabled, const QString &reason, const QString &help = {});

} // namespace qel::DisabledReason
