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
// cancelled; reads and deletes go on. reset() clears it.
void setStoresRefused(bool refused);
void reset();
// Deletes every item of the current service.
void deleteAll();

// The calls of KeychainStore, on the calling thread once the calls made before them have run.
bool set(const QString &value, const QString &account);
std::optional<QString> get(const QString &account);
void deleteItem(const QString &account);

} // namespace qel::KeychainStore::Testing
