#include "environment/LocalToolsEnvironment.h"

#include <QDir>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace qel::LocalToolsEnvironment {

QProcessEnvironment make()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = QDir::homePath();
    const QString inherited = environment.value(u"PATH"_s);
    const QStringList folders{
        u"/opt/homebrew/bin"_s,   u"/usr/local/bin"_s,          home + u"/development/flutter/bin"_s,
        home + u"/flutter/bin"_s, home + u"/fvm/default/bin"_s, inherited.isEmpty() ? u"/usr/bin:/bin"_s : inherited};
    environment.insert(u"PATH"_s, folders.join(u':'));
    environment.insert(u"HOME"_s, home);
    return environment;
}

} // namespace qel::LocalToolsEnvironment
