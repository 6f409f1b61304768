/*
 * Runs find and replace on the editor from a cached copy of its text, which a worker thread
 * searches. Opening the bar, editing the search field or pausing after an edit leads to
 * startSearch, and search stores the matches and marks them fresh. User actions go through run,
 * which performs them at once on fresh matches and otherwise keeps the latest one until the search
 * is done. An edit of the text makes the matches stale and drops the running search, so match
 * positions are never applied to a text they were not found in.
 */
#include "workspace/editor/FindBar.h"

#include "widgets/Divider.h"
#include "widgets/MiniButton.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolButton.h"
#include "widgets/ThemedLabel.h"
#include "workspace/editor/CodeDocument.h"
#include "workspace/editor/CodeEditorView.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextCursor>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <utility>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// Counted from the last edit of the editor's text, as each edit restarts the timer. Changes of the
// search field are not delayed.
constexpr std::chrono::milliseconds kResearchDelay{150};
// The fields narrow with a narrow editor, down to this, and widen up to the other.
constexpr int kFieldMinimumWidth = 120;
constexpr int kFieldWidth = 280;

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QLineEdit *makeField(const QString &name, const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setAccessibleName(name);
    field->setPlaceholderText(placeholder);
    field->setFont(QELTheme::font(12));
    field->setMinimumWidth(kFieldMinimumWidth);
    field->setMaximumWidth(kFieldWidth);
    return field;
}

} // namespace

FindBar::FindBar(CodeEditorView &editor, QWidget &parent)
    : QWidget(&parent), m_editor(editor), m_field(makeField(u"Find"_s, u"Find"_s, this)),
      m_count(ThemedLabel::make(QString(), QELTheme::font(11), QELTheme::muted(), this)),
      m_previous(SymbolButton::make(u"chevron.up"_s, 12, QELTheme::text(), u"Previous match"_s, this)),
      m_next(SymbolButton::make(u"chevron.down"_s, 12, QELTheme::text(), u"Next match"_s, this)),
      m_close(SymbolButton::make(u"xmark"_s, 10, QELTheme::muted(), u"Close find bar"_s, this)),
      m_replaceRow(makeReplaceRow())
{
    setObjectName(u"findBar"_s);
    QELTheme::fillBackground(*this, QELTheme::bgElevated());
    m_field->setObjectName(u"find"_s);
    m_count->setObjectName(u"matchCount"_s);
    // Room for a long count is kept from the start, so the buttons beside it do not move as the
    // numbers change.
    m_count->setMinimumWidth(m_count->fontMetrics().horizontalAdvance(u"99999 of 99999"_s));
    m_previous->setObjectName(u"previousMatch"_s);
    m_next->setObjectName(u"nextMatch"_s);
    m_close->setObjectName(u"closeFind"_s);

    auto *findRow = new QHBoxLayout;
    findRow->setSpacing(8);
    findRow->addWidget(m_field, 3);
    findRow->addWidget(m_count);
    findRow->addWidget(m_previous);
    findRow->addWidget(m_next);
    findRow->addStretch(1);
    findRow->addWidget(m_close);
    auto *rows = new QVBoxLayout;
    rows->setContentsMargins(12, 6, 12, 6);
    rows->setSpacing(6);
    rows->addLayout(findRow);
    rows->addWidget(m_replaceRow);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(Divider::horizontal(this));
    column->addLayout(rows);

    // Tab goes from the search field to the replace controls first and only then to the step
    // buttons, which were created earlier and would otherwise come before them.
    setTabOrder(m_field, m_replaceField);
    setTabOrder(m_replaceField, m_replace);
    setTabOrder(m_replace, m_replaceAll);
    setTabOrder(m_replaceAll, m_previous);
    setTabOrder(m_previous, m_next);
    setTabOrder(m_next, m_close);

    m_researchDelay.setSingleShot(true);
    m_researchDelay.setInterval(kResearchDelay);
    m_highlightDelay.setSingleShot(true);
    // A zero interval fires once control is back in the event loop, so several requests made in a
    // row, such as a caret move together with a scroll, lead to one redraw.
    m_highlightDelay.setInterval(0);
    connect(&m_researchDelay, &QTimer::timeout, this, &FindBar::startSearch);
    connect(&m_highlightDelay, &QTimer::timeout, this, &FindBar::showHighlights);
    connect(m_field, &QLineEdit::textChanged, this, &FindBar::startSearch);
    connect(m_previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(m_next, &QToolButton::clicked, this, &FindBar::findNext);
    connect(m_close, &QToolButton::clicked, this, &FindBar::dismiss);
    connect(m_replace, &QPushButton::clicked, this, &FindBar::replace);
    connect(m_replaceAll, &QPushButton::clicked, this, &FindBar::replaceAll);
    connect(&m_editor, &QPlainTextEdit::textChanged, this, &FindBar::textChanged);
    // Moving the caret can select or leave a match, which changes both the count text and the
    // match drawn as current.
    connect(&m_editor, &QPlainTextEdit::cursorPositionChanged, this, &FindBar::showState);
    connect(m_editor.verticalScrollBar(), &QScrollBar::valueChanged, this, &FindBar::scheduleHighlights);
    m_editor.installEventFilter(this);
    m_field->installEventFilter(this);
    m_replaceField->installEventFilter(this);
    installKeys(parent);
    // An explicit hide keeps the bar from appearing together with its parent, and sets the state
    // that isHidden reports to step and showState.
    hide();
}

FindBar::~FindBar() = default;

// Called from the constructor's initializer list, and also sets m_replaceField, m_replace and
// m_replaceAll. These must stay declared before m_replaceRow: members are initialized in order of
// declaration, so if they came later their nullptr defaults would overwrite the pointers set here.
QWidget *FindBar::makeReplaceRow()
{
    auto *row = new QWidget(this);
    row->setObjectName(u"replaceRow"_s);
    m_replaceField = makeField(u"Replace with"_s, u"Replace"_s, row);
    m_replaceField->setObjectName(u"replaceWith"_s);
    m_replace = MiniButton::make(u"Replace"_s, row, u"replace"_s);
    m_replaceAll = MiniButton::make(u"Replace all"_s, row, u"replaceAll"_s);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_replaceField, 3);
    layout->addWidget(m_replace);
    layout->addWidget(m_replaceAll);
    layout->addStretch(1);
    return row;
}

