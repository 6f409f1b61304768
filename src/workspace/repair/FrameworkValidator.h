#pragma once

#include "workspace/repair/FrameworkKind.h"
#include "workspace/repair/ValidationMode.h"
#include "workspace/runners/WatchedRun.h"

#include <QCoro/QCoroTask>

#include <QStringList>

namespace qel {

// Checks the project, as it now stands in its working copy, with the real toolchain of its kind.
// The workspace's validator works on the open project's stores; the repair flows reach it only
// through the validation agent.
class FrameworkValidator
{
public:
    struct Result {
        bool ok = false;
        QStringList errors; // the lines that explain a failure; none when it passed
        QStringList logs;
        ValidationMode mode = ValidationMode::FullBuild; // the mode that actually ran
        FrameworkKind framework = FrameworkKind::Flutter;

        friend bool operator==(const Result &, const Result &) = default;
    };

    virtual ~FrameworkValidator() = default;

    // Never fails: a missing folder, a failed tool, a time-out or a Stop is a result whose ok is
    // false. Progress and tool lines go to onLog (when set) on the main thread, in the order they
    // arise.
    virtual QCoro::Task<Result> validate(FrameworkKind kind, ValidationMode mode, LineHandler onLog) = 0;

protected:
    FrameworkValidator() = default;
    Q_DISABLE_COPY_MOVE(FrameworkValidator)
};

} // namespace qel
