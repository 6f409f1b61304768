/*
 * Keeps one selectable label over the text of a single row. Mouse events on the viewport choose
 * the row, the locate callback supplies text, place and look, and the persistent index remembers
 * the row while the model changes. Events are only watched and still reach the view.
 */
#include "widgets/RowTextReader.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

using namespace Qt::StringLiterals;

namespace qel {

RowTextReader::RowTextReader(QAbstractItemView &view, Locate locate)
    : QObject(&view), m_view(view), m_locate(std::move(locate)), m_label(new QLabel(view.viewport()))
{
    m_label->setObjectName(u"rowText"_s);
    // Row text that looks like markup is shown literally.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_label->setCursor(Qt::IBeamCursor);
    m_label->hide();
    // Without tracking, move events arrive only while a button is held and hovering would not open
    // a row.
    view.viewport()->setMouseTracking(true);
    view.viewport()->installEventFilter(this);
}

void RowTextReader::open(const QModelIndex &index, bool withFocus)
{
    const std::optional<Place> place = index.isValid() ? m_locate(index) : std::nullopt;
    if (!place) {
        close();
        return;
    }
    // Has to be worked out before m_row is overwritten.
    const bool moved = m_row != index;
    m_row = index;
    m_label->setFont(place->font);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, place->color);
    m_label->setPalette(palette);
    // Setting the text again would drop the selection, so the same text on the same row is left
    // alone.
    if (moved || m_label->text() != place->text)
        m_label->setText(place->text);
    m_label->setGeometry(place->rect);
    m_label->show();
    if (withFocus)
        m_label->setFocus(Qt::OtherFocusReason);
    // Repaints the rows, since the one left behind must show its own text again and the new one
    // leaves it to the label.
    if (moved)
        m_view.viewport()->update();
}

void RowTextReader::close()
{
    // Both are tested because removing the row invalidates m_row while the label is still showing.
    if (!m_row.isValid() && m_label->isHidden())
        return;
    m_row = QPersistentModelIndex();
    m_label->hide();
    m_view.viewport()->update();
}

void RowTextReader::follow()
{
    if (m_row.isValid())
        open(m_row, false);
    else
        close();
}

bool RowTextReader::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view.viewport())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove:
        // A selection stays until another row is pressed, so that it can be copied.
        if (!m_label->hasSelectedText()) {
            const QModelIndex under = m_view.indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            if (under != m_row)
                open(under, false);
        }
        break;
    case QEvent::MouseButtonPress: {
        const QModelIndex under = m_view.indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        // A press moves the label even when text is selected; a press on empty space gives an
        // invalid index, which closes it.
        if (under != m_row)
            open(under, false);
        break;
    }
    case QEvent::Leave:
        if (!m_label->hasSelectedText() && !m_label->hasFocus() && !m_label->underMouse())
            close();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qel