void FindBar::installKeys(QWidget &scope)
{
    const std::pair<QKeySequence, void (FindBar::*)()> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_F), &FindBar::openFind},
        {QKeySequence(Qt::CTRL | Qt::Key_H), &FindBar::openReplace},
        {QKeySequence(Qt::Key_F3), &FindBar::findNext},
        {QKeySequence(Qt::SHIFT | Qt::Key_F3), &FindBar::findPrevious},
    };
    for (const auto &[sequence, action] : keys) {
        // The shortcuts belong to the surrounding widget, so they also work while the bar is
        // hidden. The one for Escape belongs to the bar and reacts only when the keyboard focus is
        // inside it.
        auto *shortcut = new QShortcut(sequence, &scope);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    }
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &FindBar::dismiss);
}

void FindBar::openFind()
{
    open(false);
}

void FindBar::openReplace()
{
    open(true);
}

void FindBar::open(bool withReplace)
{
    const bool replacing = withReplace && !m_editor.isReadOnly();
    m_replaceRow->setVisible(replacing);
    // A selection within one line is what the user wants to find.
    const QString selected = m_editor.textCursor().selectedText();
    // selectedText gives U+2029 for each block boundary. A selection across a soft break of a long
    // line has one too and is likewise not taken over.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        m_field->setText(selected);
    // Shown before the search, because showState does nothing while the bar is hidden and a search
    // for an empty text finishes within the call.
    show();
    startSearch();
    // The replace field gets the keyboard only when there is already something to search for.
    QLineEdit *field = replacing && !m_field->text().isEmpty() ? m_replaceField : m_field;
    field->setFocus(Qt::ShortcutFocusReason);
    field->selectAll();
}

void FindBar::dismiss()
{
    // The waiting action is dropped and the running search invalidated, so that a late result
    // cannot move the caret after the bar is closed. Clearing the fresh and read flags makes a
    // later F3 read the text again, since edits made while hidden start no search.
    m_pending.reset();
    m_researchDelay.stop();
    m_searchGeneration.invalidate();
    m_searching = false;
    m_fresh = false;
    m_textRead = false;
    m_text.clear();
    m_pieceEnds.clear();
    hide();
    m_editor.setExtraSelections({});
    m_editor.setFocus(Qt::ShortcutFocusReason);
}

void FindBar::findNext()
{
    step(Action::Next);
}

void FindBar::findPrevious()
{
    step(Action::Previous);
}

void FindBar::step(Action action)
{
    // With nothing to look for yet, the keys only open the bar; else they find from where the
    // keyboard is.
    if (isHidden() && m_field->text().isEmpty()) {
        openFind();
        return;
    }
    show();
    run(action);
}

void FindBar::replace()
{
    run(Action::Replace);
}

