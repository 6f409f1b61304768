/*
 * Picks one validation mode, logs the pick, and runs the validator inside the same coroutine.
 */
#include "agents/ValidateAgent.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace qel::ValidateAgent {

namespace {

ValidationMode modeFor(std::optional<IssueCategory> lastCategory, bool forceFullBuild)
{
    // The empty case must be settled here, because the next statement dereferences the category.
    if (forceFullBuild || !lastCategory)
        return ValidationMode::FullBuild;
    return prefersQuickAnalyze(*lastCategory) ? ValidationMode::QuickAnalyze : ValidationMode::FullBuild;
}

} // namespace

QCoro::Task<FrameworkValidator::Result> run(FrameworkKind kind, std::optional<IssueCategory> lastCategory,
                                            bool forceFullBuild, FrameworkValidator &validator, LineHandler onLog)
{
    const ValidationMode mode = modeFor(lastCategory, forceFullBuild);
    QString decision = "[agent:validate] "_L1 + label(kind) + u" · mode="_s + rawValue(mode);
    if (lastCategory)
        decision += u" · after "_s + label(*lastCategory);
    // The handler may be empty, hence the test. The line has to go out before the handler is moved
    // into the validator call below.
    if (onLog)
        onLog(decision);
    co_return co_await validator.validate(kind, mode, std::move(onLog));
}

} // namespace qel::ValidateAgent
