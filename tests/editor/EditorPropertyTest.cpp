// Random keys, pastes, replacements, undos, redos and new texts of the file over a file of mixed
// line ends, a long line in pieces and characters a document cannot hold. After every step the
// editor saves the lines it shows and copies them as shown; every undo gives back a text saved
// before, byte for byte; at the end, undoing everything gives back the file and redoing
// everything the newest text.
#include "EditorKeysFixture.h"

#include <QClipboard>
#include <QLineEdit>
#include <QSet>

#include <gtest/gtest.h>

#include <random>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

QString startingFile()
{
    QStringList words;
    for (int i = 0; i < 300; ++i)
        words.append(i % 7 == 0 ? u"w\U0001F600%1"_s.arg(i) : u"word%1"_s.arg(i));
    return u"\uFEFFfirst\r\nsecond\nthird\rfourth\r\n"_s + words.join(u' ') + u"\rx\uFDD0y\n\nlast\r"_s;
}

const QString kPastes[] = {
    u"p"_s, u"a\nb"_s, u"c\r\nd\re"_s, u"\r"_s, u"\n\n"_s, u"\uFDD0"_s, u"x\uFDD1\u2029y"_s, u"long "_s.repeated(300),
};

const QString kNeedles[] = {u"word1"_s, u"o"_s, u" w"_s, u"Y"_s};
const QString kReplacements[] = {QString(), u"X"_s, u"ab"_s};

const QString kTyped[] = {u"a"_s, u"Z"_s, u" "_s, u";"_s, u"é"_s, u"\U0001F600"_s};

struct KeyPress {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

const KeyPress kKeys[] = {
    {Qt::Key_Return, Qt::NoModifier},      {Qt::Key_Backspace, Qt::NoModifier},
    {Qt::Key_Delete, Qt::NoModifier},      {Qt::Key_Backspace, Qt::ControlModifier},
    {Qt::Key_Delete, Qt::ControlModifier}, {Qt::Key_Right, Qt::NoModifier},
    {Qt::Key_Left, Qt::NoModifier},        {Qt::Key_Right, Qt::ControlModifier},
    {Qt::Key_Left, Qt::ShiftModifier},     {Qt::Key_Up, Qt::NoModifier},
    {Qt::Key_Down, Qt::ShiftModifier},     {Qt::Key_End, Qt::NoModifier},
    {Qt::Key_Home, Qt::ShiftModifier},
};

class EditorPropertyTest : public EditorKeysTest
{
protected:
    template <typename T, std::size_t N>
    const T &pick(const T (&choices)[N])
    {
        return choices[std::uniform_int_distribution<std::size_t>(0, N - 1)(random)];
    }

    int anywhere() { return std::uniform_int_distribution<int>(0, editor->document()->characterCount() - 1)(random); }

    void placeRandomly(bool selecting)
    {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(anywhere(), selecting ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        editor->setTextCursor(cursor);
    }

    enum class Step { Edit, Undo, Reshow };

    Step step()
    {
        const int kind = std::uniform_int_distribution<int>(0, 99)(random);
        if (kind < 15) {
            placeRandomly(kind < 4);
        } else if (kind < 40) {
            type(pick(kTyped));
        } else if (kind < 70) {
            const KeyPress &key = pick(kKeys);
            press(key.key, key.modifiers);
        } else if (kind < 78) {
            paste(pick(kPastes));
        } else if (kind < 80) {
            replaceEvery(pick(kNeedles), pick(kReplacements));
        } else if (kind < 82) {
            press(Qt::Key_A, Qt::ControlModifier);
            press(Qt::Key_C, Qt::ControlModifier);
            checkCopy();
            placeRandomly(false);
        } else if (kind < 92) {
            press(Qt::Key_Z, Qt::ControlModifier);
            return Step::Undo;
        } else if (kind < 99) {
            press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            // The file shown again, as from outside: a new start for undo, unless it is the text shown.
            editor->showFile(QStringLiteral("lib/main.dart"), startingFile(), QStringLiteral("text"));
            return Step::Reshow;
        }
        return Step::Edit;
    }

    // Replace all, through the find bar's own calls (its keys have their own tests).
    void replaceEvery(const QString &needle, const QString &replacement)
    {
        bar->openReplace();
        bar->findChild<QLineEdit *>(u"find"_s)->setText(needle);
        bar->findChild<QLineEdit *>(u"replaceWith"_s)->setText(replacement);
        bar->replaceAll();
        ASSERT_TRUE(waitUntil([this] { return !bar->isSearching(); }));
        bar->dismiss();
    }

    // What a copy of everything holds: the lines shown, each piece joined to its line.
    void checkCopy() const
    {
        EXPECT_EQ(QGuiApplication::clipboard()->text(), shownLines(document()).join(u'\n').replace(QChar::Nbsp, u' '));
    }

    std::mt19937 random{20260611};
};

} // namespace

TEST_F(EditorPropertyTest, RandomEditsSaveTheLinesShownAndUndoByteForByte)
{
    const QString file = startingFile();
    open(file);
    ASSERT_FALSE(document().pieceEnds().empty());
    QSet<QString> savedBefore{file};
    int reshows = 0;
    for (int i = 0; i < 5000; ++i) {
        const QString before = saved();
        const Step done = step();
        if (done == Step::Reshow) {
            ASSERT_EQ(document().text(), file);
            if (before != file) {
                edited.clear();
                ++reshows;
            }
            continue;
        }
        const QString now = saved();
        ASSERT_TRUE(showsWhatItSaves()) << "step " << i;
        if (done == Step::Undo) {
            ASSERT_TRUE(savedBefore.contains(now)) << "step " << i << ": an undo gave back a text never saved";
        }
        savedBefore.insert(now);
    }
    EXPECT_GT(reshows, 0);
    // Redone first, so that the last text is the newest the history holds.
    redoAll();
    const QString last = saved();
    undoAll();
    EXPECT_EQ(saved(), file) << "everything undone since the file was last shown";
    redoAll();
    EXPECT_EQ(saved(), last);
    EXPECT_TRUE(showsWhatItSaves());
}
