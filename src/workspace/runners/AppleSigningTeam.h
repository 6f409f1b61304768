#pragma once

#include "common/LineHandler.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>
#include <optional>

// The Apple development team a physical-device iOS build is signed with, found without asking:
// the one remembered from an earlier build, else the one the project's Xcode project names, else
// that of a code-signing certificate in the user's keychain, else the maker's own team when its
// certificate is present.
namespace qel::AppleSigningTeam {

inline constexpr QLatin1StringView kRememberedTeamKey{"qel.ios.developmentTeam"};
// `security` may wait on a locked keychain; past this the listing counts as empty.
inline constexpr std::chrono::milliseconds kIdentityListingLimit{std::chrono::seconds(15)};

// Each decision is one line to onLine (which may be empty).
QCoro::Task<std::optional<QString>> resolve(std::optional<QString> projectRoot, LineHandler onLine,
                                            std::chrono::milliseconds identityLimit = kIdentityListingLimit);
// Keeps a valid identifier, as given, for later builds; anything else is ignored.
void remember(const QString &team);
// Ten upper-case letters or digits, once blanks and line breaks around it are ignored.
bool isValidTeamId(const QString &candidate);

} // namespace qel::AppleSigningTeam
