#pragma once

#include "environment/ToolRow.h"

#include <QWidget>

namespace qel {

// One detected tool: found or missing, its name, its version and detail, and "Ready" or "Missing".
class ToolRowView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolRowView)

public:
    explicit ToolRowView(const ToolRow &row, QWidget *parent = nullptr);

    // The version and the detail, each left out when empty, joined by " · ".
    static QString detailLine(const ToolRow &row);
};

} // namespace qel
