/*
 * Reads tool rows from two JSON sources that differ in where the id may stand and how "installed"
 * is written; both then share rowWithId for the remaining fields.
 */
#include "environment/ToolRow.h"

#include "common/JsonRead.h"

using namespace Qt::StringLiterals;

namespace qel {
namespace {

ToolRow rowWithId(const QString &id, const QJsonObject &entry, std::optional<bool> installed)
{
    // The id stands in for a missing label, and an "installed" value that could not be read counts
    // as not installed.
    return {.id = id,
            .label = JsonRead::text(entry, "label"_L1, id),
            .installed = installed.value_or(false),
            .version = JsonRead::string(entry, "version"_L1, QString()),
            .detail = JsonRead::string(entry, "detail"_L1, QString())};
}

} // namespace

std::optional<ToolRow> ToolRow::fromStatusEntry(const QJsonObject &entry)
{
    const std::optional<QString> id = JsonRead::firstText(entry, {"id"_L1, "toolId"_L1});
    if (!id)
        return std::nullopt;
    return rowWithId(*id, entry, JsonRead::flag(entry, "installed"_L1));
}

std::optional<ToolRow> ToolRow::fromReportEntry(const QJsonObject &entry)
{
    const std::optional<QString> id = JsonRead::text(entry, "id"_L1);
    if (!id)
        return std::nullopt;
    return rowWithId(*id, entry, JsonRead::boolean(entry, "installed"_L1));
}

} // namespace qel
