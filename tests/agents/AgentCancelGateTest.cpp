/*
 * Pins the gate's two answers about a stop: a latch that new work clears, and one kept for each
 * piece of work.
 */
#include "agents/AgentCancelGate.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qel;

TEST(AgentCancelGate, LatchesAStopUntilNewWorkBeginsAndAnnouncesEveryAssignment)
{
    AgentCancelGate gate;
    QSignalSpy changes(&gate, &AgentCancelGate::changed);
    EXPECT_FALSE(gate.isCancelled());

    gate.requestCancel();
    gate.requestCancel();
    EXPECT_TRUE(gate.isCancelled());
    EXPECT_EQ(changes.count(), 2);

    gate.beginWork();
    EXPECT_FALSE(gate.isCancelled());
    gate.requestCancel();
    EXPECT_TRUE(gate.isCancelled());
    // Two stops, one beginWork and a last stop make four signals, so even a repeated stop is
    // announced.
    EXPECT_EQ(changes.count(), 4);
}

TEST(AgentCancelGate, WorkStillLearnsOfItsStopAfterNewerWorkClearedTheLatch)
{
    AgentCancelGate gate;
    const quint64 repair = gate.beginWork();
    gate.requestCancel();
    const quint64 build = gate.beginWork();
    EXPECT_FALSE(gate.isCancelled());
    EXPECT_TRUE(gate.wasCancelled(repair));
    EXPECT_FALSE(gate.wasCancelled(build));
}