void FindBar::replaceAll()
{
    run(Action::ReplaceAll);
}

void FindBar::textChanged()
{
    // The matches known lie where the text was; they are sought again after a pause in typing.
    m_textRead = false;
    m_text.clear();
    m_pieceEnds.clear();
    m_fresh = false;
    m_searching = false;
    // A search still running works on the old text, so its result must not be stored.
    m_searchGeneration.invalidate();
    if (isVisible())
        m_researchDelay.start();
}

void FindBar::startSearch()
{
    m_researchDelay.stop();
    // The text and its piece ends are read together, once per change of the editor's text, so
    // typing in the search field reuses them. toRawText keeps the separators and no-break spaces
    // that toPlainText would replace; match offsets are used directly as document positions.
    if (!m_textRead) {
        m_text = m_editor.document()->toRawText();
        m_pieceEnds = m_editor.codeDocument().pieceEnds();
        m_textRead = true;
    }
    search(m_text, m_pieceEnds, m_field->text());
}

QCoro::Task<> FindBar::search(QString text, std::vector<qsizetype> pieceEnds, QString needle)
{
    // The parameters are taken by value because they must outlive the caller across the co_await.
    // The guard tells after it whether this search is still the latest one.
    const RequestGuard guard(this, m_searchGeneration);
    m_fresh = false;
    m_searching = true;
    FindMatches found;
    if (!needle.isEmpty()) {
        // Named before the co_await.
        QFuture<FindMatches> work =
            QtConcurrent::run(&FindMatches::search, std::move(text), std::move(needle), std::move(pieceEnds));
        found = co_await work;
        // An overtaken search leaves before it touches any member: the matches and flags by then
        // belong to the newer search or to a closed bar.
        if (!guard.isCurrent())
            co_return;
    }
    m_matches = std::move(found);
    m_fresh = true;
    m_searching = false;
    showState();
    // Emptied before the action runs, because a replacement sets m_pending to Next for the search
    // it starts. Clearing it afterwards would lose that step.
    if (const std::optional<Action> pending = std::exchange(m_pending, std::nullopt))
        perform(*pending);
    // A replacement made just now has started another search.
    if (guard.isCurrent())
        Q_EMIT searched();
}

void FindBar::run(Action action)
{
    if (m_fresh) {
        perform(action);
        return;
    }
    // Only one action is kept, so a later request replaces an earlier one. When an edit has just
    // made the matches stale, the search starts here without waiting for the delay to run out.
    m_pending = action;
    if (!m_searching)
        startSearch();
}

void FindBar::perform(Action action)
{
    const QTextCursor selection = m_editor.textCursor();
    switch (action) {
    case Action::Next:
        // Next looks from the end of the selection and Previous from its start, so a match that is
        // selected now is passed over. With [4, 7) selected, Next looks from 7 and Previous before
        // 4.
        select(m_matches.nextFrom(selection.selectionEnd()));
        break;
    case Action::Previous:
        select(m_matches.previousBefore(selection.selectionStart()));
        break;
    case Action::Replace:
        replaceSelected();
        break;
    case Action::ReplaceAll:
        replaceEvery();
        break;
    }
}

void FindBar::select(qsizetype index)
{
    // A negative index means there is no match to go to; the selection then stays as it is.
    if (index < 0)
        return;
    QTextCursor match(m_editor.document());
    match.setPosition(m_matches.start(index));
    match.setPosition(m_matches.end(index), QTextCursor::KeepAnchor);
    m_editor.setTextCursor(match);
    m_editor.ensureCursorVisible();
    // Called directly as well, since the editor signals a change of the caret's position only, and
    // a new selection may end where the caret already was.
    showState();
}

void FindBar::replaceSelected()
{
    if (m_editor.isReadOnly())
        return;
    QTextCursor selection = m_editor.textCursor();
    // Only a selection that spans a match is replaced. Otherwise this press just selects the next
    // match, so the user sees what the following one will replace.
    if (currentIndex() < 0) {
        perform(Action::Next);
        return;
    }
    selection.beginEditBlock();
    m_editor.codeDocument().insertText(selection, m_replaceField->text());
    selection.endEditBlock();
    // The editor takes over the cursor used for the edit, so the search for the next match goes on
    // from where the edit left it.
    m_editor.setTextCursor(selection);
    finishEdit();
    // The next match is chosen once the matches of the new text are known.
    m_pending = Action::Next;
    // Searches right away and stops the delayed search that the edit's own change signal has set
    // going.
    startSearch();
}

