/*
 * Exercises a read-only log view that is given its whole text again and again, and must keep the
 * reader's selection and scroll position while it changes. setText() takes a complete new text,
 * changeEnds() drops lines at the front and appends at the end, and splice() works out which ends
 * of the shown text differ. Views also listen to a shared SelectAllLogs, where a posted channel
 * name decides which of them select their text. The last test checks that copying leaves nothing
 * but plain text on the clipboard.
 */
#include "workspace/editor/SelectableLogView.h"
#include "workspace/editor/LogClipboard.h"
#include "workspace/editor/SelectAllLogs.h"

#include "support/TestCases.h"
#include "support/ViewTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <optional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Has no line end after the last line, so a text that continues it must begin with "\n".
QString numbered(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines.append(u"line "_s + QString::number(i));
    return lines.join(u'\n');
}

class SelectableLogViewTest : public ThemedTest
{
protected:
    // The view is shown at a fixed small size because the scroll ranges the tests rely on come
    // from a real layout, in which 200 lines do not fit.
    void SetUp() override
    {
        ThemedTest::SetUp();
        view.resize(400, 200);
        view.show();
    }

    QScrollBar &bar() const { return *view.verticalScrollBar(); }
    // Qt puts U+2029 where a selection crosses a line end, so the result equals the plain text
    // only within one line.
    QString selected() const { return view.textCursor().selectedText(); }

    // Declared before the view, which is given its address: members are destroyed in reverse
    // order, so the broadcast outlives the view.
    SelectAllLogs broadcast;
    SelectableLogView view{u"Log"_s, &broadcast};
};

TEST_F(SelectableLogViewTest, IsAReadOnlySelectableLogWhoseLinesNeverWrap)
{
    EXPECT_TRUE(view.isReadOnly());
    EXPECT_TRUE(view.textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(view.accessibleName(), u"Log"_s);
    EXPECT_EQ(view.channel(), u"output"_s);
    view.setText(QString(2000, u'x') + u"\nshort"_s);
    EXPECT_EQ(view.document()->blockCount(), 2);
    // lineCount() counts laid-out rows, so two rows for two blocks means the 2000 characters were
    // not wrapped.
    EXPECT_EQ(view.document()->lineCount(), 2);
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 0);
}

TEST_F(SelectableLogViewTest, FollowsTheEndWhileTheUserLooksAtIt)
{
    view.setText(numbered(1, 200));
    bar().setValue(bar().maximum());
    // The added line moves the maximum, so the bar has to move with it to be at the end again.
    view.setText(numbered(1, 201));
    EXPECT_EQ(bar().value(), bar().maximum());
    EXPECT_TRUE(view.isNearBottom());
}

TEST_F(SelectableLogViewTest, StaysWhereTheUserScrolledUp)
{
    view.setText(numbered(1, 200));
    // Ten lines down from the top of 200 is far from the end, so the new text must not pull the
    // view along.
    bar().setValue(10);
    ASSERT_FALSE(view.isNearBottom());
    view.setText(numbered(1, 260));
    EXPECT_EQ(bar().value(), 10);
}

TEST_F(SelectableLogViewTest, NeverScrollsByItselfWithoutAutoScroll)
{
    // Set before any text arrives. Even a view that stands at the very end then stays at its old
    // value while the maximum grows.
    view.setAutoScroll(false);
    view.setText(numbered(1, 200));
    bar().setValue(bar().maximum());
    const int bottom = bar().value();
    view.setText(numbered(1, 260));
    EXPECT_EQ(bar().value(), bottom);
    EXPECT_LT(bar().value(), bar().maximum());
}

TEST_F(SelectableLogViewTest, AShortTextIsAlwaysNearTheBottom)
{
    view.setText(u"one line"_s);
    EXPECT_TRUE(view.isNearBottom());
}

