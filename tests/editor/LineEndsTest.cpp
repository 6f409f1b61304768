// Each line keeps its own line end through the editor's keys, the find bar, the clipboard and undo.
#include "EditorKeysFixture.h"
#include "support/TestCases.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// A file as lines, each with its own line end (none after the last).
struct Lines {
    QStringList texts;
    // One shorter than `texts`: ends[i] stands between texts[i] and texts[i + 1]. join() and
    // split() change both lists together to keep that.
    QStringList ends;

    QString joined() const
    {
        QString text;
        // The last text has no entry in `ends`, so the index is tested before it is used.
        for (qsizetype i = 0; i < texts.size(); ++i)
            text += texts.at(i) + (i < ends.size() ? ends.at(i) : QString());
        return text;
    }
    // Joins line `line` (0-based) with the next one, its end gone.
    void join(qsizetype line)
    {
        texts[line] += texts.takeAt(line + 1);
        // The end between the two lines goes and the later line's end stays. In the mixed style,
        // join(1) drops the LF after "bar = 2", and "bar = 2baz = 3" ends with the lone CR.
        ends.removeAt(line);
    }
    // Splits line `line` at column; both parts end with the line's own end.
    void split(qsizetype line, qsizetype column)
    {
        // The tail has to be copied out before the truncation below cuts it off.
        texts.insert(line + 1, texts.at(line).mid(column));
        texts[line].truncate(column);
        // Needs a line that has an end, so the last line can't be split this way.
        ends.insert(line, ends.at(line));
    }
};

struct Style {
    // Becomes part of a test's name, where GoogleTest takes only letters, digits and underscores.
    const char *name;
    QStringList ends;
};

// Four ends for the four line breaks of sample(). Only the mixed style can show that an edit
// removed or copied the wrong one, since in the others all ends are alike.
const Style kStyles[] = {
    {"crlf", {u"\r\n"_s, u"\r\n"_s, u"\r\n"_s, u"\r\n"_s}},
    {"lf", {u"\n"_s, u"\n"_s, u"\n"_s, u"\n"_s}},
    {"lone_cr", {u"\r"_s, u"\r"_s, u"\r"_s, u"\r"_s}},
    {"mixed", {u"\r\n"_s, u"\n"_s, u"\r"_s, u"\n"_s}},
};

Lines sample(const Style &style)
{
    // The actions below count on this shape: each line but the last has 7 characters, so column 7
    // is its end, and "foo" is on the first and fourth lines. The empty last text makes the file
    // end with a line end.
    return {{u"foo = 1"_s, u"bar = 2"_s, u"baz = 3"_s, u"foo = 4"_s, QString()}, style.ends};
}

} // namespace

// The fixture's keys, for the tables' actions.
class LineEndsTest : public EditorKeysTest
{
public:
    using EditorKeysTest::paste;
    using EditorKeysTest::placeCaret;
    using EditorKeysTest::press;
    using EditorKeysTest::replaceAll;
    using EditorKeysTest::select;
    using EditorKeysTest::type;

protected:
    // Acts, then checks the saved text, its undo back to the file and its redo, byte for byte.
    void checkEdit(const QString &file, const std::function<void(LineEndsTest &)> &act, const QString &expected)
    {
        open(file);
        act(*this);
        EXPECT_EQ(saved(), expected);
        EXPECT_TRUE(showsWhatItSaves());

        // Starts from the edited text, so a line end that the edit forgot to remember would be
        // missing here.
        undoAll();
        EXPECT_EQ(saved(), file) << "undone, the file is back byte for byte";
        EXPECT_TRUE(showsWhatItSaves());
        // Redo has to restore the line ends as well as the characters, hence the same comparison
        // as after the edit.
        redoAll();
        EXPECT_EQ(saved(), expected);
        EXPECT_TRUE(showsWhatItSaves());
    }
};

