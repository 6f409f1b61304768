/*
 * Drives a CodeEditorView in an active window with keys, focus changes and new texts, and checks
 * what comes out of it. The fixture records the edited signal, whose arguments are a path and the
 * whole text of the file, so a test can compare the latest record with the file it expects. A test
 * opens a file first, which also waits for the colours, then gives the editor the focus and types.
 * Later tests turn to the document behind the view: carets kept by line and column, characters
 * that must survive an edit, and long lines shown in several blocks that are still one line of the
 * file.
 */
#include "workspace/editor/CodeEditorView.h"
#include "EditorTestSupport.h"
#include "service/APIClient.h"
#include "support/TestCases.h"
#include "support/ViewTestSupport.h"
#include "workspace/editor/CodeDocument.h"
#include "workspace/editor/EditorText.h"
#include "workspace/editor/LineNumberGutterView.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/WorkspaceFileItem.h"
#include "workspace/repair/EditorDiagnostics.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The editor in a window beside a field that can take the focus from it.
class CodeEditorViewTest : public ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(editor);
        layout->addWidget(otherField);
        window->resize(700, 500);
        window->show();
        // hasFocus() is true only in the active window, so without this and the wait below the
        // checks in focusEditor() would fail.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Shows a file and waits for its colours, as a file is once it has opened.
    void open(const QString &path, const QString &text, const QString &language = u"dart"_s)
    {
        // An ASSERT in a helper leaves only the helper: after a failure here the test is marked as
        // failed but still runs on.
        editor->showFile(path, text, language);
        ASSERT_TRUE(waitForColours(editor->codeDocument()));
    }

    void focusEditor()
    {
        editor->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(editor->hasFocus());
    }

    void focusElsewhere()
    {
        otherField->setFocus(Qt::MouseFocusReason);
        ASSERT_FALSE(editor->hasFocus());
    }

    void typeAtEnd(const QString &text)
    {
        // Ctrl+End puts the caret behind the last character whatever was selected before. The
        // characters then go in one key at a time, so "123" makes three writes and not one.
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
    }

    // An empty result can mean that nothing was written or that an empty text was. Tests that need
    // to know the difference look at edited itself.
    QString lastWrite() const { return edited.isEmpty() ? QString() : edited.last().at(1).toString(); }
    QString lastWrittenPath() const { return edited.isEmpty() ? QString() : edited.last().at(0).toString(); }

    // The order of these members matters. The window must exist before the two children that take
    // it as parent, and the editor before the spy connected to it. Destruction runs the other way:
    // the spy goes first, then the window deletes its children.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    CodeEditorView *editor = new CodeEditorView(window.get());
    QLineEdit *otherField = new QLineEdit(window.get());
    QSignalSpy edited{editor, &CodeEditorView::edited};
};

// The name labels the case in the test output; the text is the whole file as it was before any
// key.
struct RoundTripCase {
    const char *name;
    QString text;
};

// GoogleTest finds this by the type's namespace, so it must stay beside the struct. Without it a
// failing case would be printed as raw bytes.
void PrintTo(const RoundTripCase &c, std::ostream *out)
{
    *out << c.name;
}

// Joins the window fixture with a parameter, so each case gets a new editor, spy and document.
class EditorRoundTripTest : public CodeEditorViewTest, public ::testing::WithParamInterface<RoundTripCase>
{
};

} // namespace

// Each key is reported at once with the whole text, while the colours are laid later for all three
// keys together.
TEST_F(CodeEditorViewTest, ThreeKeystrokesMakeThreeWritesAndOneRecolour)
{
    open(u"lib/main.dart"_s, u"void main() {}\n"_s);
    // Created after open() has waited for the first colours, so that recolouring is not counted
    // below.
    QSignalSpy recoloured(&editor->codeDocument(), &CodeDocument::recoloured);
    focusEditor();
    QTest::keyClicks(editor, u"abc"_s);

    ASSERT_EQ(edited.count(), 3);
    EXPECT_EQ(edited.at(0).at(1).toString(), u"avoid main() {}\n"_s);
    EXPECT_EQ(edited.at(2).at(1).toString(), u"abcvoid main() {}\n"_s);
    EXPECT_EQ(lastWrittenPath(), u"lib/main.dart"_s);
    ASSERT_TRUE(waitForColours(editor->codeDocument()));
    EXPECT_EQ(recoloured.count(), 1);
    // The caret started at 0, so the text is now "abcvoid main() {}": seven letters and a space
    // put the m of main at position 8.
    EXPECT_EQ(colourAt(*editor->document(), 8), colour(SyntaxColor::funcC)) << "main, after the typed letters";
}

