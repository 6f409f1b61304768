/*
 * Drives a CodeDocument through the QTextDocument it exposes and compares the shown text, with its
 * colours and error marks, against the file text it reports. Text and edited signals are checked
 * straight after an edit, whereas colours arrive later, so tests call waitForColours before
 * reading new ones. Positions passed to cursors count shown characters, which differ from file
 * offsets wherever a CR LF or the end of a long line's piece comes earlier.
 */
#include "workspace/editor/CodeDocument.h"
#include "EditorTestSupport.h"
#include "workspace/editor/EditorText.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class CodeDocumentTest : public ::testing::Test
{
protected:
    // Edits through a cursor on the shown document, so the change lands on its undo stack and can
    // be taken back with undo().
    void insert(int position, const QString &text)
    {
        QTextCursor cursor(&document.textDocument());
        cursor.setPosition(position);
        cursor.insertText(text);
    }

    QTextDocument &shown() { return document.textDocument(); }

    // GoogleTest builds a new fixture for each test, so no text, error lines or recolour delay
    // carries over.
    CodeDocument document;
};

} // namespace

TEST_F(CodeDocumentTest, AChangeReportsTheWholeFileUnderItsPath)
{
    document.showFile(u"lib/a.dart"_s, u"one\r\ntwo"_s, u"dart"_s);
    // Attached after showFile, so the count covers the insertion alone.
    QSignalSpy edited(&document, &CodeDocument::edited);
    // characterCount() includes the separator Qt keeps after the last block, so one less is the
    // end of the text. Here the CR LF counts once: 8 characters, insertion at 7.
    insert(int(shown().characterCount() - 1), u"!"_s);
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).toString(), u"lib/a.dart"_s);
    EXPECT_EQ(edited.at(0).at(1).toString(), u"one\r\ntwo!"_s);
}

TEST_F(CodeDocumentTest, ColoursFollowThePauseAfterTheLastChange)
{
    document.showFile(u"lib/a.dart"_s, u"return x;"_s, u"dart"_s);
    ASSERT_TRUE(waitForColours(document));
    EXPECT_EQ(colourAt(shown(), 0), colour(SyntaxColor::keyword));

    // Until the next colours, typed characters are plain and the rest keeps its colours.
    insert(3, u"q"_s);
    EXPECT_EQ(colourAt(shown(), 2), colour(SyntaxColor::keyword));
    EXPECT_EQ(colourAt(shown(), 3), colour(SyntaxColor::baseFG));
    EXPECT_EQ(colourAt(shown(), 4), colour(SyntaxColor::keyword));
    // The semicolon moved from 8 to 9 when the letter went in at 3, and its colour moved with it.
    EXPECT_EQ(colourAt(shown(), 9), colour(SyntaxColor::punctC));
    EXPECT_TRUE(document.isRecolouring());

    ASSERT_TRUE(waitForColours(document));
    EXPECT_EQ(colourAt(shown(), 0), colour(SyntaxColor::baseFG)) << "\"retqurn\" is no keyword";
    EXPECT_EQ(colourAt(shown(), 9), colour(SyntaxColor::punctC));
}

TEST_F(CodeDocumentTest, ColoursOfAnOlderTextAreDropped)
{
    document.setRecolourDelay(0ms);
    document.showFile(u"lib/a.dart"_s, u"x = 1;"_s, u"dart"_s);
    // The colours of the text just shown may still be worked out; they must not land on this one.
    insert(0, u"if "_s);
    QList<std::pair<QColor, QColor>> shownColours;
    // Records the colours at every recolouring, not just the final one, so a late result for the
    // older text would be caught. In "if x = 1;" the digit is at 7; in the older text it was at 4.
    QObject::connect(&document, &CodeDocument::recoloured, &document, [&] {
        shownColours.append({colourAt(shown(), 0), colourAt(shown(), 7)});
    });
    ASSERT_TRUE(waitForColours(document));
    ASSERT_FALSE(shownColours.isEmpty());
    for (const auto &[keyword, number] : std::as_const(shownColours)) {
        EXPECT_EQ(keyword, colour(SyntaxColor::keyword));
        EXPECT_EQ(number, colour(SyntaxColor::numberC));
    }
}

