/*
 * Text is opened in a live CodeEditorView, and the gutter's entries (number, top and error flag)
 * are compared with the file's line numbers and with the places of the text fragments. Each test
 * first calls show(), which sizes the editor, loads the text, sets the error lines and waits for
 * the colours; entries() then reads what the gutter has for the current scroll position. The cases
 * cover line ends, wrapped lines, lines held in several blocks, and scrolling. The last test reads
 * the painted pixels instead of the entries.
 */
#include "workspace/editor/LineNumberGutterView.h"
#include "EditorTestSupport.h"
#include "support/TestCases.h"
#include "support/ViewTestSupport.h"
#include "workspace/editor/CodeDocument.h"
#include "workspace/editor/CodeEditorView.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Line numbers count from 1, in errorLines as in the results. numbers is what all visible entries
// must show and errors the part of them that must be marked.
struct GutterCase {
    const char *name;
    QString text;
    QSet<int> errorLines;
    QList<int> numbers;
    QList<int> errors;
};

void PrintTo(const GutterCase &c, std::ostream *out)
{
    *out << c.name;
}

// Keeps the order of the entries and any repeats, so a line numbered twice gives {1, 1, 2} and
// fails against {1, 2}.
QList<int> numbersOf(const QList<LineNumberGutterView::Entry> &entries, bool errorsOnly)
{
    QList<int> numbers;
    for (const LineNumberGutterView::Entry &entry : entries) {
        if (!errorsOnly || entry.error)
            numbers.append(entry.number);
    }
    return numbers;
}

class LineNumberGutterViewTest : public ThemedTest
{
protected:
    // The fixed size decides how much text is in view: the wrapping test needs a narrow editor,
    // and the scrolling tests need one too low for their text.
    void show(const QString &text, const QSet<int> &errorLines = {})
    {
        editor.resize(600, 400);
        editor.show();
        editor.showFile(u"a.ts"_s, text, u"ts"_s);
        editor.setErrorLines(errorLines);
        ASSERT_TRUE(waitForColours(editor.codeDocument()));
    }

    QList<LineNumberGutterView::Entry> entries() const { return editor.gutter().entries(); }

    CodeEditorView editor;
};

class GutterEntryTest : public LineNumberGutterViewTest, public ::testing::WithParamInterface<GutterCase>
{
};

} // namespace

