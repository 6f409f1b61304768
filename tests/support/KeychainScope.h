#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace qel::test {

// Whether a D-Bus session bus, and so possibly a Secret Service, is there. scripts/test.sh runs
// every test inside a private session with an unlocked keyring.
bool hasSessionBus();
inline constexpr const char *kNoSessionBus = "no D-Bus session bus: run the tests through scripts/test.sh";

// This process's environment for a child that finds no Secret Service (its session bus address
// leads nowhere) and keeps its home and data in the folder given.
QProcessEnvironment withoutSecretService(const QString &home);

// Empties the test process's own Keychain service when made and when gone, so each test starts
// and leaves it empty.
class KeychainScope final
{
public:
    KeychainScope();
    ~KeychainScope();
    KeychainScope(const KeychainScope &) = delete;
    KeychainScope &operator=(const KeychainScope &) = delete;
};

} // namespace qel::test
