/*
 * Turns the theme into ready-made parts for panels: a tone becomes a colour, and boxes and scroll
 * areas come already styled. The colours are read from QELTheme at the moment of the call. The
 * column that scrollingColumn() hands back can later be emptied with clearRows() and filled again.
 */
#include "workspace/panels/PanelLook.h"

#include "widgets/QELTheme.h"

#include <QBoxLayout>
#include <QFrame>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace qel::PanelLook {

QColor color(PanelTone tone)
{
    switch (tone) {
    case PanelTone::Text:
        return QELTheme::text();
    case PanelTone::Muted:
        return QELTheme::muted();
    case PanelTone::Faint:
        return QELTheme::faint();
    case PanelTone::Accent:
        return QELTheme::accent();
    case PanelTone::Success:
        return QELTheme::success();
    case PanelTone::Danger:
        return QELTheme::danger();
    case PanelTone::Warning:
        return QELTheme::warning();
    }
    // Reached only by a value outside the enumerators; without a default case a compiler can point
    // out a tone added later.
    return QELTheme::text();
}

QFrame *card(const QString &objectName, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(objectName);
    // The "#name" selector keeps the border off child widgets such as labels, which are QFrames
    // too.
    frame->setStyleSheet(u"QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }"_s.arg(
        objectName, QELTheme::css(QELTheme::bgElevated()), QELTheme::css(QELTheme::border())));
    return frame;
}

QScrollArea *scrollingColumn(QWidget *parent, QVBoxLayout *&column, int spacing)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    QELTheme::fillBackground(*content, QELTheme::bg());
    column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(spacing);
    column->setAlignment(Qt::AlignTop);
    scroll->setWidget(content);
    return scroll;
}

void clearRows(QLayout &layout)
{
    while (QLayoutItem *item = layout.takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Without a parent the widget is no longer found among the panel's children while it
            // waits for deletion.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace qel::PanelLook
