#include "environment/ProcessSupervisor.h"

#include <gtest/gtest.h>

using namespace qel;

TEST(ProcessSupervisorTest, OneSupervisorServesTheWholeProcess)
{
    EXPECT_EQ(&ProcessSupervisor::shared(), &ProcessSupervisor::shared());
}

TEST(ProcessSupervisorTest, StoppingWithNothingStartedLeavesNothingRunning)
{
    ProcessSupervisor::shared().stopAll();
    ProcessSupervisor::shared().stopAll();
    EXPECT_FALSE(ProcessSupervisor::shared().isFlutterRunning());
}
