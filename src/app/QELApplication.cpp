/*
 * Names and themes the application at construction, then wraps event delivery so escaping
 * exceptions reach the crash guard.
 */
#include "app/QELApplication.h"

#include "app/AppCrashGuard.h"
#include "service/AppConfig.h"
#include "widgets/QELTheme.h"

using namespace Qt::StringLiterals;

namespace qel {

QELApplication::QELApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(u"Qel"_s);
    setOrganizationName(u"Halvorn Co."_s);
    setApplicationVersion(AppConfig::appVersion());
    QELTheme::apply(*this);
}

bool QELApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // An exception the guard declines is rethrown unchanged; for one it takes, the event
        // counts as not handled.
        if (!AppCrashGuard::reportCurrentException())
            throw;
        return false;
    }
}

} // namespace qel
