#pragma once

#include "standin/StandInService.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace qel::test {

// Starts an in-process stand-in on a free port, points the program's configuration at it and
// leaves the shared service client without token or hook.
class StandInTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    standin::StandInService &standIn() { return *m_standIn; }
    // The requests recorded from that index on that name the project, as "METHOD path".
    QStringList requestsNamingProject(const QString &projectId, qsizetype first);
    // A new stand-in in place of the old one, which the configuration points at: as after a
    // restart of the service, it knows none of the sessions, files or scripts the old one was given.
    void restartStandIn();

private:
    std::unique_ptr<standin::StandInService> m_standIn;
};

} // namespace qel::test
