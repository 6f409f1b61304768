/*
 * Shows one file as editable text on top of QPlainTextEdit, with line numbers beside it and a
 * caret painted by the view itself. The document object holds the text: showFile and setErrorLines
 * pass through to it, and its textReplaced signal brings control back to restoreCaret. Pasted
 * text, new lines and steps over the ends of pieces are handled here through the document or
 * LineInPieces, and other input falls through to the base class. A timer, a shown flag and the
 * last caret area are shared by the cursor, focus and paint handlers.
 */
#include "workspace/editor/CodeEditorView.h"

#include "widgets/QELTheme.h"
#include "workspace/editor/CodeDocument.h"
#include "workspace/editor/LineInPieces.h"
#include "workspace/editor/LineNumberGutterView.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

const QColor kEditorBackground = QColor::fromRgbF(0.043f, 0.051f, 0.063f);
const QColor kTextColour = QColor::fromRgbF(0.70f, 0.80f, 0.84f);
const QColor kCaretColour = QColor::fromRgbF(0.51f, 0.67f, 1.0f);
const QColor kSelectionColour = QColor::fromRgbF(0.28f, 0.48f, 0.72f, 0.55f);

constexpr int kTextInset = 14;
constexpr int kCaretWidth = 2;
// Leaves the editor forward, as Shift+Tab leaves it backward.
constexpr QKeyCombination kLeaveForward = Qt::CTRL | Qt::Key_Tab;

} // namespace

CodeEditorView::CodeEditorView(QWidget *parent)
    : QPlainTextEdit(parent), m_document(new CodeDocument(this)), m_gutter(new LineNumberGutterView(*this))
{
    QTextDocument &text = m_document->textDocument();
    // QPlainTextEdit accepts only a document laid out by QPlainTextDocumentLayout, so the layout
    // has to be in place before setDocument.
    text.setDocumentLayout(new QPlainTextDocumentLayout(&text));
    text.setDocumentMargin(kTextInset);
    setDocument(&text);

    setAccessibleName(u"Code editor"_s);
    setAccessibleDescription(u"Tab types a tab here; %1 moves on to the next control, Shift+Tab back."_s.arg(
        QKeySequence(kLeaveForward).toString(QKeySequence::NativeText)));
    setFrameShape(QFrame::NoFrame);
    setFont(QELTheme::font(13, QFont::Normal, QELTheme::Design::Monospaced));
    // Measured in the font set just above; set earlier, the tab width would come from another
    // font's space.
    setTabStopDistance(4 * fontMetrics().horizontalAdvance(u' '));
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The application's rule for text fields would frame the editor and recolour its selection.
    setStyleSheet(u"QPlainTextEdit { background: %1; color: %2; border: none; border-radius: 0;"
                  " selection-background-color: %3; selection-color: white; }"_s.arg(
                      QELTheme::css(kEditorBackground), QELTheme::css(kTextColour), QELTheme::css(kSelectionColour)));
    // With no width the base class draws no visible caret, which leaves paintEvent to draw the
    // only one.
    setCursorWidth(0);
    // Keeps a strip free to the left of the viewport, the same width that placeGutter gives the
    // gutter.
    setViewportMargins(gutterWidth, 0, 0, 0);

    connect(m_document, &CodeDocument::edited, this, &CodeEditorView::edited);
    connect(m_document, &CodeDocument::textReplaced, this, &CodeEditorView::restoreCaret);
    // A scroll shifts the gutter's existing pixels by the same distance as the text; any other
    // update repaints just the rows that changed, across the gutter's full width.
    connect(this, &QPlainTextEdit::updateRequest, m_gutter, [this](const QRect &area, int scrolled) {
        if (scrolled != 0)
            m_gutter->scroll(0, scrolled);
        else
            m_gutter->update(0, area.y(), m_gutter->width(), area.height());
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CodeEditorView::restartCaretBlink);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CodeEditorView::keepTypingUnmarked);

    // The flash time covers one whole cycle, shown and hidden, so each toggle takes half of it:
    // 1000 ms gives a 500 ms interval.
    m_caretBlink.setInterval(std::max(QGuiApplication::styleHints()->cursorFlashTime() / 2, 100));
    connect(&m_caretBlink, &QTimer::timeout, this, [this] {
        m_caretShown = !m_caretShown;
        updateCaret();
    });
    placeGutter();
}

CodeEditorView::~CodeEditorView() = default;

void CodeEditorView::showFile(const QString &path, const QString &text, const QString &language)
{
    // Another file opens at its start.
    m_caretBeforeReplace = path == m_document->path()
                               ? CaretPlace{m_document->placeOf(textCursor().position()), verticalScrollBar()->value()}
                               : CaretPlace();
    // The place has to be saved before this call: placeOf reads the old text, and restoreCaret
    // uses the result once the document reports the replacement.
    m_document->showFile(path, text, language);
}

