#include "app/QELApplication.h"

#include "app/AppCrashGuard.h"

namespace qel {

QELApplication::QELApplication(int &argc, char **argv) : QApplication(argc, argv)
{
}

bool QELApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (!AppCrashGuard::reportCurrentException())
            throw;
        return false;
    }
}

} // namespace qel
