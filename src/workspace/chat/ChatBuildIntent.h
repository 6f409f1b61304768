#pragma once

#include "workspace/chat/ChatBuildAction.h"

#include <QString>
#include <QStringList>

#include <optional>

// Tells whether a chat prompt asks for a local build, run, deploy or repair rather than for new
// code, from the prompt, the project's framework name and its file paths. Stateless and pure;
// patterns ignore letter case and give "\b", "\s" and "\w" their Unicode meaning.
namespace qel::ChatBuildIntent {

// The action a prompt asks for; absent for an ordinary generation request.
std::optional<ChatBuildAction> resolve(const QString &prompt, const QString &framework, const QStringList &filePaths);

// The build that follows a finished generation.
std::optional<ChatBuildAction> autoBuildAfterCodegen(const QString &framework, const QStringList &filePaths);

} // namespace qel::ChatBuildIntent
