#pragma once

#include <QApplication>

namespace qel {

// The application object, in the application's look: an exception that escapes an event handler goes to the crash guard
// instead of ending the process.
class QELApplication final : public QApplication
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QELApplication)

public:
    QELApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace qel
