/*
 * Builds a process environment by copying this program's own and replacing two variables in the
 * copy, so the environment of the running program itself stays as it was.
 */
#include "common/ToolEnvironment.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace qel::ToolEnvironment {

QProcessEnvironment withLeadingFolders(const QStringList &folders)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString inherited = environment.value(u"PATH"_s);
    environment.insert(u"PATH"_s,
                       (folders + QStringList{inherited.isEmpty() ? u"/usr/bin:/bin"_s : inherited}).join(u':'));
    environment.insert(u"HOME"_s, QDir::homePath());
    return environment;
}

} // namespace qel::ToolEnvironment
