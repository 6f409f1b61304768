/*
 * Drives the find bar in an editor window with key presses and checks what a user would see: the
 * match count, the selection, the highlights and the text written out. A typical test opens a
 * text, presses Ctrl+F or Ctrl+H, types a needle and waits in searched() before it reads the
 * count, because the search runs on the thread pool. Edits are judged by the records in `edited`,
 * where undo leaves its own entry as well. The last test takes the window down while a search is
 * still queued.
 */
#include "workspace/editor/FindBar.h"
#include "EditorKeysFixture.h"
#include "support/AccessibleTree.h"
#include "workspace/editor/CodeEditorView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Reads the bar through its child widgets, looked up by object name, so renaming a widget in the
// bar breaks these tests even when the behaviour is unchanged.
class FindBarTest : public EditorKeysTest
{
protected:
    QString count() const { return bar->findChild<QLabel *>(u"matchCount"_s)->text(); }
    QLineEdit *field(const QString &name) const { return bar->findChild<QLineEdit *>(name); }
    QString selected() const { return editor->textCursor().selectedText(); }
    // A position in the editor's document, where a CR LF takes one place; it is not an offset into
    // the file's text.
    int selectionStart() const { return editor->textCursor().selectionStart(); }
    // The text is the second value of the newest record. With no record yet the result is a null
    // string, since last() must not be called on an empty list.
    QString lastWrite() const { return edited.isEmpty() ? QString() : edited.last().at(1).toString(); }
};

// Holds the same word four times in three letter cases. In the document the matches start at 0,
// 11, 18 and 36, with each CR LF counted as one position.
const QString kRussianCrLf = u"Привет мир\r\nпривет ПРИВЕТ\r\nconst x = 'привет';\r\n"_s;

TEST_F(FindBarTest, TheKeyboardFindsStepsReplacesUndoesAndCloses)
{
    open(kRussianCrLf);
    EXPECT_FALSE(bar->isVisible());

    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), field(u"find"_s));
    EXPECT_FALSE(field(u"replaceWith"_s)->isVisible());
    // Typed in capitals although only one match is in capitals, so a count of 4 shows that letter
    // case is ignored.
    type(u"ПРИВЕТ"_s);
    ASSERT_TRUE(searched());
    EXPECT_EQ(count(), u"4 matches"_s);

    // The first step selects a match; until then the label gives only the total.
    press(Qt::Key_Return);
    EXPECT_EQ(count(), u"1 of 4"_s);
    EXPECT_EQ(selected(), u"Привет"_s);
    EXPECT_EQ(selectionStart(), 0);
    press(Qt::Key_Return);
    EXPECT_EQ(count(), u"2 of 4"_s);
    EXPECT_EQ(selectionStart(), 11) << "the CR LF is one line end";
    press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(count(), u"1 of 4"_s);
    press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(count(), u"4 of 4"_s) << "back from the first, the last";
    press(Qt::Key_F3);
    EXPECT_EQ(count(), u"1 of 4"_s) << "on from the last, the first";
    press(Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(count(), u"4 of 4"_s);
    EXPECT_EQ(selected(), u"привет"_s);
    EXPECT_TRUE(edited.isEmpty()) << "finding changes nothing";

    // Ctrl+H keeps the search and takes the keyboard to the replacement.
    press(Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(field(u"replaceWith"_s)->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), field(u"replaceWith"_s));
    type(u"hello"_s);
    // Return in the replacement field replaces the selected match. That is still the fourth, the
    // one in quotes, because Ctrl+H kept the selection.
    press(Qt::Key_Return);
    ASSERT_TRUE(searched());
    EXPECT_EQ(lastWrite(), u"Привет мир\r\nпривет ПРИВЕТ\r\nconst x = 'hello';\r\n"_s);
    EXPECT_EQ(count(), u"1 of 3"_s) << "the next match is selected, from the start again";

    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget()->accessibleName(), u"Replace all"_s);
    // Taken just before the button is pressed, so the check below measures this one action and not
    // the single replacement already recorded.
    const qsizetype writes = edited.count();
    press(Qt::Key_Space);
    ASSERT_TRUE(searched());
    EXPECT_EQ(edited.count(), writes + 1) << "replacing all is one change";
    EXPECT_EQ(lastWrite(), u"hello мир\r\nhello hello\r\nconst x = 'hello';\r\n"_s);
    EXPECT_EQ(count(), u"No results"_s);

    press(Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_TRUE(editor->extraSelections().isEmpty());

    // Escape gave the focus back to the editor, so this undo reaches the document and not a text
    // field of the bar.
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(lastWrite(), u"Привет мир\r\nпривет ПРИВЕТ\r\nconst x = 'hello';\r\n"_s) << "one undo for all";
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(lastWrite(), kRussianCrLf) << "one undo for the single replacement";
}

