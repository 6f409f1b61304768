#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace qel {

// One entry of the service's install plan for missing tools; identified by its id. The install
// commands themselves are not kept: approvals name tools by id.
struct PlanToolRow {
    QString id;
    QString label;
    QString priority = QStringLiteral("optional");
    QString status = QStringLiteral("pending");
    QString reason = {};
    QString docsUrl = {};
    bool hasCommands = false;

    // An item of the reply's "plan": the id under "toolId", else "id". None without an id.
    static std::optional<PlanToolRow> fromPlanItem(const QJsonObject &item);

    friend bool operator==(const PlanToolRow &, const PlanToolRow &) = default;
};

} // namespace qel
