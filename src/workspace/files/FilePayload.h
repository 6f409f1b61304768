#pragma once

#include "workspace/files/WorkspaceFileItem.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

// The files a code-generation request carries as context, and in which order.
namespace qel::FilePayload {

// How much a file is likely to matter to a code generator, from -130 to +70: application sources
// and source folders count up, configuration a little; dependencies, build output, version
// control and texts over 80000 characters count down. The folder tests look anywhere in the path.
int score(const WorkspaceFileItem &file);

// {"path", "content"} of the first max files: the preferred paths first (compared without letter
// case), then by score; files the order does not separate keep their order. Paths and contents
// go out whole, exactly as held; files that are not held stay out.
QJsonArray choose(const QList<WorkspaceFileItem> &files, int max, const QStringList &preferPaths);

} // namespace qel::FilePayload