void CodeEditorView::setErrorLines(const QSet<int> &lines)
{
    m_document->setErrorLines(lines);
    m_gutter->update();
}

void CodeEditorView::restoreCaret()
{
    // A line gone with the old text leaves the caret on the last one.
    QTextCursor caret(document());
    caret.setPosition(m_document->positionOf(m_caretBeforeReplace.place));
    setTextCursor(caret);
    // Setting the cursor can scroll the view, so the saved scroll position is put back after it.
    // The last call then scrolls again only if the caret would be out of sight.
    verticalScrollBar()->setValue(m_caretBeforeReplace.scroll);
    ensureCursorVisible();
    m_gutter->update();
}

// Walks the blocks down from the first visible one and adds one entry per laid-out row. A line
// wrapped into three rows gives three entries with the same number, and only the first has
// startsLine set. Rows count towards maxSteps; hidden blocks do not.
QList<CodeEditorView::LineFragment> CodeEditorView::visibleFragments(int maxSteps) const
{
    QList<LineFragment> fragments;
    const qreal bottom = viewport()->height();
    int steps = 0;
    for (QTextBlock block = firstVisibleBlock(); block.isValid() && steps < maxSteps; block = block.next()) {
        // Block geometry is in content coordinates, and contentOffset turns it into viewport ones.
        // If the first block is partly scrolled off, its upper rows get negative tops.
        const QRectF bounds = blockBoundingGeometry(block).translated(contentOffset());
        if (bounds.top() > bottom)
            break;
        const QTextLayout *layout = block.layout();
        if (!block.isVisible() || layout == nullptr)
            continue;
        const int number = m_document->lineOf(block);
        const bool continues = m_document->continuesLine(block);
        for (int i = 0; i < layout->lineCount() && steps < maxSteps; ++i, ++steps) {
            const QTextLine line = layout->lineAt(i);
            fragments.append({number, bounds.top() + line.y(), line.height(), i == 0 && !continues});
        }
    }
    return fragments;
}

// Runs after each caret move, because the text cursor takes the format for typed text from its
// surroundings again.
void CodeEditorView::keepTypingUnmarked()
{
    const QTextCursor cursor = textCursor();
    // With a selection, setCurrentCharFormat would reformat the selected characters instead of
    // setting the format for the next typed one.
    if (cursor.hasSelection())
        return;
    const QTextCharFormat typing = CodeDocument::typingFormat(cursor);
    if (typing != cursor.charFormat())
        setCurrentCharFormat(typing);
}

