#include "workspace/editor/SelectableLogView.h"

#include "widgets/QELTheme.h"
#include "workspace/editor/SelectAllLogs.h"

#include <QScrollBar>
#include <QTextCursor>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// The document takes a carriage return for a line end, and CR LF for one; a blank in its place
// keeps every position of the text where it was.
QString shownText(QStringView text)
{
    QString shown = text.toString();
    shown.replace(u'\r', u' ');
    return shown;
}

// Candidates whose first line matches are compared whole; past this many the text is replaced.
constexpr int kMaxCandidates = 64;

} // namespace

SelectableLogView::SelectableLogView(const QString &accessibleName, SelectAllLogs *broadcast, QWidget *parent)
    : QPlainTextEdit(parent), m_channel(SelectAllLogs::kOutput.toString())
{
    setAccessibleName(accessibleName);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setUndoRedoEnabled(false);
    setFont(QELTheme::font(11, QFont::Normal, QELTheme::Design::Monospaced));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const QColor textColor = QColor::fromRgbF(0.88f, 0.88f, 0.88f);
    setStyleSheet(u"QPlainTextEdit { background: transparent; border: none; padding: 0; color: %1; }"_s.arg(
        QELTheme::css(textColor)));
    viewport()->setAutoFillBackground(false);
    if (broadcast)
        connect(broadcast, &SelectAllLogs::posted, this, &SelectableLogView::answerSelectAll);
}

void SelectableLogView::setText(const QString &text)
{
    if (text == m_text)
        return;
    const QTextCursor before = textCursor();
    const qsizetype location = before.selectionStart();
    const qsizetype length = before.selectionEnd() - before.selectionStart();
    const bool nearBottom = isNearBottom();
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();

    replaceShown(text);
    m_text = text;

    const QTextCursor now = textCursor();
    const bool moved = now.selectionStart() != location || now.selectionEnd() != location + length;
    if (moved && location + length <= text.size()) {
        QTextCursor selection(document());
        selection.setPosition(int(location));
        selection.setPosition(int(location + length), QTextCursor::KeepAnchor);
        setTextCursor(selection);
    }
    // Setting the cursor scrolls to it; the view scrolls only to follow the end.
    horizontalScrollBar()->setValue(left);
    verticalScrollBar()->setValue(m_autoScroll && nearBottom ? verticalScrollBar()->maximum() : top);
}

void SelectableLogView::replaceShown(const QString &text)
{
    if (m_text.isEmpty() || text.isEmpty()) {
        setPlainText(shownText(text));
        return;
    }
    QTextCursor edit(document());
    edit.beginEditBlock();
    qsizetype kept = m_text.size();
    if (!text.startsWith(m_text)) {
        const std::optional<qsizetype> dropped = droppedPrefix(m_text, text);
        if (!dropped) {
            edit.endEditBlock();
            setPlainText(shownText(text));
            return;
        }
        edit.setPosition(0);
        edit.setPosition(int(*dropped), QTextCursor::KeepAnchor);
        edit.removeSelectedText();
        kept -= *dropped;
    }
    edit.movePosition(QTextCursor::End);
    edit.insertText(shownText(QStringView(text).mid(kept)));
    edit.endEditBlock();
}

std::optional<qsizetype> SelectableLogView::droppedPrefix(QStringView old, QStringView now)
{
    const qsizetype firstBreak = now.indexOf(u'\n');
    const QStringView firstLine = firstBreak < 0 ? now : now.left(firstBreak + 1);
    int candidates = 0;
    for (qsizetype lineEnd = old.indexOf(u'\n'); lineEnd >= 0; lineEnd = old.indexOf(u'\n', lineEnd + 1)) {
        const QStringView rest = old.mid(lineEnd + 1);
        if (!rest.startsWith(firstLine) && !firstLine.startsWith(rest))
            continue;
        if (++candidates > kMaxCandidates)
            return std::nullopt;
        if (now.startsWith(rest))
            return lineEnd + 1;
    }
    return std::nullopt;
}

bool SelectableLogView::isNearBottom() const
{
    // The vertical bar counts lines; the rule counts points.
    const QScrollBar *bar = verticalScrollBar();
    const int linesBelow = bar->maximum() - bar->value();
    return linesBelow * fontMetrics().lineSpacing() <= kNearBottom;
}

void SelectableLogView::answerSelectAll(const QString &channel)
{
    if (!SelectAllLogs::reaches(channel, m_channel))
        return;
    setFocus(Qt::OtherFocusReason);
    selectAll();
}

} // namespace qel
