/*
 * Works on paths as text, so symbolic links are not followed.
 */
#include "common/AppPaths.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace qel::AppPaths {

QString projectsRoot()
{
    return QDir::homePath() + u"/QEL-Projects"_s;
}

QString workingCopyAround(const QString &folder)
{
    const QString projects = QDir::cleanPath(projectsRoot());
    const QString path = QDir::cleanPath(folder);
    // The added slash keeps a sibling such as "QEL-Projects2" from matching.
    if (!path.startsWith(projects + u'/'))
        return path;
    // For "app/src" below the projects folder, the first section is "app".
    return projects + u'/' + path.mid(projects.size() + 1).section(u'/', 0, 0);
}

QString displayPath(const QString &path)
{
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == "/"_L1 || !path.startsWith(home))
        return path;
    if (path.size() == home.size())
        return u"~"_s;
    if (path.at(home.size()) != u'/')
        return path;
    return u'~' + path.mid(home.size());
}

} // namespace qel::AppPaths
