// The product plan the agents propose before they build.
#include "workspace/chat/ChatStore.h"

namespace qel {

// The plan's own keys (summary, steps, files, questions, "clear") are read by the plan card's
// parser; what the request needs is that a plan now waits, with the prompt that produced it.
void ChatStore::applyPlan(const QJsonObject &plan, const QString &originalPrompt)
{
    Q_UNUSED(plan)
    ProductPlanPending pending;
    pending.originalPrompt = originalPrompt;
    setPendingPlan(pending);
    setPlanAnswers({});
    setAwaitingPlanApproval(true);
}

} // namespace qel