void CodeEditorView::insertFromMimeData(const QMimeData *source)
{
    if (!source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    m_document->insertText(cursor, source->text());
    // textCursor() returns a copy, so the view's caret follows the insertion only once the copy is
    // handed back.
    setTextCursor(cursor);
    ensureCursorVisible();
}

void CodeEditorView::keyPressEvent(QKeyEvent *event)
{
    // Tab is typed into the code, so the way on to the controls after the editor is a chord.
    if (event->keyCombination() == kLeaveForward) {
        // The text edit's own step keeps the focus while Tab is typed.
        QWidget::focusNextPrevChild(true);
        event->accept();
        return;
    }
    // A new line takes the form of the line ends around it, as pasted ones do.
    if (!isReadOnly() && event->matches(QKeySequence::InsertParagraphSeparator)) {
        QTextCursor cursor = textCursor();
        m_document->insertText(cursor, u"\n"_s);
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
        return;
    }
    if (stepAcrossPieces(*event)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// A false result sends the same key on to the base class, so the caret may be moved beforehand but
// nothing may be removed on that path.
bool CodeEditorView::stepAcrossPieces(const QKeyEvent &event)
{
    const int pressed = event.key();
    // Without piece ends the base class already steps correctly, so ordinary files leave here
    // before any key matching.
    if (m_document->pieceEnds().empty()
        || (pressed != Qt::Key_Left && pressed != Qt::Key_Right && pressed != Qt::Key_Delete
            && pressed != Qt::Key_Backspace))
        return false;
    // Move drops the anchor, Select keeps it, and Remove deletes the range the step covers.
    enum class Act { Move, Select, Remove };
    struct Key {
        QKeySequence::StandardKey key;
        LineInPieces::Step step;
        Act act;
    };
    using Step = LineInPieces::Step;
    // Matching by standard key follows the platform's own bindings. Plain Backspace is not in the
    // table and is recognised separately below.
    static constexpr Key keys[] = {
        {QKeySequence::MoveToNextChar, Step::NextCharacter, Act::Move},
        {QKeySequence::MoveToPreviousChar, Step::PreviousCharacter, Act::Move},
        {QKeySequence::SelectNextChar, Step::NextCharacter, Act::Select},
        {QKeySequence::SelectPreviousChar, Step::PreviousCharacter, Act::Select},
        {QKeySequence::MoveToNextWord, Step::NextWord, Act::Move},
        {QKeySequence::MoveToPreviousWord, Step::PreviousWord, Act::Move},
        {QKeySequence::SelectNextWord, Step::NextWord, Act::Select},
        {QKeySequence::SelectPreviousWord, Step::PreviousWord, Act::Select},
        {QKeySequence::Delete, Step::NextCharacter, Act::Remove},
        {QKeySequence::DeleteEndOfWord, Step::NextWord, Act::Remove},
        {QKeySequence::DeleteStartOfWord, Step::PreviousWord, Act::Remove},
    };
    const auto matched =
        std::find_if(std::cbegin(keys), std::cend(keys), [&event](const Key &key) { return event.matches(key.key); });
    // Backspace as the view takes it: with or without Shift.
    const bool backspace = pressed == Qt::Key_Backspace && !(event.modifiers() & ~Qt::ShiftModifier);
    if (matched == std::cend(keys) && !backspace)
        return false;
    // Backspace has a step of its own, while Delete uses the same character step as the right
    // arrow.
    const Step step = backspace ? Step::PreviousUnit : matched->step;
    const Act act = backspace ? Act::Remove : matched->act;
    QTextCursor cursor = textCursor();
    // A selection is moved off or removed whole by the view itself; right-to-left text steps the
    // other way.
    if ((act != Act::Select && cursor.hasSelection()) || (act == Act::Remove && isReadOnly())
        || cursor.block().textDirection() == Qt::RightToLeft)
        return false;
    const std::optional<LineInPieces::Reach> reach = LineInPieces::reach(*m_document, cursor.position(), step);
    if (!reach)
        return false;
    const QTextCursor::MoveMode mode = act == Act::Select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    // The caret is only brought to the edge here. Returning false lets keyPressEvent pass the key
    // on, and the base class then makes the one step or removal across the line end.
    if (reach->leavesLine) {
        // The view's own step crosses the line end, from the line's edge.
        cursor.setPosition(reach->edge, mode);
        setTextCursor(cursor);
        return false;
    }
    if (act == Act::Remove) {
        // A separate cursor does the removal; the view's own caret is adjusted by the document as
        // the text goes.
        QTextCursor removal = textCursor();
        removal.setPosition(reach->from);
        removal.setPosition(reach->to, QTextCursor::KeepAnchor);
        removal.removeSelectedText();
    } else {
        cursor.setPosition(reach->moveTo, mode);
        setTextCursor(cursor);
    }
    ensureCursorVisible();
    return true;
}

// The base class would turn each piece end into a line break in the copied text. A selection that
// holds any is therefore read through the document, and only plain text is offered.
QMimeData *CodeEditorView::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    if (!m_document->hasPieceEnds(cursor.selectionStart(), cursor.selectionEnd()))
        return QPlainTextEdit::createMimeDataFromSelection();
    // The ends of pieces are no line ends of the file.
    auto *data = new QMimeData;
    data->setText(m_document->plainText(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

void CodeEditorView::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    placeGutter();
}

void CodeEditorView::placeGutter()
{
    // The gutter is a child of the view and not of the viewport, so it is placed in the view's
    // contents rectangle, inside the left margin.
    const QRect inside = contentsRect();
    m_gutter->setGeometry(inside.left(), inside.top(), gutterWidth, inside.height());
}

void CodeEditorView::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    restartCaretBlink();
}

void CodeEditorView::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    m_caretBlink.stop();
    // The repaint takes the caret away, since paintEvent draws none without focus.
    updateCaret();
    m_document->endEditing();
}

// Each caret move shows the caret at once and starts the interval anew, so it stays solid while
// moving. Without focus the timer is left stopped.
void CodeEditorView::restartCaretBlink()
{
    m_caretShown = true;
    if (hasFocus())
        m_caretBlink.start();
    updateCaret();
}

void CodeEditorView::updateCaret()
{
    // Where the caret was painted, and where it goes now.
    viewport()->update(m_caretArea);
    // Widened on both sides so that the painted bar fits: with a left edge of 100 the bar fills
    // columns 100 and 101, and the area starts at 98.
    m_caretArea = cursorRect().adjusted(-kCaretWidth, 0, kCaretWidth, 0);
    viewport()->update(m_caretArea);
}

void CodeEditorView::paintEvent(QPaintEvent *event)
{
    // The text is painted first, as the caret would otherwise be covered by it.
    QPlainTextEdit::paintEvent(event);
    if (!hasFocus() || !m_caretShown || textCursor().hasSelection())
        return;
    const QRect caret = cursorRect();
    QPainter painter(viewport());
    painter.fillRect(QRect(caret.left(), caret.top(), kCaretWidth, caret.height()), kCaretColour);
}

} // namespace qel