TEST_F(FindBarTest, OnlyTheMatchesInViewAreHighlightedTheSelectedOneApart)
{
    QString text;
    // Each line has the needle twice, in different case, so 2000 lines give 4000 matches, far more
    // than fit in a view.
    for (int line = 0; line < 2000; ++line)
        text += u"item %1 and Item\n"_s.arg(line);
    open(text);
    press(Qt::Key_F, Qt::ControlModifier);
    type(u"item"_s);
    ASSERT_TRUE(searched());
    EXPECT_EQ(count(), u"4000 matches"_s);
    ASSERT_TRUE(waitUntil([this] { return !editor->extraSelections().isEmpty(); }));
    const QList<QTextEdit::ExtraSelection> shown = editor->extraSelections();
    EXPECT_LT(shown.size(), 200) << "a screenful, not the file";
    for (const QTextEdit::ExtraSelection &highlight : shown)
        EXPECT_EQ(highlight.cursor.selectedText().toLower(), u"item"_s);

    // Two steps from the top select the second match, which is the second highlight of the first
    // screen. Index 1 is compared with index 0 for that reason.
    press(Qt::Key_Return);
    press(Qt::Key_Return);
    // Polls because the highlights may be renewed after the key press. The size is tested first so
    // that at(1) is in range.
    ASSERT_TRUE(waitUntil([this] {
        const QList<QTextEdit::ExtraSelection> now = editor->extraSelections();
        return now.size() > 1 && now.at(1).format.background() != now.at(0).format.background();
    })) << "the second match stands out";

    // Far down the file, the highlights follow the view.
    QTextCursor end = editor->textCursor();
    // Moving the caret, not just the scroll bar, matters here: stepping back starts from the
    // caret, so the step lands on match 4000.
    end.movePosition(QTextCursor::End);
    editor->setTextCursor(end);
    press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(count(), u"4000 of 4000"_s);
    ASSERT_TRUE(waitUntil([this] {
        const QList<QTextEdit::ExtraSelection> now = editor->extraSelections();
        // Nothing follows the last match, so it must also be the last highlight in view. A list
        // left over from the top of the file would end elsewhere.
        return !now.isEmpty() && now.last().cursor.selectionStart() == selectionStart();
    }));
}

TEST_F(FindBarTest, TypingInTheEditorWhileTheBarIsOpenIsCountedAfterAPause)
{
    open(u"one\r\ntwo\r\n"_s);
    press(Qt::Key_F, Qt::ControlModifier);
    type(u"ONE"_s);
    ASSERT_TRUE(searched());
    EXPECT_EQ(count(), u"1 match"_s);

    // From here on, typed keys must go to the document and no longer to the find field.
    editor->setFocus(Qt::MouseFocusReason);
    // The text ends with a line end, so the caret lands on an empty third line and the typed word
    // stands alone there.
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    type(u"one"_s);
    EXPECT_TRUE(bar->isSearching()) << "the matches of the old text are not used";
    ASSERT_TRUE(searched());
    EXPECT_EQ(count(), u"2 matches"_s);
    // Stepping right after a change waits for the new matches.
    type(u" one"_s);
    // The caret is behind the third match, so stepping on wraps to the first. Against the old list
    // the label would have said "of 2".
    press(Qt::Key_F3);
    ASSERT_TRUE(searched());
    EXPECT_EQ(count(), u"1 of 3"_s);
}

