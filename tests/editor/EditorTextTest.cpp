#include "workspace/editor/EditorText.h"
#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

// Stands in the shown text for a line end of whatever form and for a soft break alike, so the
// character alone does not tell the two apart; softBreaks() does.
const QChar kSeparator = QChar::ParagraphSeparator;

// A file and the shown text expected from it, which can be shorter: a CR LF shrinks to one unit
// and leading byte order marks vanish.
struct ShownCase {
    const char *name;
    QString file;
    QString shown;
};

void PrintTo(const ShownCase &c, std::ostream *out)
{
    *out << c.name;
}

// One call of replace() and the file expected after it.
struct EditCase {
    const char *name;
    QString file;
    qsizetype position; // in the shown text
    qsizetype removed;
    QString inserted; // shown characters
    QString fileAfter;
    // Offsets here count from the start of the inserted text, not of the shown text. A separator
    // not listed gets its form from the file, and another character is written as it is. Empty by
    // default, so ordinary typing can leave it out.
    std::vector<EditorText::Original> originals = {};
};

void PrintTo(const EditCase &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace

class EditorTextShownTest : public ::testing::TestWithParam<ShownCase>
{
};

TEST_P(EditorTextShownTest, ShowsEachLineEndAsOneBlockEnd)
{
    const ShownCase &c = GetParam();
    const EditorText text(c.file);
    EXPECT_EQ(text.shownText(), c.shown);
    EXPECT_EQ(text.fileText(), c.file);
}

// In the second case "a\r\nb\rc" has six units and shows five. A byte order mark is left out only
// at the start; the one before the "b" stays. U+FDD0 and U+FDD1 both show as U+FFFD, so the file's
// characters cannot be worked out from the shown text.
INSTANTIATE_TEST_SUITE_P(
    EditorText, EditorTextShownTest,
    ::testing::Values(
        ShownCase{"line feeds", u"a\nb\n"_s, u"a"_s + kSeparator + u"b"_s + kSeparator},
        ShownCase{"CR LF and lone CR", u"a\r\nb\rc"_s, u"a"_s + kSeparator + u"b"_s + kSeparator + u"c"_s},
        ShownCase{"paragraph separator", u"a\u2029b"_s, u"a\u2029b"_s},
        ShownCase{"characters a document keeps", u"a\u00A0b\u2028c\tdé\u200Be"_s, u"a\u00A0b\u2028c\tdé\u200Be"_s},
        ShownCase{"byte order marks at the start are left out", u"\uFEFF\uFEFFa\uFEFFb"_s, u"a\uFEFFb"_s},
        ShownCase{"characters a document would take for block ends", u"a\uFDD0b\uFDD1"_s, u"a\uFFFDb\uFFFD"_s}),
    CaseName());

class EditorTextEditTest : public ::testing::TestWithParam<EditCase>
{
};

TEST_P(EditorTextEditTest, KeepsEveryCharacterTheEditDoesNotTouch)
{
    const EditCase &c = GetParam();
    EditorText text(c.file);
    text.replace(c.position, c.removed, c.inserted, c.originals);
    EXPECT_EQ(text.fileText(), c.fileAfter);
    // The shown text was changed in place by the edit. Comparing it with one built anew from the
    // expected file catches a model whose two sides have drifted apart.
    EXPECT_EQ(text.shownText(), EditorText(c.fileAfter).shownText()) << "the shown text follows the file";
}

// Positions count a CR LF as one: in "ab\r\ncd\r\nef" position 4 lies between "c" and "d". The
// awkward cases are a lone CR that comes to stand right before a line feed. Removing the "b" of
// "a\rb\nc" would leave "\r\n", which reads as one line end, so the CR is written as "\r\n" and
// the file keeps three lines. A CR before a CR LF needs no such help, as "\r\r\n" already reads as
// two.
INSTANTIATE_TEST_SUITE_P(
    EditorText, EditorTextEditTest,
    ::testing::Values(
        EditCase{"typing into a CR LF file", u"ab\r\ncd\r\nef"_s, 4, 0, u"X"_s, u"ab\r\ncXd\r\nef"_s},
        EditCase{"typing after every CR LF", u"a\r\nb\r\nc"_s, 5, 0, u"X"_s, u"a\r\nb\r\ncX"_s},
        EditCase{"a new line in a CR LF file", u"ab\r\ncd"_s, 1, 0, kSeparator, u"a\r\nb\r\ncd"_s},
        EditCase{"a new line in a CR file", u"ab\rcd"_s, 5, 0, kSeparator, u"ab\rcd\r"_s},
        EditCase{"a new line in a file without one", u"ab"_s, 1, 0, kSeparator, u"a\nb"_s},
        EditCase{"a line end given its form", u"a\nb\nc"_s, 2, 0, kSeparator, u"a\n\rb\nc"_s, {{0, u"\r"_s}}},
        EditCase{"a line end given back between others",
                 u"a\r\nb"_s,
                 1,
                 1,
                 QString(kSeparator) + kSeparator,
                 u"a\r\n\rb"_s,
                 {{1, u"\r"_s}}},
        EditCase{"a stand-in given back", u"a\r\nb"_s, 3, 0, u"\uFFFD"_s, u"a\r\nb\uFDD1"_s, {{0, u"\uFDD1"_s}}},
        EditCase{"an emptied line between a lone CR and a line feed", u"a\rb\nc"_s, 2, 1, QString(), u"a\r\n\nc"_s},
        EditCase{"a line emptied by a selection between a lone CR and a line feed", u"a\rbb\nc"_s, 2, 2, QString(),
                 u"a\r\n\nc"_s},
        EditCase{"a line feed typed after a lone CR", u"a\rb"_s, 2, 0, kSeparator, u"a\r\n\nb"_s, {{0, u"\n"_s}}},
        EditCase{"a lone CR and a line feed typed together",
                 u"ab"_s,
                 1,
                 0,
                 QString(kSeparator) + kSeparator,
                 u"a\r\n\nb"_s,
                 {{0, u"\r"_s}, {1, u"\n"_s}}},
        EditCase{"a lone CR before a CR LF stays alone", u"a\rb\r\nc"_s, 2, 1, QString(), u"a\r\r\nc"_s},
        EditCase{"deleting a CR LF removes both units", u"a\r\nb\r\nc"_s, 1, 1, QString(), u"ab\r\nc"_s},
        EditCase{"replacing across lines", u"a\r\nb\r\nc\r\nd"_s, 1, 3, u"X"_s + kSeparator + u"Y"_s,
                 u"aX\r\nYc\r\nd"_s},
        EditCase{"typing at the start keeps the byte order mark first", u"\uFEFFab"_s, 0, 0, u"X"_s, u"\uFEFFXab"_s},
        EditCase{"characters beside the edit keep their form", u"\u00A0\u2028\u2029\uFDD0x"_s, 5, 0, u"!"_s,
                 u"\u00A0\u2028\u2029\uFDD0x!"_s},
        EditCase{"replacing a shown stand-in writes what was typed", u"a\uFDD0b"_s, 1, 1, u"-"_s, u"a-b"_s},
        EditCase{"removing everything", u"\uFEFFa\r\nb"_s, 0, 3, QString(), u"\uFEFF"_s},
        EditCase{"an edit past the end is cut to the text", u"ab"_s, 5, 3, u"X"_s, u"abX"_s}),
    CaseName());

// The longer form of the CR belongs to the writing alone and depends on what follows at that
// moment; the line end itself is still remembered as a lone CR.
TEST(EditorTextTest, ALoneCrWrittenWithALineFeedIsWrittenAloneAgainOnceTheLineHasText)
{
    EditorText text(u"a\rb\nc"_s);
    text.replace(2, 1, QString());
    ASSERT_EQ(text.fileText(), u"a\r\n\nc"_s);
    EXPECT_EQ(text.fileTextOf(1), u"\r"_s) << "still a lone CR";
    EXPECT_EQ(text.fileTextOf(2), u"\n"_s);
    text.replace(2, 0, u"b"_s);
    EXPECT_EQ(text.fileText(), u"a\rb\nc"_s);

    // The line feed removed instead.
    text.replace(2, 1, QString());
    // With the "b" gone again, position 2 is the line feed, so this second call joins the empty
    // line to "c". No line feed follows the CR any more and it is written alone.
    text.replace(2, 1, QString());
    EXPECT_EQ(text.fileText(), u"a\rc"_s);
    EXPECT_EQ(text.shownText(), u"a"_s + kSeparator + u"c"_s);
}

// Each edit relies on positions left by the one before, so a line end recorded at a wrong place
// would show up by the last step.
TEST(EditorTextTest, EditsInARowKeepTheLineEndsInStep)
{
    EditorText text(u"one\r\ntwo\r\nthree"_s);
    text.replace(3, 0, QString(kSeparator + u"new"_s)); // "one", "new", "two", "three"
    text.replace(0, 0, u"0"_s);
    // After the two insertions the text is "0one", "new", "two", "three": four units, a separator
    // at 4, three units, and the separator at 8 that is removed here.
    text.replace(8, 1, QString()); // joins "new" and "two"
    text.replace(text.shownText().size(), 0, QString(kSeparator));
    EXPECT_EQ(text.fileText(), u"0one\r\nnewtwo\r\nthree\r\n"_s);
}

// A range that an edit would replace and the form a new line end put there should take. An empty
// range is a caret.
struct AroundCase {
    const char *name;
    QString file;
    qsizetype from; // in the shown text
    qsizetype to;
    QString lineEnd;
};

void PrintTo(const AroundCase &c, std::ostream *out)
{
    *out << c.name;
}

class EditorTextAroundTest : public ::testing::TestWithParam<AroundCase>
{
};

TEST_P(EditorTextAroundTest, NewLineEndsTakeTheFormOfTheLineEndsAroundThem)
{
    const AroundCase &c = GetParam();
    EXPECT_EQ(EditorText(c.file).lineEndAround(c.from, c.to), c.lineEnd);
}

// The nearest line end at or after the range comes first, then the one before it, then a line
// feed. In "a\rb\nc" the range 1 to 3 covers the CR but not the line feed at 3, since its end is
// exclusive, so the line feed decides.
INSTANTIATE_TEST_SUITE_P(EditorText, EditorTextAroundTest,
                         ::testing::Values(AroundCase{"the one after", u"a\nb\r\nc"_s, 2, 2, u"\r\n"_s},
                                           AroundCase{"the one before at the end", u"a\rb"_s, 3, 3, u"\r"_s},
                                           AroundCase{"not one the edit replaces", u"a\rb\nc"_s, 1, 3, u"\n"_s},
                                           AroundCase{"a paragraph separator", u"a\u2029b"_s, 0, 0, u"\u2029"_s},
                                           AroundCase{"a line feed in a file without one", u"ab"_s, 1, 1, u"\n"_s}),
                         CaseName());

// A file and the form that its line ends have most often.
struct CommonCase {
    const char *name;
    QString file;
    QString common;
};

void PrintTo(const CommonCase &c, std::ostream *out)
{
    *out << c.name;
}

class EditorTextCommonTest : public ::testing::TestWithParam<CommonCase>
{
};

// Also checks originals(), which lists just the exceptions to the common form, by working out the
// same list one character at a time.
TEST_P(EditorTextCommonTest, KnowsTheFormMostLineEndsHave)
{
    const CommonCase &c = GetParam();
    const EditorText text(c.file);
    EXPECT_EQ(text.commonLineEnd(), c.common);
    // Every line end of another form, and every stand-in, is named.
    std::vector<EditorText::Original> expected;
    for (qsizetype i = 0; i < text.shownText().size(); ++i) {
        const QString original = text.fileTextOf(i);
        const QChar shown = text.shownText().at(i);
        if (shown == kSeparator ? original != c.common : original != QString(shown))
            expected.push_back({i, original});
    }
    EXPECT_EQ(text.originals(), expected);
}

// Without a line end the answer is a line feed. One CR LF and one line feed are a tie, and the
// line feed wins although it comes second.
INSTANTIATE_TEST_SUITE_P(EditorText, EditorTextCommonTest,
                         ::testing::Values(CommonCase{"no line end", u"abc"_s, u"\n"_s},
                                           CommonCase{"crlf", u"a\r\nb\r\nc\n"_s, u"\r\n"_s},
                                           CommonCase{"lone cr", u"a\rb\rc\r\nd\uFDD0"_s, u"\r"_s},
                                           CommonCase{"a tie goes to the line feed", u"a\r\nb\nc"_s, u"\n"_s},
                                           CommonCase{"paragraph separators", u"a\u2029b\u2029"_s, u"\u2029"_s}),
                         CaseName());

namespace {

// A line of that many units in words of five letters and a space.
QString wordsOf(qsizetype units)
{
    QString line;
    line.reserve(units);
    // Each sixth unit is a space and the others run from a to e, so 8 units give "abcde ab". The
    // length is exact even where it cuts a word.
    while (line.size() < units)
        line.append(line.size() % 6 == 5 ? u' ' : QChar(char16_t(u'a' + line.size() % 6)));
    return line;
}

// The shown text without its soft breaks.
QString joined(const EditorText &text)
{
    QString shown = text.shownText();
    const std::vector<qsizetype> &breaks = text.softBreaks();
    // Goes from the last break to the first, because removing one shifts everything behind it and
    // would spoil the later positions.
    for (auto it = breaks.crbegin(); it != breaks.crend(); ++it)
        shown.remove(*it, 1);
    return shown;
}

} // namespace

// Two and a half times longLine needs three pieces and so two soft breaks, which must show in the
// blocks but in neither the file nor the plain text.
TEST(EditorTextPiecesTest, ALongLineIsShownInPiecesThatAreNotInTheFile)
{
    const QString line = wordsOf(EditorText::longLine * 5 / 2);
    const QString file = u"short\r\n"_s + line + u"\r\nend"_s;
    const EditorText text(file);
    ASSERT_EQ(text.softBreaks().size(), 2u);
    EXPECT_EQ(text.fileText(), file);
    EXPECT_EQ(joined(text), u"short"_s + kSeparator + line + kSeparator + u"end"_s);
    // The line starts at 6 in the shown text: five letters of "short" and one separator for its CR
    // LF.
    qsizetype pieceStart = 6;
    for (const qsizetype end : text.softBreaks()) {
        EXPECT_EQ(text.shownText().at(end), kSeparator);
        EXPECT_EQ(text.shownText().at(end - 1), u' ') << "a piece ends after a space where it can";
        EXPECT_LE(end - pieceStart, EditorText::longLine);
        // The break itself takes one position, so the next piece starts right behind it.
        pieceStart = end + 1;
    }
    EXPECT_EQ(text.lineOfBlock(0, 0), 1);
    EXPECT_EQ(text.lineOfBlock(2, text.softBreaks().at(0) + 1), 2) << "the second piece of line 2";
    // Lines count from 1 and soft breaks do not begin one. Block 4 has two soft breaks before it,
    // so its line is 4 + 1 - 2 = 3.
    EXPECT_EQ(text.lineOfBlock(4, text.softBreaks().at(1) + line.size()), 3);
    EXPECT_EQ(text.plainText(0, text.shownText().size()), u"short\n"_s + line + u"\nend"_s);
}

// Soft breaks left between a CR and a line feed write nothing, so in the file the two would still
// meet and read as one line end.
TEST(EditorTextPiecesTest, ALineInPiecesEmptiedBetweenALoneCrAndALineFeedStaysALine)
{
    const QString line = wordsOf(EditorText::longLine * 5 / 2);
    EditorText text(u"a\r"_s + line + u"\nc"_s);
    ASSERT_EQ(text.softBreaks().size(), 2u);
    // Each piece's characters removed, the last piece first; the soft breaks stay.
    const std::vector<qsizetype> breaks = text.softBreaks();
    // The last two units shown are the separator of the line feed and the "c", so this is where
    // the long line ends.
    const qsizetype lineEnd = text.shownText().size() - 2;
    text.replace(breaks[1] + 1, lineEnd - breaks[1] - 1, QString());
    text.replace(breaks[0] + 1, breaks[1] - breaks[0] - 1, QString());
    text.replace(2, breaks[0] - 2, QString());
    EXPECT_EQ(joined(text), u"a"_s + kSeparator + kSeparator + u"c"_s);
    EXPECT_EQ(text.fileText(), u"a\r\n\nc"_s) << "three lines, as shown";

    text.replace(2, 0, u"x"_s);
    EXPECT_EQ(text.fileText(), u"a\rx\nc"_s);
}

// A line of exactly longLine units stays whole and one more unit starts a second piece at
// longLine.
TEST(EditorTextPiecesTest, PiecesEndAnywhereInTextWithoutSpacesButNeverInsideASurrogatePair)
{
    const QString emoji = u"\U0001F600"_s;
    EXPECT_TRUE(EditorText::pieceStarts(QString(EditorText::longLine, u'x')).empty());
    EXPECT_EQ(EditorText::pieceStarts(QString(EditorText::longLine + 1, u'x')),
              std::vector<qsizetype>{EditorText::longLine});
    // The single "x" puts the high surrogates at odd offsets and the low ones at even offsets. A
    // piece starting at an even offset would therefore cut a pair in two.
    const QString pairs = u"x"_s + emoji.repeated(EditorText::longLine);
    const std::vector<qsizetype> starts = EditorText::pieceStarts(pairs);
    ASSERT_FALSE(starts.empty());
    for (const qsizetype start : starts)
        EXPECT_TRUE(pairs.at(start).isHighSurrogate()) << start;
}

// One edit described twice, in the shown text and in the file, both counted from the first soft
// break. The removed counts can differ, because a soft break is a unit shown but none in the file.
struct PieceEditCase {
    const char *name;
    // Where the edit starts, from the first soft break.
    qsizetype offset;
    qsizetype removed;
    QString inserted;
    // Offsets within the inserted text of the separators that are soft breaks; other separators in
    // it are real line ends.
    std::vector<qsizetype> softInserted;
    // What the edit does to the file, from where the first soft break stands in it.
    qsizetype fileOffset;
    qsizetype fileRemoved;
    QString fileInserted;
};

void PrintTo(const PieceEditCase &c, std::ostream *out)
{
    *out << c.name;
}

class EditorTextPieceEditTest : public ::testing::TestWithParam<PieceEditCase>
{
};

// The edit is made on the model and, on its own, on a plain string of the file; the two must
// agree.
TEST_P(EditorTextPieceEditTest, EditsAroundSoftBreaksChangeOnlyWhatWasTyped)
{
    const PieceEditCase &c = GetParam();
    const QString line = wordsOf(EditorText::longLine * 9 / 4);
    const QString file = u"a\r\n"_s + line + u"\r\nb"_s;
    EditorText text(file);
    const qsizetype softBreak = text.softBreaks().at(0);
    // The CR LF before the line is one unit shown.
    const qsizetype fileBreak = softBreak + 1;
    std::vector<EditorText::Original> originals;
    for (const qsizetype offset : c.softInserted)
        originals.push_back({offset, QString()});
    text.replace(softBreak + c.offset, c.removed, c.inserted, originals);

    QString expected = file;
    expected.replace(fileBreak + c.fileOffset, c.fileRemoved, c.fileInserted);
    EXPECT_EQ(text.fileText(), expected);
    // Both sides go through joined(), so the edited text may have its soft breaks elsewhere than a
    // text built anew.
    EXPECT_EQ(joined(text), joined(EditorText(expected))) << "the shown text follows the file";
}

// Positions 0 and 1 are the two sides of the soft break and the same place in the file. Deleting
// four units from -2 takes two characters, the break and one more character, so the file loses
// three. The paste "12", "34", "5" has separators at 2 and 5: the one at 2 is listed as soft, so
// the file gets "1234", a CR LF and "5".
INSTANTIATE_TEST_SUITE_P(
    EditorText, EditorTextPieceEditTest,
    ::testing::Values(
        PieceEditCase{"typing_before_a_soft_break", 0, 0, u"X"_s, {}, 0, 0, u"X"_s},
        PieceEditCase{"typing_after_a_soft_break", 1, 0, u"X"_s, {}, 0, 0, u"X"_s},
        PieceEditCase{"deleting_a_soft_break_changes_no_character", 0, 1, QString(), {}, 0, 0, QString()},
        PieceEditCase{"deleting_across_a_soft_break", -2, 4, QString(), {}, -2, 3, QString()},
        PieceEditCase{
            "a_new_line_at_a_soft_break_takes_the_files_line_end", 1, 0, QString(kSeparator), {}, 0, 0, u"\r\n"_s},
        PieceEditCase{"a_soft_break_given_back_is_no_line_end", 0, 0, QString(kSeparator), {0}, 0, 0, QString()},
        PieceEditCase{"a_paste_in_pieces",
                      0,
                      1,
                      u"12"_s + kSeparator + u"34"_s + kSeparator + u"5"_s,
                      {2},
                      0,
                      0,
                      u"1234\r\n5"_s}),
    CaseName());
