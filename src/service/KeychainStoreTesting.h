#pragma once

#include <QString>

// Lets tests keep their items apart from the user's and from each other's. Production code
// never includes this header.
namespace qel::KeychainStore::Testing {

QString defaultService();
QString service();
void setService(const QString &service);
void reset();
// Deletes every item of the current service.
void deleteAll();

} // namespace qel::KeychainStore::Testing
