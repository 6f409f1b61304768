/*
 * Lets a test drive RunActions for a Next.js project against a recording world. The world supplies
 * the ports RunActions is built on, so a test acts through runActions and then reads back the
 * recorded calls and assistant lines. compileError gives such a test server output with a compile
 * error in it.
 */
#pragma once

#include "agents/AgentCancelGate.h"
#include "support/RecordingProcessKiller.h"
#include "support/RecordingRunPorts.h"
#include "workspace/orchestration/DevServerRoad.h"
#include "workspace/orchestration/RunActions.h"
#include "workspace/orchestration/WorkspaceState.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qel::test {

inline const QString kWebRoot = QStringLiteral("/home/user/QEL-Projects/p1");

// What `next dev` prints for a page whose file (relative to kWebRoot) does not compile.
inline QStringList compileError(const QString &file)
{
    return {QStringLiteral("○ Compiling / ..."),
            QStringLiteral("⨯ ./") + file,
            QStringLiteral("Error:"),
            QStringLiteral("x Expression expected"),
            QStringLiteral(",-[") + kWebRoot + u'/' + file + QStringLiteral(":1:16]"),
            QStringLiteral("1 | const broken = ;"),
            QStringLiteral("`----"),
            QStringLiteral("Import trace for requested module:"),
            QStringLiteral("./") + file,
            QStringLiteral("GET / 500 in 20855ms")};
}

// The run actions of a Next.js project at kWebRoot over a recorded world.
class WebRunTest : public ::testing::Test
{
protected:
    // Members are built before this body runs, so runActions already exists when the root and
    // framework are set.
    WebRunTest()
    {
        world.files.nodeRoot = kWebRoot;
        world.files.detected = FrameworkKind::NextJs;
    }

    bool called(const QString &call) const { return world.calls.contains(call); }
    bool calledStartingWith(const QString &prefix) const { return !world.callsStartingWith(prefix).isEmpty(); }
    // Part of one line is enough; text spread over two lines is not found.
    bool chatSays(const QString &text) const
    {
        return std::any_of(world.chat.assistantLines.cbegin(), world.chat.assistantLines.cend(),
                           [&text](const QString &line) { return line.contains(text); });
    }

    RecordingProcessKiller killer;
    RecordingRunWorld world;
    WorkspaceState state{QStringLiteral("nextjs")};
    AgentCancelGate gate;
    BuildProcessKillSwitch killSwitch;
    // Declared last because it is built from the members above, which must exist before it and
    // outlive it.
    RunActions runActions{world.ports(), state, gate, killSwitch};
};

} // namespace qel::test
