#pragma once

#include <QString>

namespace qel::test {

// Whether a D-Bus session bus, and so possibly a Secret Service, is there. scripts/test.sh runs
// every test inside a private session with an unlocked keyring.
bool hasSessionBus();
inline constexpr const char *kNoSessionBus = "no D-Bus session bus: run the tests through scripts/test.sh";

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