TEST_P(GutterEntryTest, NumbersEachVisibleLineAndMarksErrorLines)
{
    const GutterCase &c = GetParam();
    show(c.text, c.errorLines);
    EXPECT_EQ(numbersOf(entries(), false), c.numbers);
    EXPECT_EQ(numbersOf(entries(), true), c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    LineNumberGutterView, GutterEntryTest,
    ::testing::Values(GutterCase{"empty_text_shows_one", QString(), {}, {1}, {}},
                      GutterCase{"empty_text_shows_no_error", QString(), {1}, {1}, {}},
                      GutterCase{"no_number_after_a_final_line_end", u"a\nb\n"_s, {}, {1, 2}, {}},
                      GutterCase{"one_empty_line_after_another", u"a\n\n"_s, {}, {1, 2}, {}},
                      GutterCase{"crlf_and_lone_cr_lines", u"a\r\nb\rc"_s, {3}, {1, 2, 3}, {3}},
                      GutterCase{"paragraph_separator_ends_a_line", u"a\u2029b"_s, {}, {1, 2}, {}},
                      GutterCase{"line_separator_breaks_within_its_line", u"a\u2028b\nc"_s, {1}, {1, 2}, {1}},
                      GutterCase{"only_the_error_line_is_marked", u"a\nb\nc"_s, {2}, {1, 2, 3}, {2}},
                      GutterCase{"error_lines_beyond_the_text_mark_nothing", u"a\nb"_s, {0, 3, 9}, {1, 2}, {}}),
    CaseName());

TEST_F(LineNumberGutterViewTest, AWrappedLineShowsItsNumberOnceBesideItsFirstFragment)
{
    QStringList words;
    for (int i = 0; i < 60; ++i)
        words.append(u"word%1"_s.arg(i));
    show(words.join(u' ') + u"\nnext"_s, {1});
    // Colours laid over a block ask for its layout again, which the view redoes as it paints.
    ASSERT_TRUE(waitUntil([this] { return editor.document()->firstBlock().layout()->lineCount() >= 3; }));

    const QList<LineNumberGutterView::Entry> shown = entries();
    EXPECT_EQ(numbersOf(shown, false), (QList<int>{1, 2}));
    EXPECT_EQ(numbersOf(shown, true), QList<int>{1});
    const QList<CodeEditorView::LineFragment> fragments = editor.visibleFragments(1);
    ASSERT_EQ(fragments.size(), 1);
    // The number must start within the height of the first fragment; a number centred on the whole
    // wrapped line would fall below it.
    EXPECT_GE(shown.first().top, fragments.first().top);
    EXPECT_LT(shown.first().top, fragments.first().top + fragments.first().height);
}

TEST_F(LineNumberGutterViewTest, ALineShownInPiecesIsNumberedOnceAndTheLinesAfterItKeepTheirNumbers)
{
    // 11 characters repeated 1000 times, long enough for the document to hold the line in several
    // blocks. Block numbers then run ahead of file line numbers, which is what the gutter has to
    // undo.
    const QString longLine = u"[1, 2, 3], "_s.repeated(1000);
    show(u"first\n"_s + longLine + u"\nthird\nfourth"_s, {2, 4});
    ASSERT_GT(editor.document()->blockCount(), 4) << "the long line is shown in pieces";
    EXPECT_EQ(numbersOf(entries(), false), (QList<int>{1, 2}));
    EXPECT_EQ(numbersOf(entries(), true), QList<int>{2});

    editor.verticalScrollBar()->setValue(editor.verticalScrollBar()->maximum());
    EXPECT_EQ(numbersOf(entries(), false), (QList<int>{3, 4}));
    EXPECT_EQ(numbersOf(entries(), true), QList<int>{4});

    // Every piece of the error line is marked, and only those.
    const QTextDocument &text = *editor.document();
    // Block numbers count from 0, so blockCount() - 2 is the last block but one, the file's third
    // line.
    const QTextBlock third = text.findBlockByNumber(text.blockCount() - 2);
    ASSERT_EQ(third.text(), u"third"_s);
    EXPECT_TRUE(isMarkedAsError(text, third.position() - 2));
    EXPECT_FALSE(isMarkedAsError(text, third.position()));
    EXPECT_TRUE(isMarkedAsError(text, text.lastBlock().position()));
}

TEST_F(LineNumberGutterViewTest, NumbersStandBesideTheirLinesAndMoveWithTheScroll)
{
    QStringList lines;
    for (int i = 1; i <= 200; ++i)
        lines.append(u"line %1"_s.arg(i));
    show(lines.join(u'\n'));
    const QList<LineNumberGutterView::Entry> top = entries();
    ASSERT_FALSE(top.isEmpty());
    EXPECT_EQ(top.first().number, 1);
    EXPECT_GE(top.first().top, 14) << "below the text's inset";
    const QList<CodeEditorView::LineFragment> fragments = editor.visibleFragments(10);
    EXPECT_GE(top.at(1).top, fragments.at(1).top);
    EXPECT_LT(top.at(1).top, fragments.at(1).top + fragments.at(1).height);

    editor.verticalScrollBar()->setValue(50);
    const QList<LineNumberGutterView::Entry> scrolled = entries();
    ASSERT_FALSE(scrolled.isEmpty());
    EXPECT_EQ(scrolled.first().number, 51);
    // Holds when the numbers run on without gap or repeat: 20 entries from 51 must end at 70.
    EXPECT_EQ(scrolled.last().number, scrolled.first().number + scrolled.size() - 1);
    EXPECT_LT(scrolled.size(), 100) << "only the visible lines";
}

TEST_F(LineNumberGutterViewTest, PaintsItsBackgroundSeparatorAndErrorNumbers)
{
    show(u"a\nb"_s, {2});
    LineNumberGutterView &gutter = editor.gutter();
    const QImage image = gutter.grab().toImage();
    EXPECT_TRUE(near(image.pixelColor(2, 2), QColor::fromRgbF(0.055f, 0.067f, 0.086f)));
    // The separator is the rightmost pixel column.
    EXPECT_TRUE(near(image.pixelColor(image.width() - 1, 2), QColor::fromRgbF(0.22f, 0.22f, 0.22f)));

    const LineNumberGutterView::Entry second = entries().at(1);
    const QColor error = SyntaxHighlighter::color(SyntaxColor::invalidC);
    bool redFound = false;
    // One pixel close to the error colour in the 14 rows below the number's top is enough, since
    // the edges of digits blend into the background.
    for (int y = int(second.top); y < int(second.top) + 14 && y < image.height(); ++y) {
        for (int x = 0; x < image.width() && !redFound; ++x)
            redFound = near(image.pixelColor(x, y), error, 40);
    }
    EXPECT_TRUE(redFound);
}
