#pragma once

#include "app/SingleInstance.h"

#include <QWidget>

class QLabel;

namespace qel {

// A small window shown while this start waits for the Qel that is still running to end: it says
// why, and its Quit button (or closing it) gives up the wait.
class StartWaitNotice final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StartWaitNotice)

public:
    explicit StartWaitNotice(QWidget *parent = nullptr);

    void say(SingleInstance::WaitReason reason);

Q_SIGNALS:
    void quitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_text;
};

} // namespace qel
