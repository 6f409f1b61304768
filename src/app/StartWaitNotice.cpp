/*
 * Turns the wait that SingleInstance reports into a sentence with a countdown and two buttons.
 * say() stores the wait and runs a one-second timer while there is a bound to count down to. A
 * tick calls showText(), which works out the time left from the stored deadline, so late ticks do
 * not add up to an error. offerToOpenBeside() is one-way: after it the countdown stays off and the
 * text stays the same, whatever say() brings. The buttons only emit signals; acting on them is
 * left to whoever is connected.
 */
#include "app/StartWaitNotice.h"

#include "widgets/QELTheme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace qel {
namespace {

constexpr int kTextWidth = 360;

// “A”, “A” and “B”, “A”, “B” and “C”.
QString titlesOf(const QStringList &titles)
{
    QStringList quoted;
    for (const QString &title : titles)
        quoted.append(u"“"_s + title + u"”"_s);
    // No title gives an empty string and one comes back alone, so takeLast() below has something
    // to take.
    if (quoted.size() < 2)
        return quoted.join(QString());
    const QString last = quoted.takeLast();
    return quoted.join(u", "_s) + u" and "_s + last;
}

// Whole seconds, rounded up: "45 s", "1 min 28 s", "2 min".
QString durationOf(std::chrono::milliseconds left)
{
    // Adding 999 before the division rounds up: 87001 ms becomes 88 s, shown as "1 min 28 s". A
    // negative rest counts as 0.
    const qint64 seconds = std::max<qint64>(0, (left.count() + 999) / 1000);
    if (seconds < 60)
        return u"%1 s"_s.arg(seconds);
    if (seconds % 60 == 0)
        return u"%1 min"_s.arg(seconds / 60);
    return u"%1 min %2 s"_s.arg(seconds / 60).arg(seconds % 60);
}

} // namespace

StartWaitNotice::StartWaitNotice(QWidget *parent)
    : QWidget(parent), m_text(new QLabel(this)), m_openBeside(new QPushButton(u"Open Anyway"_s, this)),
      m_countdown(new QTimer(this))
{
    setWindowTitle(u"Qel"_s);
    // Giving up the wait is the user's choice, said through quitRequested, not a side effect of
    // the notice going away when the wait ends.
    setAttribute(Qt::WA_QuitOnClose, false);
    QELTheme::fillBackground(*this, QELTheme::bg());

    m_text->setObjectName(u"waitText"_s);
    // Project titles become part of this text; as plain text, markup in a title is shown and not
    // rendered.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setFixedWidth(kTextWidth);

    m_openBeside->setObjectName(u"openBeside"_s);
    m_openBeside->setAccessibleName(m_openBeside->text());
    m_openBeside->setAutoDefault(false);
    m_openBeside->hide();
    connect(m_openBeside, &QPushButton::clicked, this, &StartWaitNotice::openBesideRequested);
    auto *quit = new QPushButton(u"Quit"_s, this);
    quit->setObjectName(u"quit"_s);
    quit->setAccessibleName(quit->text());
    quit->setAutoDefault(false);
    connect(quit, &QPushButton::clicked, this, &StartWaitNotice::quitRequested);

    m_countdown->setInterval(1s);
    connect(m_countdown, &QTimer::timeout, this, &StartWaitNotice::showText);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_openBeside);
    buttons->addWidget(quit);
    auto *frame = new QVBoxLayout(this);
    frame->addWidget(m_text);
    frame->addLayout(buttons);
    // The window follows its layout's size hint, so it grows with a longer text or when the hidden
    // button appears.
    frame->setSizeConstraint(QLayout::SetFixedSize);
}

QString StartWaitNotice::textFor(const SingleInstance::Wait &wait, std::chrono::milliseconds left)
{
    const SingleInstance::Ending &ending = wait.ending;
    switch (wait.reason) {
    case SingleInstance::WaitReason::Ending:
        if (!ending.sending.isEmpty()) {
            // Without a stated limit the deadline is forever and the time left is no usable
            // figure, so none is shown.
            const QString bound = ending.within ? u", in at most "_s + durationOf(left) : QString();
            return u"Qel is still sending the last changes of %1 to the service, so that it keeps them. This "
                   u"window opens as soon as they are sent%2."_s.arg(titlesOf(ending.sending), bound);
        }
        if (ending.within)
            return u"Qel is finishing its work before it closes. This window opens as soon as it has, in at most "
                   u"%1."_s.arg(durationOf(left));
        return u"The Qel that is closing asks what to do with text the disk had no room for. This window opens "
               u"once you have answered it there."_s;
    case SingleInstance::WaitReason::NoAnswer:
        return u"Another Qel is running and does not answer. This window opens as soon as it ends; it waits at most "
               u"%1 more."_s.arg(durationOf(left));
    }
    return {};
}

void StartWaitNotice::say(const SingleInstance::Wait &wait)
{
    m_wait = wait;
    showText();
    // A forever deadline has nothing to count down, and past the bound the text no longer depends
    // on the time.
    if (!m_wait.until.isForever() && !m_pastBound)
        m_countdown->start();
    else
        m_countdown->stop();
}

void StartWaitNotice::offerToOpenBeside()
{
    m_pastBound = true;
    m_countdown->stop();
    showText();
    m_openBeside->show();
}

void StartWaitNotice::showText()
{
    // The remaining time is zero once the deadline has passed, so the countdown rests at "0 s"
    // until offerToOpenBeside() changes the text.
    m_text->setText(
        m_pastBound
            ? u"The other Qel has still not ended: it may be stuck. Ending it lets this window open. Opened beside "
              u"it now, this window may send changes that older ones still on their way from the other then "
              u"overwrite at the service."_s
            : textFor(m_wait,
                      std::chrono::duration_cast<std::chrono::milliseconds>(m_wait.until.remainingTimeAsDuration())));
    m_text->setAccessibleName(m_text->text());
}

// A close() called from code comes through here too and would count as the user quitting; hide()
// does not.
void StartWaitNotice::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    Q_EMIT quitRequested();
}

} // namespace qel