// Connects the editor to a real store, so the path sent with each write decides which file
// changes.
TEST_F(CodeEditorViewTest, EditsReachTheFileStoreUnderTheFileTheyWereTypedInto)
{
    FilesStore store(u"p1"_s, APIClient::shared());
    // An hour is far longer than the test runs, so no autosave comes between the typing and the
    // isDirty() check.
    store.setAutosaveDelay(1h);
    store.setFiles({{u"lib/a.dart"_s, u"file a"_s}, {u"lib/b.dart"_s, u"file b"_s}});
    store.setSelectedPath(u"lib/a.dart"_s);
    QObject::connect(editor, &CodeEditorView::edited, &store, &FilesStore::updateFile);
    const auto contentOf = [&store](const QString &path) {
        return store.files().at(indexOfPath(store.files(), path)).content();
    };

    open(store.selectedPath(), store.selectedContent());
    focusEditor();
    typeAtEnd(u"123"_s);
    EXPECT_EQ(contentOf(u"lib/a.dart"_s), u"file a123"_s);
    EXPECT_TRUE(store.isDirty());

    // The selection moves on while the editor still has the keyboard.
    store.setSelectedPath(u"lib/b.dart"_s);
    // Here the path changes while the editor has the focus. Losing the focus afterwards must not
    // store the text of one file under the path of the other, which the two checks below would
    // show.
    editor->showFile(store.selectedPath(), store.selectedContent(), u"dart"_s);
    focusElsewhere();
    EXPECT_EQ(contentOf(u"lib/a.dart"_s), u"file a123"_s);
    EXPECT_EQ(contentOf(u"lib/b.dart"_s), u"file b"_s);

    focusEditor();
    typeAtEnd(u"!"_s);
    EXPECT_EQ(contentOf(u"lib/b.dart"_s), u"file b!"_s);
    EXPECT_EQ(contentOf(u"lib/a.dart"_s), u"file a123"_s);
}

TEST_F(CodeEditorViewTest, ANewTextOfTheFileBeingEditedReplacesItAndNothingOlderIsWrittenBack)
{
    open(u"lib/a.dart"_s, u"typed here"_s);
    focusEditor();
    typeAtEnd(u"!"_s);
    ASSERT_EQ(lastWrite(), u"typed here!"_s);

    // Every keystroke was reported: a text arriving afterwards is newer.
    editor->showFile(u"lib/a.dart"_s, u"written by the agents"_s, u"dart"_s);
    // The text from outside wins over the typed "!", since that key was already reported and
    // nothing is waiting to be written.
    EXPECT_EQ(editor->toPlainText(), u"written by the agents"_s);
    focusElsewhere();
    EXPECT_EQ(edited.count(), 1) << "leaving the editor writes nothing back";

    focusEditor();
    typeAtEnd(u"?"_s);
    EXPECT_EQ(lastWrite(), u"written by the agents?"_s);
}

// A caret place before a new text arrives and the place expected after it. Places are those of the
// file, so the blocks a long line is split into do not count as lines.
struct CaretCase {
    const char *name;
    QString before;
    // The caret's place in the file: a line from 1 and a column.
    int line;
    int column;
    QString after;
    int expectedLine;
    int expectedColumn;
};

void PrintTo(const CaretCase &c, std::ostream *out)
{
    *out << c.name;
}

class CaretAfterANewTextTest : public CodeEditorViewTest, public ::testing::WithParamInterface<CaretCase>
{
};

// A line long enough to be shown in that many pieces.
QString lineInPieces(int pieces)
{
    // Six units a word and ten words fewer than would fill the pieces: the line is 60 to 65 units
    // shorter than pieces times longLine. That leaves room for pieces that end early at a space
    // without needing one more.
    return u"word, "_s.repeated(int(EditorText::longLine) * pieces / 6 - 10);
}