TEST_F(CodeDocumentTest, ALanguageChangeRecolours)
{
    document.showFile(u"a.txt"_s, u"def f"_s, u"text"_s);
    ASSERT_TRUE(waitForColours(document));
    EXPECT_EQ(colourAt(shown(), 0), colour(SyntaxColor::baseFG));
    // Path and text stay the same, so the language alone has to trigger the new colours.
    document.showFile(u"a.txt"_s, u"def f"_s, u"python"_s);
    ASSERT_TRUE(waitForColours(document));
    EXPECT_EQ(colourAt(shown(), 0), colour(SyntaxColor::keyword));
}

TEST_F(CodeDocumentTest, ErrorLinesMarkTheLinesTheDocumentShows)
{
    document.showFile(u"a.ts"_s, u"a\r\nbb\rc\u2028c\r\nd"_s, u"ts"_s);
    // CR LF and a lone CR both end a line, while U+2028 does not, giving the blocks a, bb,
    // c-separator-c and d.
    ASSERT_EQ(shown().blockCount(), 4);
    document.setErrorLines({3});
    ASSERT_TRUE(waitForColours(document));
    const int third = shown().findBlockByNumber(2).position();
    EXPECT_TRUE(isMarkedAsError(shown(), third));
    EXPECT_TRUE(isMarkedAsError(shown(), third + 2)) << "a line separator stays in its line";
    EXPECT_FALSE(isMarkedAsError(shown(), shown().findBlockByNumber(1).position()));

    document.setErrorLines({2});
    ASSERT_TRUE(waitForColours(document));
    EXPECT_FALSE(isMarkedAsError(shown(), third));
    EXPECT_TRUE(isMarkedAsError(shown(), shown().findBlockByNumber(1).position()));
}

TEST_F(CodeDocumentTest, ALargeChangeOfColoursReachesEveryBlock)
{
    QStringList lines;
    for (int i = 0; i < 3000; ++i)
        lines.append(u"let x%1 = %1;"_s.arg(i));
    document.showFile(u"a.js"_s, lines.join(u'\n'), u"js"_s);
    ASSERT_TRUE(waitForColours(document));
    // Opening a comment at the start and closing it at the end changes the colour of all 3000
    // blocks. Checking the middle and the last one shows that the update did not stop partway.
    insert(0, u"/*"_s);
    insert(int(shown().characterCount() - 1), u"*/"_s);
    ASSERT_TRUE(waitForColours(document));
    const QTextBlock last = shown().lastBlock();
    EXPECT_EQ(colourAt(shown(), last.position()), colour(SyntaxColor::commentC));
    EXPECT_EQ(colourAt(shown(), shown().findBlockByNumber(1500).position()), colour(SyntaxColor::commentC));
}

TEST_F(CodeDocumentTest, UndoneEditsAreChangesToo)
{
    document.showFile(u"a.ts"_s, u"a\r\nb"_s, u"ts"_s);
    QSignalSpy edited(&document, &CodeDocument::edited);
    // The typed line end is reported as CR LF, matching the file's own.
    insert(1, u"\n"_s);
    shown().undo();
    ASSERT_EQ(edited.count(), 2);
    EXPECT_EQ(edited.at(0).at(1).toString(), u"a\r\n\r\nb"_s);
    EXPECT_EQ(edited.at(1).at(1).toString(), u"a\r\nb"_s);
}

