#include "workspace/editor/SelectableLogView.h"
#include "workspace/editor/LogClipboard.h"
#include "workspace/editor/SelectAllLogs.h"

#include "support/TestCases.h"
#include "support/ViewTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <optional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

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
    void SetUp() override
    {
        ThemedTest::SetUp();
        view.resize(400, 200);
        view.show();
    }

    QScrollBar &bar() const { return *view.verticalScrollBar(); }
    QString selected() const { return view.textCursor().selectedText(); }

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
    EXPECT_EQ(view.document()->lineCount(), 2);
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 0);
}

TEST_F(SelectableLogViewTest, FollowsTheEndWhileTheUserLooksAtIt)
{
    view.setText(numbered(1, 200));
    bar().setValue(bar().maximum());
    view.setText(numbered(1, 201));
    EXPECT_EQ(bar().value(), bar().maximum());
    EXPECT_TRUE(view.isNearBottom());
}

TEST_F(SelectableLogViewTest, StaysWhereTheUserScrolledUp)
{
    view.setText(numbered(1, 200));
    bar().setValue(10);
    ASSERT_FALSE(view.isNearBottom());
    view.setText(numbered(1, 260));
    EXPECT_EQ(bar().value(), 10);
}

TEST_F(SelectableLogViewTest, NeverScrollsByItselfWithoutAutoScroll)
{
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
    EXPECT_EQ(selected().size(), view.document()->toPlainText().size());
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
    view.setText(GetParam().before);
    view.setText(GetParam().after);
    // A carriage return shows as a blank, so every position stays where it is in the text.
    EXPECT_EQ(view.document()->toPlainText(), QString(GetParam().after).replace(u'\r', u' '));
    EXPECT_EQ(view.text(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Changes, LogTextChangeTest,
                         ::testing::Values(TextChange{"appended", numbered(1, 3), numbered(1, 6)},
                                           TextChange{"frontTrimmedAndAppended", numbered(1, 10), numbered(5, 14)},
                                           TextChange{"frontTrimmedOnly", numbered(1, 10), numbered(8, 10)},
                                           TextChange{"repeatedLines", u"a\na\na\nb"_s, u"a\nb\nc"_s},
                                           TextChange{"replaced", u"one\ntwo"_s, u"three"_s},
                                           TextChange{"emptied", u"one"_s, u""_s},
                                           TextChange{"carriageReturns", u"a\r\nb"_s, u"a\r\nb\r\nc"_s},
                                           TextChange{"fromEmpty", u""_s, u"x\ny"_s}),
                         CaseName());

struct DroppedCase {
    std::string name;
    QString old;
    QString now;
    std::optional<qsizetype> dropped;
};

class DroppedPrefixTest : public ::testing::TestWithParam<DroppedCase>
{
};

TEST_P(DroppedPrefixTest, FindsTheWholeLinesDroppedAtTheStart)
{
    EXPECT_EQ(SelectableLogView::droppedPrefix(GetParam().old, GetParam().now), GetParam().dropped);
}

INSTANTIATE_TEST_SUITE_P(Texts, DroppedPrefixTest,
                         ::testing::Values(DroppedCase{"oneLine", u"a\nb\nc"_s, u"b\nc\nd"_s, 2},
                                           DroppedCase{"twoLines", u"a\nb\nc"_s, u"c"_s, 4},
                                           DroppedCase{"notAContinuation", u"a\nb\nc"_s, u"x\ny"_s, std::nullopt},
                                           DroppedCase{"midLineIsNoLineStart", u"ab\nc"_s, u"b\nc"_s, std::nullopt}),
                         CaseName());

struct ChannelCase {
    std::string name;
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
    QWidget window;
    SelectableLogView terminal(u"Terminal"_s, &broadcast, &window);
    SelectableLogView output(u"Output"_s, &broadcast, &window);
    terminal.setChannel(u"terminal"_s);
    terminal.setText(u"terminal text"_s);
    output.setText(u"output text"_s);
    window.show();

    broadcast.post(GetParam().posted);
    EXPECT_EQ(terminal.textCursor().selectedText() == u"terminal text"_s, GetParam().terminalSelects);
    EXPECT_EQ(output.textCursor().selectedText() == u"output text"_s, GetParam().outputSelects);
}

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
    auto *rich = new QMimeData;
    rich->setHtml(u"<b>old</b>"_s);
    rich->setData(u"application/x-other"_s, "bytes");
    QGuiApplication::clipboard()->setMimeData(rich);

    LogClipboard::copy(u"line 1\nline 2"_s);
    const QMimeData *now = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->text(), u"line 1\nline 2"_s);
    EXPECT_FALSE(now->hasHtml());
    EXPECT_FALSE(now->hasFormat(u"application/x-other"_s));
}

} // namespace
