#include "app/StartWaitNotice.h"

#include "widgets/QELTheme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

constexpr int kTextWidth = 360;

QString textFor(SingleInstance::WaitReason reason)
{
    switch (reason) {
    case SingleInstance::WaitReason::Ending:
        return u"Qel is still sending the last changes of the window you closed. It opens as soon as that is done."_s;
    case SingleInstance::WaitReason::NoAnswer:
        return u"Another Qel is still running and does not answer. This one opens as soon as it ends."_s;
    }
    return {};
}

} // namespace

StartWaitNotice::StartWaitNotice(QWidget *parent) : QWidget(parent), m_text(new QLabel(this))
{
    setWindowTitle(u"Qel"_s);
    // Giving up the wait is the user's choice, said through quitRequested, not a side effect of
    // the notice going away when the wait ends.
    setAttribute(Qt::WA_QuitOnClose, false);
    QELTheme::fillBackground(*this, QELTheme::bg());

    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setFixedWidth(kTextWidth);

    auto *quit = new QPushButton(u"Quit"_s, this);
    quit->setAccessibleName(u"Quit"_s);
    quit->setAutoDefault(false);
    connect(quit, &QPushButton::clicked, this, &StartWaitNotice::quitRequested);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(quit);
    auto *frame = new QVBoxLayout(this);
    frame->addWidget(m_text);
    frame->addLayout(buttons);
    frame->setSizeConstraint(QLayout::SetFixedSize);
}

void StartWaitNotice::say(SingleInstance::WaitReason reason)
{
    m_text->setText(textFor(reason));
    m_text->setAccessibleName(m_text->text());
}

void StartWaitNotice::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    Q_EMIT quitRequested();
}

} // namespace qel
