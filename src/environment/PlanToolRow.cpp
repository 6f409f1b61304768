/*
 * Turns one JSON plan item into a row, filling gaps with defaults so that only a missing id
 * rejects it.
 */
#include "environment/PlanToolRow.h"

#include "common/JsonRead.h"

using namespace Qt::StringLiterals;

namespace qel {

std::optional<PlanToolRow> PlanToolRow::fromPlanItem(const QJsonObject &item)
{
    const std::optional<QString> id = JsonRead::firstText(item, {"toolId"_L1, "id"_L1});
    if (!id)
        return std::nullopt;
    const std::optional<QStringList> commands = JsonRead::stringList(item.value("commands"_L1));
    // An item holding just the id "git" gives label "git", priority "optional" and status
    // "pending". hasCommands is false both when the commands cannot be read as a list of strings
    // and when that list is empty.
    return PlanToolRow{.id = *id,
                       .label = JsonRead::text(item, "label"_L1, *id),
                       .priority = JsonRead::text(item, "priority"_L1, u"optional"_s),
                       .status = JsonRead::text(item, "status"_L1, u"pending"_s),
                       .reason = JsonRead::string(item, "reason"_L1, QString()),
                       .docsUrl = JsonRead::string(item, "docsUrl"_L1, QString()),
                       .hasCommands = commands && !commands->isEmpty()};
}

} // namespace qel
