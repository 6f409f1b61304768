/*
 * Checks how build output is picked from two sources, the build session and the device run, and
 * how the text for copied errors is put together. The first test fills the session step by step
 * over a device run that has every value, and chooses again after each step.
 */
#include "workspace/orchestration/BuildOutput.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/orchestration/DeviceFieldValues.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

TEST(BuildOutput, TakesEachValueFromTheSessionWhileItHasOneElseFromTheDeviceRun)
{
    BuildSessionStore session{u"p1"_s};
    DeviceFieldValues devices;
    devices.setJobStatus(u"running"_s);
    devices.setJobLogs({u"device log"_s});
    devices.setJobErrors({u"device error"_s});

    // The new session has nothing to offer yet, so all three values are the device's.
    BuildOutput output = BuildOutput::choose(session, devices);
    EXPECT_EQ(output.status, u"running"_s);
    EXPECT_EQ(output.logLines, QStringList{u"device log"_s});
    EXPECT_EQ(output.errorLines, QStringList{u"device error"_s});

    session.setLogs({u"session log"_s});
    // Each field falls back on its own: the session's logs now win, while the status and the
    // errors still come from the device run.
    output = BuildOutput::choose(session, devices);
    EXPECT_EQ(output.status, u"running"_s);
    EXPECT_EQ(output.logLines, QStringList{u"session log"_s});
    EXPECT_EQ(output.errorLines, QStringList{u"device error"_s});

    session.setStatus(u"failed"_s);
    session.setErrors({u"session error"_s});
    output = BuildOutput::choose(session, devices);
    EXPECT_EQ(output.status, u"failed"_s);
    EXPECT_EQ(output.errorLines, QStringList{u"session error"_s});
}

TEST(BuildOutput, CopiedErrorsAreTheDeviceErrorsThenTheLast40LogLines)
{
    DeviceFieldValues devices;
    QStringList logs;
    for (int i = 1; i <= 100; ++i)
        logs.append(QString::number(i));
    devices.setJobLogs(logs);
    // Of 100 lines the last 40 remain, 61 to 100. With no errors the text starts directly with the
    // first of them, without an empty line before it.
    EXPECT_EQ(BuildOutput::deviceErrorsWithLogTail(devices), logs.mid(60).join(u'\n'));

    devices.setJobErrors({u"a"_s, u"b"_s, u"c"_s});
    // Ten lines are fewer than 40, so all of them follow the three errors.
    devices.setJobLogs(logs.mid(0, 10));
    EXPECT_EQ(BuildOutput::deviceErrorsWithLogTail(devices),
              (QStringList{u"a"_s, u"b"_s, u"c"_s} + logs.mid(0, 10)).join(u'\n'));
}

} // namespace
