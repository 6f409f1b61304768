// Signs in against an in-process stand-in of the service and refreshes the session twice, in an
// environment whose Secret Service keeps nothing; prints whether the user is signed in and how
// often the store said the session will not be remembered, as "signed-in told <count>".
#include "common/SignalWait.h"
#include "service/APIClient.h"
#include "service/AppConfigTesting.h"
#include "service/AuthStore.h"
#include "service/KeychainStoreTesting.h"
#include "standin/StandInService.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> signInAndRefresh(qel::AuthStore *auth, int *told)
{
    co_await auth->signIn(u"demo@example.com"_s, u"demo-password"_s);
    co_await auth->refreshSession();
    co_await auth->refreshSession();
    // The keyring is asked in the background: the first answer tells, and the later ones are in
    // once its queue has run dry and their results have come back.
    if (*told == 0)
        co_await qel::waitForSignal(auth, &qel::AuthStore::sessionNotRemembered, std::chrono::seconds(30));
    qel::KeychainStore::Testing::get(u"email"_s);
    QTimer::singleShot(0, auth, [auth, told] {
        std::printf("%s told %d\n", auth->isAuthenticated() ? "signed-in" : "signed-out", *told);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    qel::standin::StandInService standIn;
    if (!standIn.listen(0))
        return 2;
    qel::AppConfig::Testing::setApiBase(standIn.baseUrl());
    qel::AppConfig::Testing::setSupabaseURL(standIn.baseUrl());

    qel::AuthStore auth;
    int told = 0;
    QObject::connect(&auth, &qel::AuthStore::sessionNotRemembered, &auth, [&told] { ++told; });
    QTimer::singleShot(0, &application, [&auth, &told] { signInAndRefresh(&auth, &told); });
    return QCoreApplication::exec();
}