// Sets the caret by its place in the file, shows another text under the same path and reads the
// place back. A plain document position would not do, as it shifts with the length and the number
// of pieces above.
TEST_P(CaretAfterANewTextTest, TheCaretKeepsItsLineAndColumnOfTheFileWhereTheNewTextHasThem)
{
    const CaretCase &c = GetParam();
    open(u"lib/a.dart"_s, c.before);
    QTextCursor caret(editor->document());
    caret.setPosition(editor->codeDocument().positionOf({c.line, c.column}));
    editor->setTextCursor(caret);

    editor->showFile(u"lib/a.dart"_s, c.after, u"dart"_s);
    EXPECT_EQ(editor->codeDocument().text(), c.after);
    const CodeDocument::Place place = editor->codeDocument().placeOf(editor->textCursor().position());
    EXPECT_EQ(place.line, c.expectedLine);
    EXPECT_EQ(place.column, c.expectedColumn);
    EXPECT_TRUE(edited.isEmpty()) << "a text from outside is no edit";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaretAfterANewTextTest,
    ::testing::Values(
        CaretCase{"same_line_and_column", u"one\ntwo\nthree"_s, 2, 2, u"uno\ndos\ntres"_s, 2, 2},
        CaretCase{"column_past_a_shorter_line", u"one\ntwo words\n"_s, 2, 8, u"one\nab\n"_s, 2, 2},
        CaretCase{"line_gone_goes_to_the_last", u"a\nb\nc\nd"_s, 4, 1, u"a\nb"_s, 2, 1},
        CaretCase{"crlf_lines", u"a\r\nbb\r\ncc"_s, 3, 1, u"x\r\ny\r\nzz\r\n"_s, 3, 1},
        CaretCase{"more_pieces_above", lineInPieces(2) + u"\nab\ncd"_s, 3, 1, lineInPieces(5) + u"\nxy\nzw"_s, 3, 1},
        CaretCase{"pieces_above_gone", lineInPieces(3) + u"\nab\ncd"_s, 3, 2, u"short\nxy\nzw"_s, 3, 2},
        CaretCase{"within_a_line_in_pieces", u"a\n"_s + lineInPieces(3), 2, 2500, u"b\n"_s + lineInPieces(4), 2, 2500},
        CaretCase{"a_line_in_pieces_gone_short", u"a\n"_s + lineInPieces(3), 2, 2500, u"b\nshort"_s, 2, 5}),
    CaseName());

TEST_F(CodeEditorViewTest, AnotherFileOpensAtItsStart)
{
    open(u"lib/a.dart"_s, u"a\nb\nc"_s);
    // Block numbers count from 0, so this is the line "c" at position 4. With a new path the caret
    // must go to 0, although the new file has a third line too.
    QTextCursor caret(editor->document()->findBlockByNumber(2));
    editor->setTextCursor(caret);
    editor->showFile(u"lib/b.dart"_s, u"x\ny\nz"_s, u"dart"_s);
    EXPECT_EQ(editor->textCursor().position(), 0);
}

TEST_F(CodeEditorViewTest, SwitchingFilesWhileEditingNeverWritesIntoTheNewFile)
{
    open(u"lib/a.dart"_s, u"file a"_s);
    focusEditor();
    typeAtEnd(u"1"_s);

    editor->showFile(u"lib/b.dart"_s, u"file b"_s, u"dart"_s);
    EXPECT_EQ(editor->toPlainText(), u"file b"_s);
    focusElsewhere();
    // Checks all the writes so far and not just the last one, since a stray write under the new
    // path could be followed by a correct one. as_const keeps the loop from detaching the list.
    for (const QList<QVariant> &write : std::as_const(edited))
        EXPECT_EQ(write.at(0).toString(), u"lib/a.dart"_s) << write.at(1).toString().toStdString();
    EXPECT_EQ(lastWrite(), u"file a1"_s);

    focusEditor();
    typeAtEnd(u"2"_s);
    EXPECT_EQ(lastWrittenPath(), u"lib/b.dart"_s);
    EXPECT_EQ(lastWrite(), u"file b2"_s);
    // The first undo takes back the "2". The second must find nothing to undo; if the history had
    // outlived the switch, it would bring text of the other file into this one.
    editor->document()->undo();
    editor->document()->undo();
    EXPECT_EQ(lastWrite(), u"file b"_s) << "the undo history of file a is gone";
}

