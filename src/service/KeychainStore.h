#pragma once

#include <QString>

#include <optional>

// The user's small secrets (session tokens, the Vercel token), one item per account in the
// Secret Service under the service "revir.vesk.desktop". Every call goes to the Secret Service
// and returns when it answered; no failure reaches the caller. Without a Secret Service nothing
// is stored anywhere and get() yields absent: there is deliberately no file fallback.
namespace qel::KeychainStore {

// Replaces the account's item: the old one is deleted first, so a failed write leaves none.
void set(const QString &value, const QString &account);
// The stored text (possibly empty), or absent when there is no item or it is not UTF-8.
std::optional<QString> get(const QString &account);
void deleteItem(const QString &account);

} // namespace qel::KeychainStore
