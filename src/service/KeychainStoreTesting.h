#pragma once

#include <QString>

#include <optional>

// Lets tests keep their items apart from the user's and from each other's. Production code
// never includes this header.
namespace qel::KeychainStore::Testing {

QString defaultService();
QString service();
void setService(const QString &service);
// While set, store() keeps nothing and answers false, as when the keyring's unlock is refused or
// cancelled; reads and deletes go on. Setting it, either way, lets the keyring be asked again.
// reset() clears it. Not while stores are held.
void setStoresRefused(bool refused);
// From now on a store waits, and the calls queued after it with it, as while the keyring asks the
// user for its password.
void holdStores();
// Ends the wait: the stores go on, refused when `refused` (the prompt cancelled), kept otherwise.
void releaseStores(bool refused);
// A store is waiting for releaseStores().
bool isStoreWaiting();
// How many stores asked the keyring since reset(); one that was not asked again is not counted.
int storesAskedCount();
// Releases held stores; the service, the refusal and the count go back to how a run starts.
void reset();
// Deletes every item of the current service.
void deleteAll();

// The calls of KeychainStore, on the calling thread once the calls made before them have run.
bool set(const QString &value, const QString &account);
std::optional<QString> get(const QString &account);
void deleteItem(const QString &account);

} // namespace qel::KeychainStore::Testing
