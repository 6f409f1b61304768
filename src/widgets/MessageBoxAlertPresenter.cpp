#include "widgets/MessageBoxAlertPresenter.h"

#include "widgets/KeyHold.h"

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopedPointer>
#include <QWindow>

#include <QCoro/QCoroSignal>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// Closed by the window manager or with the program's windows at quit, it answers no button: a box
// with no button for Escape would refuse to close, and a quit that closes every window would stop.
class AlertBox final : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        event->accept();
        reject();
    }
};

// Says under the texts, above the buttons, how to turn to the alert.
QLabel *addHint(QMessageBox &box, const QString &told)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    auto *message = box.findChild<QLabel *>(u"qt_msgbox_label"_s);
    auto *buttons = box.findChild<QDialogButtonBox *>();
    if (!grid || !message || !buttons)
        return nullptr;
    auto *hint = new QLabel(told, &box);
    hint->setObjectName(u"keyHoldHint"_s);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setForegroundRole(QPalette::PlaceholderText);
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    grid->getItemPosition(grid->indexOf(message), &row, &column, &rowSpan, &columnSpan);
    const int textColumn = column;
    // The hint takes the buttons' row, and the buttons move below it.
    grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rowSpan, &columnSpan);
    grid->removeWidget(buttons);
    grid->addWidget(hint, row, textColumn);
    grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
    return hint;
}

} // namespace

QCoro::Task<int> MessageBoxAlertPresenter::present(Alert alert)
{
    const QScopedPointer<QMessageBox, QScopedPointerDeleteLater> box(new AlertBox);
    box->setWindowTitle(u"Qel"_s);
    box->setWindowModality(alert.modal ? Qt::ApplicationModal : Qt::NonModal);
    box->setAttribute(Qt::WA_QuitOnClose, false);
    // Tied to the window the user is in, it stays over it and is active with it (PageSight).
    box->winId();
    const QPointer<QWindow> userWindow = QGuiApplication::focusWindow();
    if (userWindow)
        box->windowHandle()->setTransientParent(userWindow);
    box->setIcon(alert.style == Alert::Style::Warning ? QMessageBox::Warning : QMessageBox::Information);
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.message);
    box->setInformativeText(alert.informativeText);
    // The informative label guesses its format from the text; these texts are never markup.
    if (auto *informative = box->findChild<QLabel *>(u"qt_msgbox_informativelabel"_s))
        informative->setTextFormat(Qt::PlainText);
    // The message stands out from the text below it, as alerts on the Mac have it.
    if (auto *message = box->findChild<QLabel *>(u"qt_msgbox_label"_s)) {
        QFont bold = message->font();
        bold.setBold(true);
        message->setFont(bold);
    }

    QList<QPushButton *> buttons;
    for (const QString &title : std::as_const(alert.buttons))
        buttons.append(box->addButton(title, QMessageBox::AcceptRole));
    if (!buttons.isEmpty())
        box->setDefaultButton(buttons.constFirst());

    // Every alert comes by itself, never at a click: the keys stay with what the user was typing
    // into, and none acts on the alert until the user turns to it.
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    // Escape answers no button, whatever the alert offers.
    const QKeySequence close(Qt::Key_Escape);
    const QString told =
        u"Keys typed elsewhere do not reach this alert. Click a button, or press %1 to close it."_s.arg(
            close.toString(QKeySequence::NativeText));
    QLabel *hint = addHint(*box, told);
    box->show();
    // A window manager may give a new window the keys all the same: in its first moment an alert
    // that leaves the window behind it working hands them back, so that what the user goes on
    // typing stays where it was typed.
    if (!alert.modal && userWindow) {
        const QDeadlineTimer firstMoment(KeyHold::moment);
        QObject::connect(box->windowHandle(), &QWindow::activeChanged, box.get(),
                         [&box = *box, userWindow, firstMoment] {
                             if (box.isActiveWindow() && userWindow && !firstMoment.hasExpired())
                                 userWindow->requestActivate();
                         });
    }
    auto *hold = new KeyHold(*box, close, told);
    QObject::connect(hold, &KeyHold::stepTaken, box.get(), &QMessageBox::reject);
    if (hint)
        QObject::connect(hold, &KeyHold::released, hint, &QWidget::hide);
    co_await qCoro(box.get(), &QMessageBox::finished);
    co_return int(buttons.indexOf(box->clickedButton()));
}

} // namespace qel
