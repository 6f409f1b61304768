#include "widgets/MessageBoxAlertPresenter.h"

#include "widgets/KeyHold.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedPointer>

#include <QCoro/QCoroSignal>

using namespace Qt::StringLiterals;

namespace qel {

QCoro::Task<int> MessageBoxAlertPresenter::present(Alert alert)
{
    const QScopedPointer<QMessageBox, QScopedPointerDeleteLater> box(new QMessageBox);
    box->setWindowTitle(u"Qel"_s);
    box->setWindowModality(Qt::ApplicationModal);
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
    box->show();
    new KeyHold(*box);
    co_await qCoro(box.get(), &QMessageBox::finished);
    co_return int(buttons.indexOf(box->clickedButton()));
}

} // namespace qel
