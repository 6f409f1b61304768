#include "workspace/editor/EditorText.h"
#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

const QChar kSeparator = QChar::ParagraphSeparator;

struct ShownCase {
    const char *name;
    QString file;
    QString shown;
};

void PrintTo(const ShownCase &c, std::ostream *out)
{
    *out << c.name;
}

struct EditCase {
    const char *name;
    QString file;
    qsizetype position; // in the shown text
    qsizetype removed;
    QString inserted; // shown characters
    QString fileAfter;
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
    text.replace(c.position, c.removed, c.inserted);
    EXPECT_EQ(text.fileText(), c.fileAfter);
    EXPECT_EQ(text.shownText(), EditorText(c.fileAfter).shownText()) << "the shown text follows the file";
}

INSTANTIATE_TEST_SUITE_P(
    EditorText, EditorTextEditTest,
    ::testing::Values(
        EditCase{"typing into a CR LF file", u"ab\r\ncd\r\nef"_s, 4, 0, u"X"_s, u"ab\r\ncXd\r\nef"_s},
        EditCase{"typing after every CR LF", u"a\r\nb\r\nc"_s, 5, 0, u"X"_s, u"a\r\nb\r\ncX"_s},
        EditCase{"a new line in a CR LF file", u"ab\r\ncd"_s, 1, 0, kSeparator, u"a\r\nb\r\ncd"_s},
        EditCase{"a new line in a CR file", u"ab\rcd"_s, 5, 0, kSeparator, u"ab\rcd\r"_s},
        EditCase{"a new line takes the line end after it", u"a\nb\r\nc"_s, 2, 0, kSeparator, u"a\n\r\nb\r\nc"_s},
        EditCase{"a new line in a file without one", u"ab"_s, 1, 0, kSeparator, u"a\nb"_s},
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

TEST(EditorTextTest, EditsInARowKeepTheLineEndsInStep)
{
    EditorText text(u"one\r\ntwo\r\nthree"_s);
    text.replace(3, 0, QString(kSeparator + u"new"_s)); // "one", "new", "two", "three"
    text.replace(0, 0, u"0"_s);
    text.replace(8, 1, QString()); // joins "new" and "two"
    text.replace(text.shownText().size(), 0, QString(kSeparator));
    EXPECT_EQ(text.fileText(), u"0one\r\nnewtwo\r\nthree\r\n"_s);
}