// Covers a focus change alone, the same text shown again and a caret move, none of which is an
// edit. The CR LF matters: a comparison with line ends turned into line feeds would take the text
// for changed.
TEST_F(CodeEditorViewTest, LeavingTheEditorWithoutAChangeWritesNothing)
{
    open(u"lib/a.dart"_s, u"unchanged\r\n"_s);
    focusEditor();
    focusElsewhere();
    editor->showFile(u"lib/a.dart"_s, u"unchanged\r\n"_s, u"dart"_s);
    focusEditor();
    QTest::keyClick(editor, Qt::Key_Right);
    focusElsewhere();
    EXPECT_TRUE(edited.isEmpty());

    focusEditor();
    typeAtEnd(u"x"_s);
    QTest::keyClick(editor, Qt::Key_Backspace);
    // The typed letter and its removal are two writes, the second holding the original text again,
    // so leaving the editor has nothing to add.
    ASSERT_EQ(edited.count(), 2);
    focusElsewhere();
    EXPECT_EQ(edited.count(), 2) << "the file already holds the text";
    EXPECT_EQ(lastWrite(), u"unchanged\r\n"_s);
}

TEST_F(CodeEditorViewTest, ANewLineTakesTheFilesOwnLineEnd)
{
    open(u"lib/a.dart"_s, u"a\r\nb"_s);
    focusEditor();
    // Ctrl+Home and then End put the caret behind the "a", before the first line end. Return there
    // must add CR LF, giving "a", an empty line and "b".
    QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(lastWrite(), u"a\r\n\r\nb"_s);
}

// Edits once at the end and once at the start, so the untouched characters lie after an edit as
// well as before one.
TEST_P(EditorRoundTripTest, CharactersTheUserDidNotTouchAreWrittenBackAsTheFileHeldThem)
{
    const RoundTripCase &c = GetParam();
    open(u"lib/a.dart"_s, c.text);
    focusEditor();
    typeAtEnd(u"!"_s);
    EXPECT_EQ(lastWrite(), c.text + u"!"_s);
    QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(editor, u"?"_s);
    // A byte order mark stays first in the file, so a key typed at the start of the shown text
    // lands behind it: the mark, then "?", then the rest.
    const QString expected = c.text.startsWith(QChar(0xFEFF)) ? u"\uFEFF?"_s + c.text.mid(1) : u"?"_s + c.text;
    EXPECT_EQ(lastWrite(), expected + u"!"_s);
}

// QTextDocument::toPlainText() turns a no-break space into a space and U+2028, U+2029, U+FDD0 and
// U+FDD1 into line feeds. Text taken from there could not pass these cases; the file's own
// characters must be kept beside the document.
INSTANTIATE_TEST_SUITE_P(
    CodeEditor, EditorRoundTripTest,
    ::testing::Values(RoundTripCase{"crlf", u"one\r\ntwo\r\n"_s}, RoundTripCase{"lone_cr", u"one\rtwo\r"_s},
                      RoundTripCase{"mixed_line_ends", u"a\nb\r\nc\rd"_s},
                      RoundTripCase{"no_break_space", u"a\u00A0b"_s}, RoundTripCase{"line_separator", u"a\u2028b"_s},
                      RoundTripCase{"paragraph_separator", u"a\u2029b"_s},
                      RoundTripCase{"byte_order_mark", u"\uFEFFvoid main() {}\r\n"_s},
                      RoundTripCase{"block_end_noncharacters", u"a\uFDD0b\uFDD1"_s},
                      RoundTripCase{"emoji_and_lone_surrogate", u"a\U0001F600b"_s + QChar(0xD800) + u"c"_s}),
    CaseName());

TEST_F(CodeEditorViewTest, EveryUnitOfTheBasicPlaneSurvivesAnEdit)
{
    QString text;
    // The counter is wider than 16 bits because a char16_t would wrap from 0xFFFF to 0 and the
    // loop would never end. The run holds surrogates too: nearly all stand alone, but 0xDBFF
    // followed by 0xDC00 makes one pair.
    for (char32_t unit = 1; unit <= 0xFFFF; ++unit)
        text.append(QChar(char16_t(unit)));
    open(u"lib/all.txt"_s, text, u"text"_s);
    focusEditor();
    typeAtEnd(u"!"_s);
    // Compared inside EXPECT_TRUE, so a failure does not print two texts of 65,536 units.
    EXPECT_TRUE(lastWrite() == text + u"!"_s);
}

