#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace qel {

// One developer tool of this computer as the Environment panel lists it; identified by its id.
struct ToolRow {
    QString id;
    QString label;
    bool installed = false;
    QString version = {};
    QString detail = {};

    // An entry of the service's status reply: the id under "id", else "toolId"; "installed" may be
    // a boolean or 1/0. None without an id.
    static std::optional<ToolRow> fromStatusEntry(const QJsonObject &entry);
    // An entry of this computer's own host report: the id under "id" only, "installed" a boolean.
    static std::optional<ToolRow> fromReportEntry(const QJsonObject &entry);

    friend bool operator==(const ToolRow &, const ToolRow &) = default;
};

} // namespace qel
