#pragma once

#include "environment/PlanToolRow.h"

#include <QColor>
#include <QWidget>

namespace qel {

// One entry of the install plan: its state's symbol, its name with its priority, why it is
// planned and its state as the service words it.
class PlanRowView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlanRowView)

public:
    explicit PlanRowView(const PlanToolRow &row, QWidget *parent = nullptr);

    // The symbol and colour of a plan state, compared exactly; any other state is a muted circle.
    static QString planIcon(const QString &status);
    static QColor planColor(const QString &status);
};

} // namespace qel
