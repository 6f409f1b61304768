#include "common/AppPaths.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace qel::AppPaths {

QString projectsRoot()
{
    return QDir::homePath() + u"/QEL-Projects"_s;
}

} // namespace qel::AppPaths
