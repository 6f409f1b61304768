#pragma once

#include <QString>
#include <QStringList>

namespace qel {

class BuildSessionFields;
class DeviceFields;

// The build output the bottom pane shows and copies: each of the three values from the build
// session while it has one, else from the device run, each on its own, so a text may join the
// session's log with the device run's errors.
struct BuildOutput {
    QString status;
    QStringList logLines;
    QStringList errorLines;

    static BuildOutput choose(const BuildSessionFields &session, const DeviceFields &devices);

    // "Copy errors": the device run's error lines, then the last 40 lines of its log.
    static QString deviceErrorsWithLogTail(const DeviceFields &devices);
    static constexpr qsizetype kErrorLogTail = 40;
};

} // namespace qel