TEST_F(FindBarTest, AReadOnlyEditorIsNeverChanged)
{
    open(u"alpha beta alpha"_s);
    // Must come before Ctrl+H, as the bar is checked for leaving out the replacement field when it
    // opens on a read-only editor.
    editor->setReadOnly(true);
    press(Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_FALSE(field(u"replaceWith"_s)->isVisible()) << "no replacing offered";
    type(u"alpha"_s);
    ASSERT_TRUE(searched());
    EXPECT_EQ(count(), u"2 matches"_s);

    // Opened for replacing before the editor became read-only.
    press(Qt::Key_Escape);
    editor->setReadOnly(false);
    press(Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(field(u"replaceWith"_s)->isVisible());
    // The replacement field stays on screen, so the key and the two direct calls below must each
    // be refused when they act, not just hidden from the user.
    editor->setReadOnly(true);
    press(Qt::Key_Return);
    ASSERT_TRUE(searched());
    bar->replace();
    bar->replaceAll();
    ASSERT_TRUE(searched());
    EXPECT_EQ(editor->toPlainText(), u"alpha beta alpha"_s);
    // Comparing the text alone would miss a write that put the same text back, so the records are
    // checked too.
    EXPECT_TRUE(edited.isEmpty());
}

TEST_F(FindBarTest, AMatchAcrossTheEndOfAPieceOfALongLineIsFoundSelectedAndReplaced)
{
    QStringList items;
    // The numbered items make one line of 8888 characters, long enough for the editor to show it
    // in several pieces.
    for (int i = 0; i < 1000; ++i)
        items.append(u"item%1"_s.arg(i));
    const QString line = items.join(u", "_s);
    open(line, u"text"_s);
    ASSERT_FALSE(editor->codeDocument().pieceEnds().empty());
    // From the item before the end of the first piece into the one after it; the end stands
    // where the file's next character does.
    const int end = int(editor->codeDocument().pieceEnds().front());
    // Searching backwards from end - 3 puts the separator's two characters before the end, so
    // `from` is at most end - 1 and the needle has at least one character on the near side.
    const int from = int(line.lastIndexOf(u", "_s, end - 3)) + 2;
    // end - from characters reach up to the piece's end and six more lie beyond it, so the match
    // must cross it.
    const QString needle = line.mid(from, end - from + 6);

    press(Qt::Key_H, Qt::ControlModifier);
    type(needle);
    ASSERT_TRUE(searched());
    EXPECT_EQ(count(), u"1 match"_s) << needle.toStdString();
    press(Qt::Key_Return);
    EXPECT_EQ(count(), u"1 of 1"_s);
    EXPECT_EQ(selectionStart(), from);
    // One more than the needle's length, because the end of the piece takes a position in the
    // document that the file's text does not have.
    EXPECT_EQ(editor->textCursor().selectionEnd(), from + needle.size() + 1);

    field(u"replaceWith"_s)->setText(u"<>"_s);
    bar->replaceAll();
    ASSERT_TRUE(searched());
    // The expected text is built from the file's single line, so a piece end that leaked into the
    // write would fail here.
    EXPECT_EQ(lastWrite(), QString(line).replace(from, needle.size(), u"<>"_s));
}

TEST_F(FindBarTest, EveryControlHasAName)
{
    open(u"text"_s);
    // Ctrl+H and not Ctrl+F, so that the replacement controls are on screen and get checked too.
    press(Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(unnamedControls(*bar), QStringList());
    for (const QString &name : {u"Find"_s, u"Replace with"_s})
        EXPECT_NE(findAccessible(*bar, QAccessible::EditableText, name), nullptr) << name.toStdString();
    for (const QString &name :
         {u"Previous match"_s, u"Next match"_s, u"Close find bar"_s, u"Replace"_s, u"Replace all"_s})
        EXPECT_NE(findAccessible(*bar, QAccessible::PushButton, name), nullptr) << name.toStdString();
}

TEST_F(FindBarTest, ReplacingAllInALargeFileIsOneWriteAndOneUndo)
{
    // Colours and sanitizers make a large file slow here; the bounds leave room for a busy machine.
    const std::chrono::minutes bound(1);
    QString text;
    for (int line = 0; line < 20000; ++line)
        text += u"final value%1 = compute();\r\n"_s.arg(line);
    open(text, u"text"_s, bound);
    press(Qt::Key_H, Qt::ControlModifier);
    // With no search typed before, Ctrl+H leaves the keyboard in the find field, so this is the
    // needle; the Tab further down leads to the replacement.
    type(u"VALUE"_s);
    ASSERT_TRUE(searched(bound));
    EXPECT_EQ(count(), u"20000 matches"_s);
    press(Qt::Key_Tab);
    type(u"v"_s);
    bar->replaceAll();
    ASSERT_TRUE(searched(bound));
    // 20000 replacements must arrive as one record; a write for each match would be far too slow
    // and would flood the undo history.
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(lastWrite(), QString(text).replace(u"value"_s, u"v"_s));
    EXPECT_EQ(count(), u"No results"_s);
    editor->undo();
    EXPECT_EQ(lastWrite(), text);
}

TEST_F(FindBarTest, ClosingTheEditorWhileASearchRunsIsSafe)
{
    open(u"line 1\nline 2\n"_s);
    press(Qt::Key_F, Qt::ControlModifier);
    // Every worker is busy, so the search waits until the editor is gone.
    QThreadPool &pool = *QThreadPool::globalInstance();
    // The waiting tasks hold this semaphore by reference, so they must all have ended before the
    // test returns. waitForDone() below sees to that.
    QSemaphore go;
    const int workers = pool.maxThreadCount();
    for (int i = 0; i < workers; ++i)
        pool.start([&go] { go.acquire(); });
    type(u"line"_s);
    EXPECT_TRUE(bar->isSearching());
    // Destroys the window with the editor and the bar while the search has not started, so the
    // search must not depend on either of them.
    window.reset();
    // One permit for each blocked task. With fewer, a worker would stay blocked and waitForDone()
    // would never return.
    go.release(workers);
    pool.waitForDone();
    // Delivers what the finished search may have posted to this thread, so a result meant for the
    // destroyed bar would show up inside this test.
    QCoreApplication::processEvents();
}

} // namespace
