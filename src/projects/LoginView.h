#pragma once

#include "widgets/KeyHold.h"
#include "widgets/SoftShadow.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qel {

class AuthStore;
class ColorDot;
class ProgressSpinner;

// The sign-in screen: e-mail and password for the session store's sign-in, its status line, a
// badge that tells whether the service answers, and the version. It never navigates: a
// successful sign-in shows through the root switching screens. The boxes keep what was typed for
// as long as the screen lives.
//
// The first empty box takes the keys once the service has answered the probe. A session that
// ended by itself leaves its address in the e-mail box and says why. When it ended under a screen
// the user was working in, the page replaced whatever the user was typing into: it waits, and no
// box takes the keys until the user clicks into one once the page could be seen, or presses Alt+S,
// which the page shows; every other key is dropped, however long the user paused (KeyHold). At
// the start, or over a screen the user never acted in, nobody was typing elsewhere.
class LoginView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginView)

public:
    // What the screen takes the place of: nothing the user acted in (the start, a screen no key or
    // click reached), or the user's work.
    enum class Replaced { Nothing, Work };

    LoginView(AuthStore &auth, Replaced replaced, QWidget *parent = nullptr);

    // Not busy, an e-mail with more than blanks and a non-empty password.
    bool canSubmit() const;
    // Starts a sign-in with what the boxes hold, checked or not; returns at once.
    void submit();

    // The host of the service base address, or the whole address when it has none.
    static QString serviceHost();
    // It came in front of the user's work after a session that ended by itself, not at the user's
    // bidding.
    bool cameByItself() const { return m_cameByItself; }
    // What keeps keys from the boxes while it holds them; none when the screen did not come by
    // itself, or once the user acted on it.
    const KeyHold *keyHold() const { return m_keyHold; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildCard();
    QWidget *buildHeader(QWidget *parent);
    QWidget *buildBadge(QWidget *parent);
    QWidget *buildForm(QWidget *parent);
    QWidget *buildStatusRow(QWidget *parent);
    QLineEdit *buildField(const QString &title, bool secure, QWidget *parent);
    void holdKeys();
    void focusFirstEmptyBox();

    QCoro::Task<> probeThenFocusFirstEmptyBox();
    void showReachability();
    void showBusy();
    void showStatus();
    void updateSubmitEnabled();

    AuthStore &m_auth;
    const bool m_cameByItself;
    QPointer<KeyHold> m_keyHold;
    QWidget *m_card = nullptr;
    SoftShadow m_cardShadow;
    ColorDot *m_badgeDot = nullptr;
    QLabel *m_badgeText = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_submit = nullptr;
    ProgressSpinner *m_submitSpinner = nullptr;
    QLabel *m_submitText = nullptr;
    QWidget *m_statusRow = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_statusText = nullptr;
    QLabel *m_holdHint = nullptr;
};

} // namespace qel
