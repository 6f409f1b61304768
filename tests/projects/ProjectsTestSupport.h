#pragma once

#include "service/APIClient.h"
#include "service/ProjectItem.h"

#include "support/StandInFixture.h"
#include "support/TestCases.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>

namespace qel {

// GoogleTest finds this by argument-dependent lookup, so it must stay in ProjectItem's own
// namespace. A failed comparison then shows the four fields.
inline void PrintTo(const ProjectItem &item, std::ostream *out)
{
    *out << "{" << item.id().toStdString() << ", " << item.title().toStdString() << ", "
         << item.framework().toStdString() << ", " << item.updatedAt().toStdString() << "}";
}

} // namespace qel

namespace qel::test {

inline const standin::RouteKey kListProjects{"GET", QStringLiteral("/api/projects")};
inline const standin::RouteKey kCreateProject{"POST", QStringLiteral("/api/projects")};
inline const QString kDemoEmail = QStringLiteral("demo@example.com");

// A file that can't be opened reads as "<missing>", which keeps it distinct from an empty one in a
// comparison.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The demo account's projects as the stand-in lists them.
inline QList<ProjectItem> demoProjectsOf(standin::StandInService &standIn)
{
    QList<ProjectItem> projects;
    for (const standin::Project &project : standIn.state().projects(kDemoEmail))
        projects.append(ProjectItem(project.id, project.title, project.framework, project.updatedAt));
    return projects;
}

// The in-process stand-in with the service client signed in as the demo account.
class SignedInStandInTest : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        APIClient::shared().setAccessToken(standIn().state().issueSession(kDemoEmail).accessToken);
    }

    QList<ProjectItem> demoProjects() { return demoProjectsOf(standIn()); }
};

} // namespace qel::test
