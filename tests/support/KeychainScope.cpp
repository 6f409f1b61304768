#include "support/KeychainScope.h"

#include "service/KeychainStoreTesting.h"

#include <QtGlobal>

namespace qel::test {

bool hasSessionBus()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

KeychainScope::KeychainScope()
{
    KeychainStore::Testing::deleteAll();
}

KeychainScope::~KeychainScope()
{
    KeychainStore::Testing::deleteAll();
}

} // namespace qel::test
