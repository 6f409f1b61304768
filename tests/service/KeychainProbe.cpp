// Stores a value under the given service and reads it back, printing "present" or "absent":
// run by the keychain tests in an environment without a Secret Service.
#include "service/KeychainStore.h"
#include "service/KeychainStoreTesting.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    qel::KeychainStore::Testing::setService(arguments.at(1));
    qel::KeychainStore::Testing::set(arguments.at(2), QStringLiteral("probe"));
    std::puts(qel::KeychainStore::Testing::get(QStringLiteral("probe")) ? "present" : "absent");
    return 0;
}
