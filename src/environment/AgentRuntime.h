#pragma once

#include "common/CancelToken.h"
#include "common/Expected.h"
#include "common/ToolPaths.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// What the local agents need before they can run: a Node.js executable and a fresh copy of
// each agent's script, fetched from the service.
namespace qel::AgentRuntime {

inline constexpr std::chrono::milliseconds kDownloadLimit{60'000};

// The Node.js executable: the usual install folders (the Mac's, then this computer's and PATH),
// then the versions nvm installed, highest version first, then the login shell's answer.
QCoro::Task<std::optional<QString>> findNode(std::chrono::milliseconds shellLimit = ToolPaths::kLoginShellLimit);

// Whether scripts may come from this address: the configured service's own origin, over https,
// or over http when that origin is this computer (the local stand-in).
bool isServiceScriptAddress(const QUrl &url);

// Fetches the script with a plain GET (none of the program's headers, same-origin redirects
// only) and writes it atomically, readable by this user only, over the destination. On any
// failure (a refused address, the network, a status outside 2xx, the limit, a cancel) the
// destination keeps what it held. The error is a sentence fit to show.
QCoro::Task<Expected<Done, QString>> download(QString url, QString destination, CancelTokenPtr cancel = {},
                                              std::chrono::milliseconds limit = kDownloadLimit);

} // namespace qel::AgentRuntime
