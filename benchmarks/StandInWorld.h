#pragma once

#include "service/APIClient.h"
#include "service/AppConfigTesting.h"
#include "standin/StandInService.h"

#include <QTemporaryDir>

namespace qel::bench {

// A temporary home and the in-process stand-in service, with the shared client signed in to its
// demo account.
struct StandInWorld {
    QTemporaryDir home;
    standin::StandInService standIn;

    // Listens, moves HOME below the temporary home (so that nothing a workspace writes leaves it),
    // gives the demo account the project and signs the shared client in; false when it cannot.
    bool start(const QString &projectId, const QString &framework = QStringLiteral("flutter"))
    {
        if (!home.isValid() || !standIn.listen(0))
            return false;
        qputenv("HOME", home.path().toUtf8());
        const QString demo = QStringLiteral("demo@example.com");
        standIn.state().addProject(demo, {projectId, QStringLiteral("Bench"), framework, QString()});
        AppConfig::Testing::setApiBase(standIn.baseUrl());
        APIClient::shared().setAccessToken(standIn.state().issueSession(demo).accessToken);
        return true;
    }
};

} // namespace qel::bench