TEST_F(CodeEditorViewTest, DiagnosticsOfACrlfFileMarkTheLinesTheUserSees)
{
    const QString text = u"void main() {\r\n  run();\r\n}\r\n}\r\n"_s;
    open(u"lib/main.dart"_s, text);
    const QList<EditorIssue> issues = EditorDiagnostics::discover(u"lib/main.dart"_s, text);
    const QSet<int> lines =
        EditorDiagnostics::errorLineNumbers(u"lib/main.dart"_s, issues, {{u"lib/main.dart"_s, text}});
    ASSERT_EQ(lines, QSet<int>{4});
    editor->setErrorLines(lines);
    // The error marks are formats laid over the text like the colours, so they can be read only
    // once the recolouring is done.
    ASSERT_TRUE(waitForColours(editor->codeDocument()));

    const QTextBlock fourth = editor->document()->findBlockByNumber(3);
    EXPECT_EQ(fourth.text(), u"}"_s);
    EXPECT_TRUE(isMarkedAsError(*editor->document(), fourth.position()));
    EXPECT_FALSE(isMarkedAsError(*editor->document(), editor->document()->findBlockByNumber(2).position()));
    QList<int> errorNumbers;
    for (const LineNumberGutterView::Entry &entry : editor->gutter().entries()) {
        if (entry.error)
            errorNumbers.append(entry.number);
    }
    EXPECT_EQ(errorNumbers, QList<int>{4});
}

namespace {

// One line of numbered items, long enough to be shown in pieces.
QString itemLine(int items)
{
    // The numbers make the items differ, so text lost or moved by an edit cannot go unnoticed as
    // it could among equal words.
    QStringList parts;
    for (int i = 0; i < items; ++i)
        parts.append(u"item%1"_s.arg(i));
    return parts.join(u", "_s);
}

} // namespace

// A piece end takes a position in the document but no character in the file. A line end typed at
// the same spot does belong to the file, and the two must not be mixed up.
TEST_F(CodeEditorViewTest, LineEndsTypedWhereAPieceOfALongLineWasAreLineEndsOfTheFile)
{
    const QString line = itemLine(1000);
    open(u"lib/items.txt"_s, line, u"text"_s);
    ASSERT_GE(editor->codeDocument().pieceEnds().size(), 2u);
    // The first piece starts the file, so this position is also the offset in the file where the
    // second piece begins. In the document that piece begins one later, at end + 1.
    const int end = int(editor->codeDocument().pieceEnds().front());
    // A block's length counts its closing separator, which is not among the characters to delete.
    const int pieceLength = editor->document()->findBlock(end + 1).length() - 1;
    focusEditor();

    // The second piece emptied: the caret stands right after the end of the first.
    QTextCursor cursor(editor->document());
    cursor.setPosition(end + 1);
    cursor.setPosition(end + 1 + pieceLength, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    QTest::keyClick(editor, Qt::Key_Delete);
    QString expected = line;
    expected.remove(end, pieceLength);
    ASSERT_EQ(lastWrite(), expected);
    QTest::keyClicks(editor, u"x"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    QGuiApplication::clipboard()->setText(u"1\n2"_s);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    expected.insert(end, u"x\n1\n2"_s);
    EXPECT_EQ(lastWrite(), expected);

    // Just the end of a piece selected, typed over, then a new line.
    const int next = int(editor->codeDocument().pieceEnds().front());
    cursor.setPosition(next);
    cursor.setPosition(next + 1, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    QTest::keyClicks(editor, u"y"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    // The selected piece end was no character of the file, so typing over it removes nothing there
    // and just adds "y" and the line feed.
    expected.insert(next, u"y\n"_s);
    EXPECT_EQ(lastWrite(), expected);
    EXPECT_EQ(editor->codeDocument().text(), expected);
}

TEST_F(CodeEditorViewTest, CopyAndPasteOfALongLineCarryItsTextAlone)
{
    const QString line = itemLine(1500);
    open(u"lib/items.txt"_s, u"first\n"_s, u"text"_s);
    focusEditor();
    QGuiApplication::clipboard()->setText(line);
    // With an empty text this types nothing and only moves the caret to the empty second line.
    typeAtEnd(QString());
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(lastWrite(), u"first\n"_s + line);
    EXPECT_GE(editor->codeDocument().pieceEnds().size(), 3u) << "the pasted line is shown in pieces";

    // The selection spans several blocks of one line. A copy that wrote a line feed for each block
    // would break the line up on the clipboard.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"first\n"_s + line) << "no line end where a piece ends";
}