TEST_F(CodeDocumentTest, TheEndsOfPiecesOfALongLineAreNoLineEndsThroughEditsUndoAndRedo)
{
    // Seven characters repeated longLine / 2 times make a line about 3.5 times longLine, shown as
    // four pieces with three ends between them.
    const QString file = u"head\r\n"_s + u"value, "_s.repeated(EditorText::longLine / 2) + u"\r\ntail"_s;
    document.showFile(u"a.js"_s, file, u"js"_s);
    const std::vector<qsizetype> ends = document.pieceEnds();
    ASSERT_EQ(ends.size(), 3u);
    // In the file, the end of the first piece stands after the same characters; the CR LF before
    // the line is one unit shown.
    const int end = int(ends.front());
    const int fileEnd = end + 1;
    QSignalSpy edited(&document, &CodeDocument::edited);

    insert(end, u"<"_s);
    // The first insertion pushes the piece's end to end + 1, so end + 2 is the start of the next
    // piece. In the file the two characters are neighbours.
    insert(end + 2, u">"_s);
    QString expected = file;
    expected.insert(fileEnd, u"<>"_s);
    EXPECT_EQ(document.text(), expected) << "typed on both sides of the end of a piece";

    QTextCursor cursor(&shown());
    cursor.setPosition(end + 1);
    cursor.deleteChar();
    EXPECT_EQ(document.text(), expected) << "joining two pieces changes no character";
    EXPECT_EQ(document.pieceEnds().size(), 2u);
    shown().undo();
    EXPECT_EQ(document.pieceEnds().size(), 3u);
    shown().redo();
    shown().undo();
    EXPECT_EQ(document.pieceEnds().size(), 3u) << "undone, redone and undone again";
    EXPECT_EQ(document.text(), expected);
    // Only the two insertions were reported: joining pieces, and undoing or redoing that, leaves
    // the file's text as it was.
    EXPECT_EQ(edited.count(), 2);

    // A line end typed after the end of a piece is one of the file.
    cursor.setPosition(end + 2);
    // Without a format, insertText would take one from the characters around the cursor, which
    // here sits beside a piece's end.
    cursor.insertText(u"\n"_s, CodeDocument::typingFormat(cursor));
    expected.insert(fileEnd + 1, u"\r\n"_s);
    EXPECT_EQ(document.text(), expected);

    // Undoing everything stops at the file as shown, so showFile itself must leave no undo step.
    while (shown().isUndoAvailable())
        shown().undo();
    EXPECT_EQ(document.text(), file);
    EXPECT_EQ(edited.last().at(1).toString(), file);
    EXPECT_EQ(document.pieceEnds(), ends);
}

TEST_F(CodeDocumentTest, ALongLinePastedIsShownInPiecesAndWrittenWhole)
{
    const QString file = u"a\r\nb"_s;
    document.showFile(u"a.json"_s, file, u"json"_s);
    const QString pasted = u"{\"k\": [1, 2, 3]}, "_s.repeated(EditorText::longLine / 5) + u"\nnext"_s;
    QTextCursor cursor(&shown());
    cursor.setPosition(1);
    // CodeDocument's own insertText splits the long line, and the single undo below must remove
    // the paste together with its pieces' ends.
    document.insertText(cursor, pasted);
    QString expected = u"a"_s + pasted + u"\r\nb"_s;
    expected.replace(u"\nnext"_s, u"\r\nnext"_s);
    EXPECT_EQ(document.text(), expected);
    const std::vector<qsizetype> ends = document.pieceEnds();
    EXPECT_EQ(ends.size(), 3u);

    shown().undo();
    EXPECT_EQ(document.text(), file);
    EXPECT_TRUE(document.pieceEnds().empty());
    shown().redo();
    EXPECT_EQ(document.text(), expected) << "the pieces' ends come back as what they were";
    EXPECT_EQ(document.pieceEnds(), ends);
}

TEST_F(CodeDocumentTest, ALongLineIsColouredAsOneLineAcrossItsPieces)
{
    const QString comment = u"// "_s + u"note, "_s.repeated(EditorText::longLine / 2);
    document.showFile(u"a.js"_s, u"let x = 1;\n"_s + comment + u"\nreturn x;"_s, u"js"_s);
    ASSERT_TRUE(waitForColours(document));
    const std::vector<qsizetype> ends = document.pieceEnds();
    ASSERT_FALSE(ends.empty());
    // The last piece does not start with slashes, so it gets the comment colour only if the line
    // is coloured as a whole.
    EXPECT_EQ(colourAt(shown(), int(ends.back()) + 1), colour(SyntaxColor::commentC)) << "the last piece";
    EXPECT_EQ(colourAt(shown(), shown().lastBlock().position()), colour(SyntaxColor::keyword));
}

// Uses no fixture, since the document has to be destroyed in the middle of the test.
TEST(CodeDocumentLifetimeTest, ADocumentClosedWhileItsColoursAreWorkedOutIsLeftAlone)
{
    QStringList lines;
    for (int i = 0; i < 2000; ++i)
        lines.append(u"final value%1 = compute(%1); // note"_s.arg(i));
    {
        CodeDocument document;
        document.showFile(u"lib/a.dart"_s, lines.join(u'\n'), u"dart"_s);
        ASSERT_TRUE(document.isRecolouring());
    }
    // The colours finish on their thread and come back to a document that is gone.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    // Results queued for this thread are delivered only when its events run, so a use of the
    // destroyed document would surface here.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}
