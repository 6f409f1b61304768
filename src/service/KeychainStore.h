#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The user's small secrets (session tokens, the Vercel token), one item per account in the
// Secret Service under the service "revir.vesk.desktop". Every call goes to the Secret Service,
// off the main thread: it may keep a call waiting while it asks the user to unlock the keyring.
// The calls run one after another in the order they were made. No failure reaches the caller
// beyond store()'s result. Without a Secret Service nothing is stored anywhere and read() yields
// absent: there is deliberately no file fallback.
namespace qel::KeychainStore {

// Replaces the account's item: the old one is deleted first, so a failed write leaves none. False
// when the item was not stored (no Secret Service, a refused or cancelled unlock); once that
// happened, later stores of this run answer false without asking the keyring again.
QCoro::Task<bool> store(QString value, QString account);
// The stored text (possibly empty), or absent when there is no item or it is not UTF-8.
QCoro::Task<std::optional<QString>> read(QString account);
QCoro::Task<> remove(QString account);

} // namespace qel::KeychainStore