namespace {

// Describes one edit twice, once as keys and once as a change to the model. Both halves must mean
// the same edit, or the test fails for a correct editor.
struct Action {
    const char *name;
    // What the user does, through the editor's keys and the find bar.
    std::function<void(LineEndsTest &)> act;
    // What it does to the file's lines.
    std::function<void(Lines &)> change;
};

// The fixture's carets count lines from 1 and columns from 0, while Lines counts both from 0:
// placeCaret(2, 0) goes with texts[1].
const Action kActions[] = {
    {"typing",
     [](LineEndsTest &t) {
         t.placeCaret(2, 0);
         t.type(u"x;"_s);
     },
     [](Lines &lines) { lines.texts[1].prepend(u"x;"_s); }},
    {"return_at_a_line_end",
     [](LineEndsTest &t) {
         // Splitting at column 7 leaves an empty second line. With CR LF the file then starts "foo
         // = 1", CR LF, CR LF, "bar = 2".
         t.placeCaret(1, 7);
         t.press(Qt::Key_Return);
     },
     [](Lines &lines) { lines.split(0, 7); }},
    {"return_within_a_line",
     [](LineEndsTest &t) {
         t.placeCaret(3, 3);
         t.press(Qt::Key_Return);
     },
     [](Lines &lines) { lines.split(2, 3); }},
    {"backspace_across_a_line_end",
     [](LineEndsTest &t) {
         t.placeCaret(3, 0);
         t.press(Qt::Key_Backspace);
     },
     [](Lines &lines) { lines.join(1); }},
    {"delete_across_a_line_end",
     [](LineEndsTest &t) {
         t.placeCaret(3, 7);
         t.press(Qt::Key_Delete);
     },
     [](Lines &lines) { lines.join(2); }},
    {"delete_a_selection_across_lines",
     [](LineEndsTest &t) {
         t.select({1, 3}, {3, 3});
         t.press(Qt::Key_Delete);
     },
     [](Lines &lines) {
         lines.texts[0] = u"foo = 3"_s;
         lines.texts.remove(1, 2);
         lines.ends.remove(0, 2);
     }},
    {"replace_all", [](LineEndsTest &t) { t.replaceAll(u"foo"_s, u"qux"_s); },
     [](Lines &lines) {
         lines.texts[0] = u"qux = 1"_s;
         lines.texts[3] = u"qux = 4"_s;
     }},
    {"replace_all_on_every_line", [](LineEndsTest &t) { t.replaceAll(u" = "_s, u":"_s); },
     [](Lines &lines) {
         for (QString &text : lines.texts)
             text.replace(u" = "_s, u":"_s);
     }},
    {"paste_lines",
     [](LineEndsTest &t) {
         t.placeCaret(2, 0);
         t.paste(u"p\nq"_s);
     },
     [](Lines &lines) {
         // The pasted line end takes the form of the line end after it.
         lines.texts.insert(1, u"p"_s);
         // The insertion above moved "bar = 2" from index 1 to 2.
         lines.texts[2].prepend(u"q"_s);
         lines.ends.insert(1, lines.ends.at(1));
     }},
    {"select_all_and_type",
     [](LineEndsTest &t) {
         t.press(Qt::Key_A, Qt::ControlModifier);
         t.type(u"z"_s);
     },
     [](Lines &lines) {
         // No line end is left, since the last line has none.
         lines = {{u"z"_s}, {}};
     }},
};

class LineEndTableTest : public LineEndsTest, public ::testing::WithParamInterface<std::tuple<Style, Action>>
{
};

} // namespace

TEST_P(LineEndTableTest, EachLineKeepsItsOwnLineEndThroughTheEditAndItsUndo)
{
    const auto &[style, action] = GetParam();
    Lines after = sample(style);
    // The expected text comes from the model alone, without the editor. checkEdit() gets a fresh
    // sample, as this one is now changed.
    action.change(after);
    checkEdit(sample(style).joined(), action.act, after.joined());
}

