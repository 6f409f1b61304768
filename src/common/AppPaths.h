#pragma once

#include <QString>

namespace qel::AppPaths {

// "QEL-Projects" in the home folder: the parent of every project's working copy.
QString projectsRoot();

// The working copy a folder lies in: its project's folder in "QEL-Projects", else the folder
// itself (cleaned, not resolved).
QString workingCopyAround(const QString &folder);

// The path for display, with the home folder written "~": only as its leading part, and only when
// "/" or the end follows ("/home/ann" → "~", "/home/ann/app" → "~/app", "/home/anna" unchanged).
QString displayPath(const QString &path);

} // namespace qel::AppPaths
