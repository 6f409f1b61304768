#pragma once

#include "workspace/repair/FrameworkKind.h"
#include "workspace/repair/FrameworkValidator.h"
#include "workspace/repair/IssueCategory.h"
#include "workspace/runners/WatchedRun.h"

#include <QCoro/QCoroTask>

#include <optional>

// The one way the repair flows ask whether the project is clean now.
namespace qel::ValidateAgent {

// Chooses the mode: a full build when forced or when no category is given, otherwise a quick
// analysis for a category that prefers one. Announces the choice on onLog ("[agent:validate] …"),
// then hands the work to the validator on the same channel and returns its result unchanged.
// Main thread; `validator` must outlive the task.
QCoro::Task<FrameworkValidator::Result> run(FrameworkKind kind, std::optional<IssueCategory> lastCategory,
                                            bool forceFullBuild, FrameworkValidator &validator, LineHandler onLog);

} // namespace qel::ValidateAgent
