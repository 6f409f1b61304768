#include "workspace/panels/ChatTranscript.h"
#include "workspace/panels/ChatBubble.h"

#include "service/APIClient.h"
#include "widgets/QELTheme.h"
#include "workspace/chat/ChatStore.h"

#include "support/TestCases.h"
#include "support/TestSupport.h"
#include "support/ViewTestSupport.h"

#include <QImage>
#include <QLabel>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

struct BubbleCase {
    std::string name;
    QString role;
    QString label;
    bool showsAgent;
};

class ChatBubbleKindTest : public ThemedTest, public ::testing::WithParamInterface<BubbleCase>
{
};

// The header's texts in order, hidden ones left out.
QStringList headerTexts(const ChatBubble &bubble)
{
    QStringList texts;
    for (const QLabel *label : bubble.findChildren<QLabel *>()) {
        if (label != &bubble.body() && !label->isHidden())
            texts.append(label->text());
    }
    return texts;
}

TEST_P(ChatBubbleKindTest, LabelsTheLineByItsExactRole)
{
    const BubbleCase &param = GetParam();
    ChatBubble bubble(ChatLine::make(param.role, u"hello"_s, u"planner"_s));
    QStringList expected{param.label};
    if (param.showsAgent)
        expected.append(u"planner"_s);
    EXPECT_EQ(headerTexts(bubble), expected);
    EXPECT_EQ(bubble.body().text(), u"hello"_s);
}

INSTANTIATE_TEST_SUITE_P(Roles, ChatBubbleKindTest,
                         ::testing::Values(BubbleCase{"user", u"user"_s, u"You"_s, false},
                                           BubbleCase{"assistant", u"assistant"_s, u"Qel"_s, true},
                                           BubbleCase{"activity", u"activity"_s, u"System"_s, true},
                                           BubbleCase{"system", u"system"_s, u"System"_s, true},
                                           BubbleCase{"capitalUser", u"User"_s, u"Qel"_s, true},
                                           BubbleCase{"capitalSystem", u"System"_s, u"Qel"_s, true},
                                           BubbleCase{"unknown", u"tool"_s, u"Qel"_s, true}),
                         CaseName());

class ChatBubbleTest : public ThemedTest
{
};

TEST_F(ChatBubbleTest, ShowsMarkupAsPlainSelectableText)
{
    const QString text = u"**bold** `code` [link](http://x) <b>tag</b>"_s;
    ChatBubble bubble(ChatLine::make(u"assistant"_s, text));
    EXPECT_EQ(bubble.body().textFormat(), Qt::PlainText);
    EXPECT_EQ(bubble.body().text(), text);
    EXPECT_TRUE(bubble.body().textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_FALSE(bubble.body().openExternalLinks());
}

TEST_F(ChatBubbleTest, PaintsARoundedCardWithItsOutline)
{
    ChatBubble bubble(ChatLine::make(u"user"_s, u"hi"_s));
    bubble.resize(300, 80);
    QImage image(bubble.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QELTheme::sidebar());
    bubble.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

    const QRgb card = QELTheme::chatUser().rgb();
    EXPECT_EQ(image.pixel(280, 40), card) << "inside, away from the text";
    EXPECT_EQ(image.pixel(0, 0), QELTheme::sidebar().rgb()) << "outside the rounded corner";
    const QColor edge = image.pixelColor(150, 0);
    EXPECT_NE(edge.rgb(), card) << "the outline";
    EXPECT_GT(edge.blue(), QColor(card).blue()) << "tinted by the accent";
    EXPECT_EQ(image.pixel(150, 2), card) << "one point wide";
}

TEST_F(ChatBubbleTest, CountsFilesOnlyAboveZeroAndAlwaysSaysFiles)
{
    ChatLine line = ChatLine::make(u"assistant"_s, u"done"_s);
    ChatBubble bubble(line);
    EXPECT_EQ(headerTexts(bubble), QStringList{u"Qel"_s});
    line.filesChanged = -1;
    bubble.setLine(line);
    EXPECT_EQ(headerTexts(bubble), QStringList{u"Qel"_s});
    line.filesChanged = 1;
    bubble.setLine(line);
    EXPECT_EQ(headerTexts(bubble), (QStringList{u"Qel"_s, u"1 files"_s}));
}

TEST_F(ChatBubbleTest, ShowsLiveOnlyWhileTheLineStreams)
{
    ChatLine line = ChatLine::make(u"user"_s, u"hi"_s, {}, {}, 0, true);
    ChatBubble bubble(line);
    EXPECT_EQ(headerTexts(bubble), (QStringList{u"You"_s, u"live"_s}));
    line.isStreaming = false;
    bubble.setLine(line);
    EXPECT_EQ(headerTexts(bubble), QStringList{u"You"_s});
}

class ChatTranscriptTest : public ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        chat = std::make_unique<ChatStore>(u"p1"_s, APIClient::shared());
        transcript = std::make_unique<ChatTranscript>(*chat);
        transcript->resize(400, 300);
        transcript->show();
    }

    void TearDown() override
    {
        transcript.reset();
        chat.reset();
    }

    void appendLines(int count)
    {
        for (int i = 0; i < count; ++i)
            chat->appendLine(ChatLine::make(u"assistant"_s, u"Line %1\nwith a second row of text"_s.arg(i)));
    }

    QScrollBar &bar() const { return *transcript->verticalScrollBar(); }
    bool atBottom() const { return bar().maximum() > 0 && bar().value() == bar().maximum(); }

    std::unique_ptr<ChatStore> chat;
    std::unique_ptr<ChatTranscript> transcript;
};

