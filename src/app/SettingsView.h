#pragma once

#include "common/RequestGuard.h"

#include <QCoro/QCoroTask>

#include <QColor>
#include <QWidget>

class QLabel;
class QPushButton;

namespace qel {

class AuthStore;
class ColorDot;

// The settings window: who is signed in, the service address and whether it answers, and the
// version; it signs out and tests the connection, and says when the last test ended and what it
// found, also when the answer did not change. A grouped form in the application's dark
// palette, so it does not stand out light beside the main window. Signing out here leaves an open
// project recorded; any sign-out closes it. It opens with the focus on "Test connection", which
// changes nothing. Escape and Control+W close it.
class SettingsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsView)

public:
    explicit SettingsView(AuthStore &auth, QWidget *parent = nullptr);

    // The dot colours of the status row: reachable, unreachable, not yet known.
    static QColor systemGreen();
    static QColor systemRed();
    static QColor systemGray();

private:
    QWidget *buildAccount(QWidget *parent);
    QWidget *buildConnection(QWidget *parent);
    QWidget *buildAbout(QWidget *parent);
    static QLabel *secondaryLabel(const QString &text, QWidget *parent);

    void showAccount();
    void showReachability();
    QCoro::Task<> testConnection();

    AuthStore &m_auth;
    QLabel *m_email = nullptr;
    QPushButton *m_signOut = nullptr;
    ColorDot *m_statusDot = nullptr;
    QLabel *m_statusWord = nullptr;
    QLabel *m_testResult = nullptr;
    RequestGeneration m_tests;
};

} // namespace qel
