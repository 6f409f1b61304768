/*
 * Keeps keyring contents from passing between tests by wiping the store at both ends of a scope,
 * and builds child environments whose bus address names a socket under the given home.
 */
#include "support/KeychainScope.h"

#include "service/KeychainStoreTesting.h"

#include <QtGlobal>

namespace qel::test {

bool hasSessionBus()
{
    // A variable that is set but empty counts as no bus.
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

QProcessEnvironment withoutSecretService(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Overwritten rather than removed, because D-Bus libraries look for a default bus when the
    // variable is unset.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + home + QStringLiteral("/no-bus"));
    environment.insert(QStringLiteral("HOME"), home);
    // Inherited XDG values would take precedence over HOME, so they are replaced too.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    return environment;
}

KeychainScope::KeychainScope()
{
    KeychainStore::Testing::deleteAll();
}

KeychainScope::~KeychainScope()
{
    // A store a test left waiting for the keyring goes on first, or the queue never runs dry.
    KeychainStore::Testing::releaseStores(false);
    KeychainStore::Testing::deleteAll();
}

} // namespace qel::test