TEST_F(ChatTranscriptTest, UpdatesOnlyTheChangedLinesBubble)
{
    appendLines(3);
    const QList<ChatBubble *> before = transcript->rows();
    ASSERT_EQ(before.size(), 3);
    chat->updateLine(chat->lines().at(1).id, [](ChatLine &line) { line.text += u" more"_s; });
    chat->appendLine(ChatLine::make(u"user"_s, u"next"_s));

    ASSERT_EQ(transcript->rows().size(), 4);
    EXPECT_EQ(transcript->rows().mid(0, 3), before);
    EXPECT_TRUE(transcript->rows().at(1)->body().text().endsWith(u" more"_s));
    EXPECT_EQ(transcript->rows().at(3)->body().text(), u"next"_s);
}

TEST_F(ChatTranscriptTest, ReplacedLinesRebuildTheRows)
{
    appendLines(2);
    chat->replaceLines({ChatLine::make(u"system"_s, u"loaded"_s)});
    ASSERT_EQ(transcript->rows().size(), 1);
    EXPECT_EQ(transcript->rows().at(0)->body().text(), u"loaded"_s);
}

TEST_F(ChatTranscriptTest, AGrowingLastLineKeepsTheBottomInView)
{
    appendLines(20);
    ASSERT_TRUE(waitUntil([this] { return atBottom(); }));
    const QString last = chat->lines().constLast().id;
    chat->updateLine(last, [](ChatLine &line) { line.text += u"\nmore\nand more\nand more"_s; });
    const int grownFrom = bar().maximum();
    ASSERT_TRUE(waitUntil([this, grownFrom] { return bar().maximum() > grownFrom && atBottom(); }));
}

TEST_F(ChatTranscriptTest, ReadingOlderLinesDoesNotJump)
{
    appendLines(20);
    ASSERT_TRUE(waitUntil([this] { return atBottom(); }));
    bar().setValue(0);
    EXPECT_FALSE(transcript->isFollowing());
    appendLines(3);
    chat->pushActivity(u"compiling"_s, u"build"_s);
    const int maximum = bar().maximum();
    ASSERT_TRUE(waitUntil([this, maximum] { return bar().maximum() > maximum; }));
    EXPECT_EQ(bar().value(), 0);

    bar().setValue(bar().maximum());
    EXPECT_TRUE(transcript->isFollowing());
    appendLines(1);
    const int longer = bar().maximum();
    ASSERT_TRUE(waitUntil([this, longer] { return bar().maximum() > longer && atBottom(); }));
}

TEST_F(ChatTranscriptTest, OnlyTheBubblesNearTheViewAreShown)
{
    appendLines(200);
    ASSERT_TRUE(waitUntil([this] { return atBottom() && transcript->rows().constLast()->isVisible(); }));
    const auto shown = [this] {
        return std::count_if(transcript->rows().cbegin(), transcript->rows().cend(),
                             [](const ChatBubble *bubble) { return bubble->isVisible(); });
    };
    EXPECT_LT(shown(), 40);
    EXPECT_FALSE(transcript->rows().constFirst()->isVisible());

    bar().setValue(0);
    ASSERT_TRUE(waitUntil([this] { return transcript->rows().constFirst()->isVisible(); }));
    EXPECT_FALSE(transcript->rows().constLast()->isVisible());
    EXPECT_EQ(transcript->rows().constFirst()->y(), 0);
    EXPECT_LT(shown(), 40);
}

} // namespace