void FindBar::replaceEvery()
{
    if (m_editor.isReadOnly() || m_matches.isEmpty())
        return;
    const QString replacement = m_replaceField->text();
    QTextCursor cursor(m_editor.document());
    // One edit block makes all replacements a single undo step. The loop can rely on m_matches
    // throughout, as a text change only marks them stale and does not alter them. With matches at
    // 2 and 10 and a replacement two units longer, going forwards would move the second match to
    // 12.
    cursor.beginEditBlock();
    // From the last match back, so the places of those still to replace stay as found.
    for (qsizetype i = m_matches.count() - 1; i >= 0; --i) {
        cursor.setPosition(m_matches.start(i));
        cursor.setPosition(m_matches.end(i), QTextCursor::KeepAnchor);
        m_editor.codeDocument().insertText(cursor, replacement);
    }
    cursor.endEditBlock();
    finishEdit();
    startSearch();
}

void FindBar::finishEdit()
{
    // Typing opens an editing period that leaving the editor closes; an edit made from here
    // is complete at once, so a newer text of the file may replace it.
    if (!m_editor.hasFocus())
        m_editor.codeDocument().endEditing();
}

qsizetype FindBar::currentIndex() const
{
    if (!m_fresh)
        return -1;
    const QTextCursor selection = m_editor.textCursor();
    return m_matches.indexOf(selection.selectionStart(), selection.selectionEnd());
}

QString FindBar::countText() const
{
    // Uses the text the stored matches were found for, not the field's, which may already be ahead
    // of them. While the matches are stale currentIndex gives -1, so only the total is shown.
    // Index 2 among 7 matches reads "3 of 7".
    if (m_matches.needle().isEmpty())
        return {};
    const qsizetype count = m_matches.count();
    if (count == 0)
        return u"No results"_s;
    if (const qsizetype current = currentIndex(); current >= 0)
        return u"%1 of %2"_s.arg(current + 1).arg(count);
    return count == 1 ? u"1 match"_s : u"%1 matches"_s.arg(count);
}

void FindBar::showState()
{
    if (isHidden())
        return;
    m_count->setText(countText());
    // Read afresh at each update, so the replace controls follow a change of the editor's
    // read-only state.
    const bool editable = !m_editor.isReadOnly();
    for (QWidget *control : std::initializer_list<QWidget *>{m_replaceField, m_replace, m_replaceAll})
        control->setEnabled(editable);
    scheduleHighlights();
}

void FindBar::scheduleHighlights()
{
    if (isVisible())
        m_highlightDelay.start();
}

void FindBar::showHighlights()
{
    // Until the matches of a changed text are known, the highlights shown move with the text.
    if (isHidden() || !m_fresh)
        return;
    const QRect area = m_editor.viewport()->rect();
    // The corners of the viewport give the first and last document positions in view, so the
    // number of selections built depends on what is visible and not on the size of the file. The
    // result is a range of match indexes with last excluded.
    const int from = m_editor.cursorForPosition(area.topLeft()).position();
    const int to = m_editor.cursorForPosition(area.bottomRight()).position();
    const auto [first, last] = m_matches.within(from, to + 1);
    const qsizetype current = currentIndex();
    static const QColor match = withAlpha(QELTheme::warning(), 0.3);
    static const QColor currentMatch = withAlpha(QELTheme::warning(), 0.7);
    QList<QTextEdit::ExtraSelection> shown;
    shown.reserve(last - first);
    for (qsizetype i = first; i < last; ++i) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(m_editor.document());
        selection.cursor.setPosition(m_matches.start(i));
        selection.cursor.setPosition(m_matches.end(i), QTextCursor::KeepAnchor);
        selection.format.setBackground(i == current ? currentMatch : match);
        shown.append(selection);
    }
    // Replaces the whole previous list, so highlights that scrolled out of view go away, and an
    // empty list clears them all. Extra selections are not part of the document, so this causes no
    // text change and no new search.
    m_editor.setExtraSelections(shown);
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    // A resize can bring more text into view without the scroll bar's value changing. The event
    // itself is passed on.
    if (watched == &m_editor && event->type() == QEvent::Resize)
        scheduleHighlights();
    if (event->type() != QEvent::KeyPress || (watched != m_field && watched != m_replaceField))
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return QWidget::eventFilter(watched, event);
    if (watched == m_replaceField)
        replace();
    else if (key->modifiers().testFlag(Qt::ShiftModifier))
        findPrevious();
    else
        findNext();
    // The key press ends here, so the line edit does not handle it as well. In the replace field
    // Shift makes no difference: Return replaces either way.
    return true;
}

} // namespace qel
