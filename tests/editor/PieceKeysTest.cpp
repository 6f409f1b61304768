// Keys at the end of a piece of a long line act on the line as they would on a short line: each is
// checked against a plain text edit that holds the same file, its line unbroken.
#include "EditorKeysFixture.h"
#include "support/TestCases.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <vector>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

struct LongLine {
    const char *name;
    QString text;
};

// Gives 3488 characters with a word boundary every few of them, so the Ctrl keys have words to
// stop at near a piece's end.
QString items()
{
    QStringList parts;
    for (int i = 0; i < 400; ++i)
        parts.append(u"item%1"_s.arg(i));
    return parts.join(u", "_s);
}

// The second line has 2500 characters and no word boundary inside. The third has 1300 emoji of two
// UTF-16 units each, so a key that moved or deleted by unit would split a pair.
const LongLine kLines[] = {
    {"words", items()},
    {"no_spaces", u"abcdefghij"_s.repeated(250)},
    {"emoji", u"\U0001F600"_s.repeated(1300)},
};

struct Key {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

const Key kKeys[] = {
    {"backspace", Qt::Key_Backspace, Qt::NoModifier},
    {"delete", Qt::Key_Delete, Qt::NoModifier},
    {"ctrl_backspace", Qt::Key_Backspace, Qt::ControlModifier},
    {"ctrl_delete", Qt::Key_Delete, Qt::ControlModifier},
    {"right", Qt::Key_Right, Qt::NoModifier},
    {"left", Qt::Key_Left, Qt::NoModifier},
    {"ctrl_right", Qt::Key_Right, Qt::ControlModifier},
    {"ctrl_left", Qt::Key_Left, Qt::ControlModifier},
    {"shift_right", Qt::Key_Right, Qt::ShiftModifier},
    {"shift_left", Qt::Key_Left, Qt::ShiftModifier},
    {"ctrl_shift_right", Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier},
};

// Where the caret stands, from the end of the first piece.
struct Place {
    // fromEnd is added to the first piece end as a document position. The break between two blocks
    // takes one position, so 0 and 1 are the same place in the file, seen from either side of the
    // break.
    const char *name;
    int fromEnd;
};

const Place kPlaces[] = {
    {"at_the_end_of_a_piece", 0},
    {"at_the_start_of_the_next", 1},
    {"before_the_end", -1},
    {"after_the_start", 2},
};

struct KeyCase {
    LongLine line;
    Key key;
    Place place;
};

void PrintTo(const KeyCase &c, std::ostream *out)
{
    *out << c.line.name << " " << c.key.name << " " << c.place.name;
}

// Every line with every key at every place: 3 x 11 x 4 = 132 cases, less the 22 emoji cases at -1
// and 2. With two units to an emoji, -1 falls inside the last one of the first piece and 2 inside
// the first one of the next.
std::vector<KeyCase> keyCases()
{
    std::vector<KeyCase> cases;
    for (const LongLine &line : kLines) {
        for (const Key &key : kKeys) {
            for (const Place &place : kPlaces) {
                // A caret never stands inside a surrogate pair.
                if (line.text.front().isHighSurrogate() && (place.fromEnd == -1 || place.fromEnd == 2))
                    continue;
                cases.push_back({line, key, place});
            }
        }
    }
    return cases;
}

class PieceKeysTest : public EditorKeysTest
{
protected:
    static QString fileOf(const QString &line) { return u"first\n"_s + line + u"\nlast"_s; }

    // The caret's file place in the plain edit, whose blocks are the file's lines.
    static CodeDocument::Place placeIn(const QPlainTextEdit &plain, bool anchor)
    {
        // Gives the line from 1 and the column from 0, to match what placeOf() gives for the
        // editor.
        const QTextCursor cursor = plain.textCursor();
        const QTextBlock block = plain.document()->findBlock(anchor ? cursor.anchor() : cursor.position());
        return {block.blockNumber() + 1, (anchor ? cursor.anchor() : cursor.position()) - block.position()};
    }

    CodeDocument::Place placeIn(bool anchor) const
    {
        // A position in the editor's document also counts the breaks between pieces, so it must go
        // through placeOf() before it can be compared with the plain edit.
        const QTextCursor cursor = editor->textCursor();
        return document().placeOf(anchor ? cursor.anchor() : cursor.position());
    }

