/*
 * Reduces the project's read-only state and the chat's activity to one sentence that blocks a
 * repair, or an empty string that allows it; the workspace overload only gathers the current
 * values and leaves the decision to the other.
 */
#include "workspace/orchestration/RepairRules.h"

#include "workspace/chat/ChatStore.h"
#include "workspace/orchestration/ProjectPresence.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceState.h"

using namespace Qt::StringLiterals;

namespace qel {

QString RepairRules::offReason(const Input &input)
{
    // The first match wins: with a read-only reason set and the chat busy, only the read-only
    // reason is returned.
    if (!input.readOnlyReason.isEmpty())
        return input.readOnlyReason;
    if (input.chatBusy)
        return ChatStore::busyReason();
    if (input.chatBuilding)
        return chatBuildingReason();
    return {};
}

QString RepairRules::offReason(const Workspace &workspace)
{
    return offReason({.readOnlyReason = workspace.presence().readOnlyReason(),
                      .chatBusy = workspace.chat().isBusy(),
                      .chatBuilding = workspace.state().chatBuildRunning()});
}

QString RepairRules::chatBuildingReason()
{
    return u"The chat's build is running in this project's folder — Fix waits until it ends"_s;
}

QString RepairRules::refusedLine(const QString &why)
{
    return u"Nothing was repaired: "_s + why;
}

} // namespace qel
