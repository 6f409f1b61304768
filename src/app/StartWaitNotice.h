#pragma once

#include "app/SingleInstance.h"

#include <QWidget>

#include <chrono>

class QLabel;
class QPushButton;
class QTimer;

namespace qel {

// A small window shown while this start waits for the Qel that is still running: it says what that
// one still does, for which projects, and how long the wait may last at most, counting down. Past
// that bound it says the other may be stuck and offers to open beside it. Quit, or closing it, gives
// up the wait.
class StartWaitNotice final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StartWaitNotice)

public:
    explicit StartWaitNotice(QWidget *parent = nullptr);

    void say(const SingleInstance::Wait &wait);
    // The wait's bound passed with the other still running.
    void offerToOpenBeside();

    // What the notice says of the wait, with that much of it left.
    static QString textFor(const SingleInstance::Wait &wait, std::chrono::milliseconds left);

Q_SIGNALS:
    void quitRequested();
    void openBesideRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showText();

    QLabel *m_text;
    QPushButton *m_openBeside;
    QTimer *m_countdown;
    SingleInstance::Wait m_wait;
    bool m_pastBound = false;
};

} // namespace qel