    QPlainTextEdit plain;
};

class PieceKeyTableTest : public PieceKeysTest, public ::testing::WithParamInterface<KeyCase>
{
};

} // namespace

TEST_P(PieceKeyTableTest, AKeyAtThePieceEndActsAsOnTheWholeLine)
{
    const KeyCase &c = GetParam();
    const QString file = fileOf(c.line.text);
    open(file);
    // A line left in one block would prove nothing about pieces, so the case stops here.
    ASSERT_GE(document().pieceEnds().size(), 2u);
    QTextCursor caret(editor->document());
    caret.setPosition(int(document().pieceEnds().front()) + c.place.fromEnd);
    editor->setTextCursor(caret);
    // Read before the key is pressed, since it is the file place where the plain edit's caret must
    // start.
    const CodeDocument::Place start = placeIn(false);

    plain.setLineWrapMode(QPlainTextEdit::NoWrap);
    plain.setPlainText(file);
    // The plain document has one block for each file line, so line - 1 is the block number and the
    // column is the offset in that block.
    QTextCursor plainCaret(plain.document()->findBlockByNumber(start.line - 1));
    plainCaret.setPosition(plainCaret.position() + int(start.column));
    plain.setTextCursor(plainCaret);

    // The plain edit supplies the expected result, so no outcome is written down by hand for any
    // key.
    QTest::keyClick(editor, c.key.key, c.key.modifiers);
    QTest::keyClick(&plain, c.key.key, c.key.modifiers);
    EXPECT_EQ(saved(), plain.toPlainText());
    EXPECT_TRUE(showsWhatItSaves());
    const CodeDocument::Place caretNow = placeIn(false);
    const CodeDocument::Place expected = placeIn(plain, false);
    EXPECT_EQ(caretNow.line, expected.line);
    EXPECT_EQ(caretNow.column, expected.column);
    // Without a selection the anchor is the caret itself. With Shift held it must stay at the
    // starting place while the caret moves.
    EXPECT_EQ(placeIn(true).column, placeIn(plain, true).column) << "the selection's other end";
}

INSTANTIATE_TEST_SUITE_P(Keys, PieceKeyTableTest, ::testing::ValuesIn(keyCases()),
                         [](const ::testing::TestParamInfo<KeyCase> &info) {
                             return std::string(info.param.line.name) + "_" + info.param.key.name + "_"
                                    + info.param.place.name;
                         });

TEST_F(PieceKeysTest, EveryRightArrowMovesOneCharacterAcrossThePiecesAndEveryLeftOneBack)
{
    open(fileOf(u"abcdefghij"_s.repeated(250)));
    ASSERT_GE(document().pieceEnds().size(), 2u);
    placeCaret(2, 0);
    // 2000 presses stay within the 2500 characters. A press spent on crossing a break between
    // pieces would leave the column below 2000.
    for (int i = 0; i < 2000; ++i)
        press(Qt::Key_Right);
    EXPECT_EQ(placeIn(false).line, 2);
    EXPECT_EQ(placeIn(false).column, 2000);
    for (int i = 0; i < 2000; ++i)
        press(Qt::Key_Left);
    EXPECT_EQ(placeIn(false).column, 0);
    EXPECT_TRUE(edited.isEmpty());
}

TEST_F(PieceKeysTest, KeysAtTheEdgesOfALineInPiecesCrossItsLineEnds)
{
    const QString line = u"abcdefghij"_s.repeated(250);
    open(fileOf(line));
    // The column equals the line's length, so the caret is behind the last character and Right has
    // to cross a real line end.
    placeCaret(2, line.size());
    press(Qt::Key_Right);
    EXPECT_EQ(placeIn(false).line, 3);
    press(Qt::Key_Left);
    press(Qt::Key_Delete);
    EXPECT_EQ(saved(), u"first\n"_s + line + u"last"_s);
    placeCaret(2, 0);
    press(Qt::Key_Backspace);
    EXPECT_EQ(saved(), u"first"_s + line + u"last"_s);
    EXPECT_TRUE(showsWhatItSaves());
}