TEST_F(SelectableLogViewTest, KeepsASelectionThatStillFitsAndDropsOneThatDoesNot)
{
    view.setText(numbered(1, 5));
    QTextCursor cursor(view.document());
    cursor.setPosition(10);
    cursor.setPosition(20, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    const QString chosen = selected();

    view.setText(numbered(1, 50));
    EXPECT_EQ(view.textCursor().selectionStart(), 10);
    EXPECT_EQ(view.textCursor().selectionEnd(), 20);
    EXPECT_EQ(selected(), chosen);

    // 15 characters cannot hold a selection that ends at 20. The test only asks that the old range
    // is gone, not where the cursor lands.
    view.setText(QString(15, u'z'));
    EXPECT_FALSE(view.textCursor().selectionStart() == 10 && view.textCursor().selectionEnd() == 20);
}

TEST_F(SelectableLogViewTest, TheSameTextAgainChangesNeitherSelectionNorScrollPosition)
{
    view.setText(numbered(1, 200));
    bar().setValue(30);
    view.selectAll();
    view.setText(numbered(1, 200));
    EXPECT_EQ(bar().value(), 30);
    // Sizes are compared because the selection has U+2029 where the plain text has "\n".
    EXPECT_EQ(selected().size(), view.document()->toPlainText().size());
}

TEST_F(SelectableLogViewTest, ChangingTheEndsKeepsTheSelectedTextAndTheLinesInView)
{
    view.setText(numbered(1, 200));
    QTextCursor cursor(view.document());
    cursor.setPosition(view.document()->findBlockByNumber(100).position());
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    ASSERT_EQ(selected(), u"line 101"_s);
    bar().setValue(60);
    ASSERT_FALSE(view.isNearBottom());
    // The text at the top of the view is remembered, not the bar's value, because the same line
    // has another number once lines before it are gone.
    const QString firstInView = view.cursorForPosition(QPoint(2, 2)).block().text();

    view.changeEnds(40, QString(u"\n"_s + numbered(201, 240)));

    EXPECT_EQ(view.text(), numbered(41, 240));
    EXPECT_EQ(selected(), u"line 101"_s);
    EXPECT_EQ(view.cursorForPosition(QPoint(2, 2)).block().text(), firstInView);
}

TEST_F(SelectableLogViewTest, ChangingTheEndsFollowsTheEndWhileTheUserLooksAtIt)
{
    view.setText(numbered(1, 200));
    bar().setValue(bar().maximum());
    // 100 lines go and 100 come, so the line count stays at 200. The last block's text is checked
    // too, as the bar alone would not show that the new lines arrived.
    view.changeEnds(100, QString(u"\n"_s + numbered(201, 300)));
    EXPECT_EQ(view.text(), numbered(101, 300));
    EXPECT_EQ(bar().value(), bar().maximum());
    EXPECT_EQ(view.document()->lastBlock().text(), u"line 300"_s);
}

struct TextChange {
    std::string name;
    QString before;
    QString after;
};

class LogTextChangeTest : public SelectableLogViewTest, public ::testing::WithParamInterface<TextChange>
{
};

TEST_P(LogTextChangeTest, ShowsExactlyTheNewText)
{
    // The first call sets up the shown text and the second is the change under test, so each case
    // starts from a view that already holds something to reuse.
    view.setText(GetParam().before);
    view.setText(GetParam().after);
    // A carriage return shows as a blank, so every position stays where it is in the text.
    EXPECT_EQ(view.document()->toPlainText(), QString(GetParam().after).replace(u'\r', u' '));
    // text() must give back the carriage returns that the document shows as blanks.
    EXPECT_EQ(view.text(), GetParam().after);
}

// Besides plain growth and trimming, some cases repeat lines: from "x\nb\nb" to "b\nb\nb\nb" the
// old last line fits in several places, and a wrong choice would lose or double a line.
INSTANTIATE_TEST_SUITE_P(Changes, LogTextChangeTest,
                         ::testing::Values(TextChange{"appended", numbered(1, 3), numbered(1, 6)},
                                           TextChange{"frontTrimmedAndAppended", numbered(1, 10), numbered(5, 14)},
                                           TextChange{"frontTrimmedOnly", numbered(1, 10), numbered(8, 10)},
                                           TextChange{"headingChangedAndAppended", u"— 3 lines —\n"_s + numbered(1, 3),
                                                      u"— 5 lines —\n"_s + numbered(1, 5)},
                                           TextChange{"errorsAddedUnderTheHeading", u"— 3 lines —\n"_s + numbered(1, 3),
                                                      u"— 4 lines —\nERRORS:\n1. e\n\n"_s + numbered(1, 4)},
                                           TextChange{"repeatedLastLines", u"x\nb\nb"_s, u"b\nb\nb\nb"_s},
                                           TextChange{"repeatedLines", u"a\na\na\nb"_s, u"a\nb\nc"_s},
                                           TextChange{"replaced", u"one\ntwo"_s, u"three"_s},
                                           TextChange{"emptied", u"one"_s, u""_s},
                                           TextChange{"carriageReturns", u"a\r\nb"_s, u"a\r\nb\r\nc"_s},
                                           TextChange{"fromEmpty", u""_s, u"x\ny"_s}),
                         CaseName());

// An empty splice means that the new text cannot be reached by changing only the two ends of the
// old one.
struct SpliceCase {
    std::string name;
    QString old;
    QString now;
    std::optional<SelectableLogView::Splice> splice;
};

class LogSpliceTest : public ::testing::TestWithParam<SpliceCase>
{
};

TEST_P(LogSpliceTest, EditsOnlyTheEndsOfTheShownText)
{
    EXPECT_EQ(SelectableLogView::splice(GetParam().old, GetParam().now), GetParam().splice);
}

using Splice = SelectableLogView::Splice;

// dropped counts characters cut from the old front, head the characters of the new text put there,
// and keptEnd is where the kept part ends in the new text; the rest is appended. For "h\na" to
// "h\nERRORS:\na\nb", dropping 1 keeps "\na", the 9 characters "h\nERRORS:" go before it, the kept
// part ends at 9 + 2 = 11, and "\nb" follows. The old last line must be found again as a whole
// line: "b" does not count inside "bc".
INSTANTIATE_TEST_SUITE_P(
    Texts, LogSpliceTest,
    ::testing::Values(SpliceCase{"appended", u"a\nb"_s, u"a\nb\nc"_s, Splice{.keptEnd = 3}},
                      SpliceCase{"oneLineDropped", u"a\nb\nc"_s, u"b\nc\nd"_s, Splice{.dropped = 2, .keptEnd = 3}},
                      SpliceCase{"allButTheLastDropped", u"a\nb\nc"_s, u"c"_s, Splice{.dropped = 4, .keptEnd = 1}},
                      SpliceCase{"headingChanged", u"2 lines\na\nb"_s, u"3 lines\na\nb\nc"_s,
                                 Splice{.dropped = 1, .head = 1, .keptEnd = 11}},
                      SpliceCase{"headingGrewALine", u"h\na"_s, u"h\nERRORS:\na\nb"_s,
                                 Splice{.dropped = 1, .head = 9, .keptEnd = 11}},
                      SpliceCase{"lastLineGone", u"a\nb\nc"_s, u"x\ny"_s, std::nullopt},
                      SpliceCase{"lastLineOnlyInsideALongerOne", u"a\nb"_s, u"x\nbc"_s, std::nullopt}),
    CaseName());

struct ChannelCase {
    std::string name;
    // No value stands for a post that names no channel.
    std::optional<QString> posted;
    bool terminalSelects;
    bool outputSelects;
};

class SelectAllChannelTest : public ThemedTest, public ::testing::WithParamInterface<ChannelCase>
{
};

TEST_P(SelectAllChannelTest, SelectsAllTextOnlyInTheViewsOfThePostedChannel)
{
    SelectAllLogs broadcast;
    // Declared before its two children, which also live on the stack. They are destroyed first and
    // leave the window's child list; in the other order the window would try to delete them.
    QWidget window;
    SelectableLogView terminal(u"Terminal"_s, &broadcast, &window);
    SelectableLogView output(u"Output"_s, &broadcast, &window);
    terminal.setChannel(u"terminal"_s);
    terminal.setText(u"terminal text"_s);
    // This view keeps the channel it was built with, "output".
    output.setText(u"output text"_s);
    window.show();

    broadcast.post(GetParam().posted);
    EXPECT_EQ(terminal.textCursor().selectedText() == u"terminal text"_s, GetParam().terminalSelects);
    EXPECT_EQ(output.textCursor().selectedText() == u"output text"_s, GetParam().outputSelects);
}

// "*" reaches both views, and a post without a channel acts as one for "output". Names are
// compared exactly, so "Terminal" selects nothing.
INSTANTIATE_TEST_SUITE_P(Channels, SelectAllChannelTest,
                         ::testing::Values(ChannelCase{"terminal", u"terminal"_s, true, false},
                                           ChannelCase{"output", u"output"_s, false, true},
                                           ChannelCase{"every", u"*"_s, true, true},
                                           ChannelCase{"noChannel", std::nullopt, false, true},
                                           ChannelCase{"caseMatters", u"Terminal"_s, false, false},
                                           ChannelCase{"other", u"issues"_s, false, false}),
                         CaseName());

TEST_F(SelectableLogViewTest, AnswersANewChannelFromTheNextPostOnAndTakesFocus)
{
    // A widget has the focus only in the active window, so the check of hasFocus() at the end
    // depends on this.
    QApplication::setActiveWindow(&view);
    view.setText(u"text"_s);
    view.setChannel(u"terminal"_s);
    broadcast.post(u"output"_s);
    EXPECT_EQ(selected(), QString());
    broadcast.post(u"terminal"_s);
    EXPECT_EQ(selected(), u"text"_s);
    EXPECT_TRUE(view.hasFocus());
}

TEST(LogClipboard, ReplacesWhateverWasOnTheClipboardWithThePlainText)
{
    // The clipboard takes ownership in setMimeData(), so the test does not delete it.
    auto *rich = new QMimeData;
    rich->setHtml(u"<b>old</b>"_s);
    rich->setData(u"application/x-other"_s, "bytes");
    QGuiApplication::clipboard()->setMimeData(rich);

    LogClipboard::copy(u"line 1\nline 2"_s);
    const QMimeData *now = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->text(), u"line 1\nline 2"_s);
    // The old formats must go as well; text merely added to them would let another program paste
    // the old content.
    EXPECT_FALSE(now->hasHtml());
    EXPECT_FALSE(now->hasFormat(u"application/x-other"_s));
}

} // namespace
