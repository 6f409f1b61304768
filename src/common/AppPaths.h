#pragma once

#include <QString>

namespace qel::AppPaths {

// "QEL-Projects" in the home folder: the parent of every project's working copy.
QString projectsRoot();

} // namespace qel::AppPaths