// Runs each action with each style, 4 times 10 tests, with names such as mixed_paste_lines.
INSTANTIATE_TEST_SUITE_P(Keys, LineEndTableTest,
                         ::testing::Combine(::testing::ValuesIn(kStyles), ::testing::ValuesIn(kActions)),
                         [](const ::testing::TestParamInfo<std::tuple<Style, Action>> &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

namespace {

// Writes the saved text out in full, for edits where the result does not follow from moving whole
// lines and ends about as Lines does.
struct EditCase {
    const char *name;
    QString file;
    std::function<void(LineEndsTest &)> act;
    QString saved;
};

void PrintTo(const EditCase &c, std::ostream *out)
{
    *out << c.name;
}

class LineEndCaseTest : public LineEndsTest, public ::testing::WithParamInterface<EditCase>
{
};

void selectAllAndType(LineEndsTest &t)
{
    t.press(Qt::Key_A, Qt::ControlModifier);
    t.type(u"z"_s);
}

} // namespace

TEST_P(LineEndCaseTest, SavesTheLinesItShowsAndUndoesByteForByte)
{
    const EditCase &c = GetParam();
    checkEdit(c.file, c.act, c.saved);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LineEndCaseTest,
    ::testing::Values(EditCase{"backspace_empties_a_line_between_a_lone_cr_and_a_line_feed", u"a\rb\nc"_s,
                               [](LineEndsTest &t) {
                                   // Removing "b" would leave the CR directly before the LF, and
                                   // the two would read back as one line end. The first end is
                                   // saved as CR LF instead, so the file still has three lines.
                                   t.placeCaret(2, 1);
                                   t.press(Qt::Key_Backspace);
                               },
                               u"a\r\n\nc"_s},
                      EditCase{"delete_empties_a_line_between_a_lone_cr_and_a_line_feed", u"a\rbb\nc"_s,
                               [](LineEndsTest &t) {
                                   // The same meeting of CR and LF, reached by deleting a
                                   // selection.
                                   t.select({2, 0}, {2, 2});
                                   t.press(Qt::Key_Delete);
                               },
                               u"a\r\n\nc"_s},
                      EditCase{"return_between_a_lone_cr_and_a_line_feed", u"a\rb\nc"_s,
                               [](LineEndsTest &t) {
                                   // The new line end copies the LF of the line being split and
                                   // would land right behind the CR, so here too the CR becomes CR
                                   // LF.
                                   t.placeCaret(2, 0);
                                   t.press(Qt::Key_Return);
                               },
                               u"a\r\n\nb\nc"_s},
                      EditCase{"typing_over_everything_of_a_crlf_file", u"a\r\nb"_s, &selectAllAndType, u"z"_s},
                      EditCase{"typing_over_everything_of_a_mixed_file", u"a\rb\nc\r\nd"_s, &selectAllAndType, u"z"_s},
                      EditCase{"replace_all_between_mixed_line_ends", u"foo = 1\r\nbar = 2\nbaz = 3\r\nfoo = 4\n"_s,
                               [](LineEndsTest &t) { t.replaceAll(u"foo"_s, u"qux"_s); },
                               u"qux = 1\r\nbar = 2\nbaz = 3\r\nqux = 4\n"_s},
                      EditCase{"a_line_end_pasted_over_another_takes_the_form_after_it", u"a\rb\nc"_s,
                               [](LineEndsTest &t) {
                                   // Selects just the lone CR. The pasted end takes the LF that
                                   // follows "b", so the old CR does not come back.
                                   t.select({1, 1}, {2, 0});
                                   t.paste(u"\n"_s);
                               },
                               u"a\nb\nc"_s},
                      EditCase{"a_replacement_character_typed_over_a_line_end_is_that_character", u"a\rb\nc"_s,
                               [](LineEndsTest &t) {
                                   t.select({1, 1}, {2, 0});
                                   t.type(u"\uFFFD"_s);
                               },
                               u"a\uFFFDb\nc"_s},
                      EditCase{"pasted_noncharacters_stay_characters", u"a\nb"_s,
                               [](LineEndsTest &t) {
                                   // Qt's text documents use U+FDD0 and U+FDD1 as frame marks of
                                   // their own, so the paste has to bring them through as text and
                                   // not as line breaks.
                                   t.placeCaret(1, 1);
                                   t.paste(u"x\uFDD0y\uFDD1"_s);
                               },
                               u"ax\uFDD0y\uFDD1\nb"_s},
                      EditCase{"replace_all_keeps_a_noncharacter_between_matches", u"foo \uFDD0\r\nfoo\uFDD1"_s,
                               [](LineEndsTest &t) { t.replaceAll(u"foo"_s, u"q"_s); }, u"q \uFDD0\r\nq\uFDD1"_s}),
    CaseName());
