// Signs in against an in-process stand-in of the service and refreshes the session twice, in an
// environment whose Secret Service keeps nothing; prints whether the user is signed in and how
// often the store said the session will not be remembered, as "signed-in told <count>".
#include "service/APIClient.h"
#include "service/AppConfigTesting.h"
#include "service/AuthStore.h"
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
    std::printf("%s told %d\n", auth->isAuthenticated() ? "signed-in" : "signed-out", *told);
    std::fflush(stdout);
    QCoreApplication::quit();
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
