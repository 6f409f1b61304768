#include "workspace/runners/RunnerEnvironment.h"

#include <QDir>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace qel::RunnerEnvironment {
namespace {

// An empty inherited PATH adds nothing: an empty element would put the working folder, the
// user's project, on the search path.
QProcessEnvironment withPath(QStringList folders)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString inherited = environment.value(u"PATH"_s);
    if (!inherited.isEmpty())
        folders.append(inherited);
    environment.insert(u"PATH"_s, folders.join(u':'));
    return environment;
}

QStringList flutterFolders()
{
    const QString home = QDir::homePath();
    return {home + u"/development/flutter/bin"_s, home + u"/flutter/bin"_s, u"/opt/homebrew/bin"_s,
            u"/usr/local/bin"_s};
}

} // namespace

QProcessEnvironment flutter()
{
    QProcessEnvironment environment = withPath(flutterFolders());
    environment.insert(u"HOME"_s, QDir::homePath());
    environment.insert(u"CI"_s, u"true"_s);
    return environment;
}

QProcessEnvironment flutterRun()
{
    QProcessEnvironment environment = withPath(flutterFolders());
    environment.insert(u"HOME"_s, QDir::homePath());
    environment.insert(u"FLUTTER_SUPPRESS_ANALYTICS"_s, u"true"_s);
    return environment;
}

QProcessEnvironment node()
{
    QProcessEnvironment environment = withPath({u"/opt/homebrew/bin"_s, u"/usr/local/bin"_s});
    // The install scripts of dependencies print as they run, not hidden until the install ends.
    environment.insert(u"npm_config_foreground_scripts"_s, u"true"_s);
    return environment;
}

QProcessEnvironment xcode()
{
    QProcessEnvironment environment = withPath(flutterFolders() << u"/usr/bin"_s);
    environment.insert(u"HOME"_s, QDir::homePath());
    environment.insert(u"LANG"_s, u"en_US.UTF-8"_s);
    environment.insert(u"CI"_s, u"true"_s);
    return environment;
}

} // namespace qel::RunnerEnvironment
