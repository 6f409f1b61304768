#pragma once

#include "standin/StandInService.h"

#include <QStringList>

namespace qel::test {

// Every password the stand-in was sent to sign in with, in order; a refresh of the session, on
// the same path, carries none.
inline QStringList passwordsSentToSignIn(const standin::StandInService &standIn)
{
    QStringList passwords;
    for (const standin::RecordedRequest &request : standIn.requests({"POST", QStringLiteral("/api/auth/desktop")})) {
        if (request.json.contains(QLatin1StringView("password")))
            passwords.append(request.json.value(QLatin1StringView("password")).toString());
    }
    return passwords;
}

} // namespace qel::test
