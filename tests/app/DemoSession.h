#pragma once

#include "service/ProjectItem.h"
#include "standin/StandInService.h"

#include <QString>

namespace qel::test {

// The stand-in's demo account, one of its projects, and the requests that keep its session.
inline const ProjectItem kHabits{QStringLiteral("demo-habits"), QStringLiteral("Habit Tracker"),
                                 QStringLiteral("flutter"), QStringLiteral("2026-12-01T09:30:00Z")};
inline const QString kDemo = QStringLiteral("demo@example.com");
inline const standin::RouteKey kRefresh{"POST", QStringLiteral("/api/auth/desktop"), QStringLiteral("refresh")};
inline const standin::RouteKey kTokenGrant{"POST", QStringLiteral("/auth/v1/token")};

} // namespace qel::test
