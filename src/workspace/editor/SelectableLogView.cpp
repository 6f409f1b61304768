#include "workspace/editor/SelectableLogView.h"

#include "widgets/QELTheme.h"
#include "workspace/editor/SelectAllLogs.h"

#include <QScrollBar>
#include <QTextCursor>

#include <algorithm>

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

// Places where the old text's last line reappears that are compared; the best of them is kept.
constexpr int kMaxCandidates = 8;

// The length of the longest common end of two texts, compared a block at a time.
qsizetype commonSuffix(QStringView a, QStringView b)
{
    constexpr qsizetype block = 4096;
    qsizetype same = 0;
    const qsizetype most = std::min(a.size(), b.size());
    while (same < most) {
        const qsizetype step = std::min(block, most - same);
        const QStringView left = a.mid(a.size() - same - step, step);
        const QStringView right = b.mid(b.size() - same - step, step);
        if (left == right) {
            same += step;
            continue;
        }
        for (qsizetype i = step - 1; i >= 0 && left.at(i) == right.at(i); --i)
            ++same;
        break;
    }
    return same;
}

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

void SelectableLogView::changeEnds(qsizetype droppedLines, QStringView appended)
{
    qsizetype cut = 0;
    for (qsizetype line = 0; line < droppedLines && cut < m_text.size(); ++line) {
        const qsizetype lineEnd = m_text.indexOf(u'\n', cut);
        cut = lineEnd < 0 ? m_text.size() : lineEnd + 1;
    }
    if (cut == 0 && appended.isEmpty())
        return;
    const bool nearBottom = isNearBottom();
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();

    QTextCursor edit(document());
    edit.beginEditBlock();
    if (cut > 0) {
        edit.setPosition(int(cut), QTextCursor::KeepAnchor);
        edit.removeSelectedText();
    }
    if (!appended.isEmpty()) {
        edit.movePosition(QTextCursor::End);
        edit.insertText(shownText(appended));
    }
    edit.endEditBlock();
    m_text.remove(0, cut);
    m_text += appended;

    // The cursor moved with its text; the view keeps showing the same lines unless it follows the end.
    horizontalScrollBar()->setValue(left);
    verticalScrollBar()->setValue(m_autoScroll && nearBottom ? verticalScrollBar()->maximum()
                                                             : std::max(0, top - int(droppedLines)));
}

void SelectableLogView::replaceShown(const QString &text)
{
    const std::optional<Splice> splice =
        m_text.isEmpty() || text.isEmpty() ? std::nullopt : SelectableLogView::splice(m_text, text);
    if (!splice) {
        setPlainText(shownText(text));
        return;
    }
    QTextCursor edit(document());
    edit.beginEditBlock();
    if (splice->dropped > 0) {
        edit.setPosition(int(splice->dropped), QTextCursor::KeepAnchor);
        edit.removeSelectedText();
    }
    if (splice->head > 0)
        edit.insertText(shownText(QStringView(text).left(splice->head)));
    if (splice->keptEnd < text.size()) {
        edit.movePosition(QTextCursor::End);
        edit.insertText(shownText(QStringView(text).mid(splice->keptEnd)));
    }
    edit.endEditBlock();
}

std::optional<SelectableLogView::Splice> SelectableLogView::splice(QStringView old, QStringView now)
{
    if (now.startsWith(old))
        return Splice{.keptEnd = old.size()};
    // The old text's last line marks where the kept part ends in the new text; the latest places
    // it appears as a whole line are tried first.
    const qsizetype lastBreak = old.size() < 2 ? -1 : old.lastIndexOf(u'\n', old.size() - 2);
    const QStringView anchor = old.mid(lastBreak + 1);
    std::optional<Splice> best;
    qsizetype bestKept = 0;
    int candidates = 0;
    for (qsizetype at = now.lastIndexOf(anchor); at >= 0 && candidates < kMaxCandidates;
         at = at == 0 ? -1 : now.lastIndexOf(anchor, at - 1)) {
        const qsizetype end = at + anchor.size();
        const bool startsLine = at == 0 || now.at(at - 1) == u'\n';
        const bool endsLine = anchor.endsWith(u'\n') || end == now.size() || now.at(end) == u'\n';
        if (!startsLine || !endsLine)
            continue;
        ++candidates;
        const qsizetype kept = commonSuffix(old, now.left(end));
        if (kept > bestKept) {
            bestKept = kept;
            best = Splice{.dropped = old.size() - kept, .head = end - kept, .keptEnd = end};
        }
        if (kept == old.size())
            break;
    }
    return best;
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
