/*
 * Pushes entries into a ChatStore and reads back what ActivityFeedView makes of them: row texts,
 * dot colours, the height of the area and its scroll position. The fixture shows the feed at a
 * fixed size, and its two helpers find rows by the object name "activityText", leaving out hidden
 * ones. Scrolling may settle only after events have run, so tests wait for a position or process
 * events before trusting one. One test needs no rows and asks the static colour function directly.
 */
#include "workspace/panels/ActivityFeedView.h"

#include "service/APIClient.h"
#include "widgets/ColorDot.h"
#include "widgets/QELTheme.h"
#include "workspace/chat/ChatActivity.h"
#include "workspace/chat/ChatStore.h"

#include "support/TestCases.h"
#include "support/ViewTestSupport.h"

#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

class ActivityFeedViewTest : public ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        // Wrapping and heights depend on the width, so the tests share one size.
        feed.resize(360, 200);
        feed.show();
    }

    // The texts of the rows shown, top to bottom.
    QStringList shownTexts() const
    {
        QList<QLabel *> labels = feed.findChildren<QLabel *>(u"activityText"_s);
        // isVisibleTo() asks whether the label would show if the feed did, so the result does not
        // depend on the feed's own window being visible.
        labels.removeIf([this](const QLabel *label) { return !label->isVisibleTo(&feed); });
        // Each label sits in a row widget of its own, so its plain y() says nothing about the
        // order of rows; mapping to the window gives positions that can be compared.
        std::sort(labels.begin(), labels.end(), [](const QLabel *a, const QLabel *b) {
            return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
        });
        QStringList texts;
        for (const QLabel *label : labels)
            texts.append(label->text());
        return texts;
    }
    // The dot beside the row with that text.
    const ColorDot *dotOf(const QString &text) const
    {
        // The text must match exactly and nullptr means no visible row has it. Label and dot share
        // a parent, which is how the dot is reached from the label.
        for (const QLabel *label : feed.findChildren<QLabel *>(u"activityText"_s)) {
            if (label->text() == text && label->isVisibleTo(&feed))
                return label->parentWidget()->findChild<ColorDot *>();
        }
        return nullptr;
    }

    // Declared before feed, which is built on it and must be destroyed first.
    ChatStore chat{u"p1"_s, APIClient::shared()};
    ActivityFeedView feed{chat};
};

TEST_F(ActivityFeedViewTest, AnEmptyFeedShowsItsHeaderOverAnEmptyArea)
{
    // Without a name findChild() takes the first label it meets, which in an empty feed is the
    // header.
    const QLabel *header = feed.findChild<QLabel *>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), u"AI ACTIVITY"_s);
    EXPECT_TRUE(shownTexts().isEmpty());
    EXPECT_LT(feed.area().height(), 20);
}

TEST_F(ActivityFeedViewTest, ShowsTheLast24EntriesOldestFirst)
{
    for (int i = 1; i <= 30; ++i)
        chat.pushActivity(u"entry %1"_s.arg(i), u"status"_s);
    QStringList expected;
    // Of 30 entries the last 24 stay, so the first one shown is 30 - 24 + 1 = 7.
    for (int i = 7; i <= 30; ++i)
        expected.append(u"entry %1"_s.arg(i));
    EXPECT_EQ(shownTexts(), expected);
    // Hidden labels count here too, so this rules out older rows being kept and merely hidden,
    // which shownTexts() would not notice.
    EXPECT_EQ(feed.findChildren<QLabel *>(u"activityText"_s).size(), 24) << "no more rows are ever built";
}

struct KindCase {
    std::string name;
    QString kind;
    QColor color;
};

class ActivityDotTest : public ActivityFeedViewTest, public ::testing::WithParamInterface<KindCase>
{
};

TEST_P(ActivityDotTest, ColoursTheDotByTheExactKind)
{
    // The mapping is checked by itself first, then through the dot of a real row, so a failure
    // tells a wrong colour from a wrong dot.
    EXPECT_EQ(ActivityFeedView::color(GetParam().kind), GetParam().color);
    chat.pushActivity(u"An entry"_s, GetParam().kind);
    const ColorDot *dot = dotOf(u"An entry"_s);
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->color(), GetParam().color);
}

// Kinds are compared letter by letter: "Thinking" gets the faint colour and not the warning one,
// as do "error" and the empty kind.
INSTANTIATE_TEST_SUITE_P(Kinds, ActivityDotTest,
                         ::testing::Values(KindCase{"thinking", u"thinking"_s, QELTheme::warning()},
                                           KindCase{"file", u"file"_s, QELTheme::accent()},
                                           KindCase{"plan", u"plan"_s, QELTheme::accent()},
                                           KindCase{"build", u"build"_s, QELTheme::success()},
                                           KindCase{"fix", u"fix"_s, QELTheme::danger()},
                                           KindCase{"status", u"status"_s, QELTheme::faint()},
                                           KindCase{"error", u"error"_s, QELTheme::faint()},
                                           KindCase{"capitalised", u"Thinking"_s, QELTheme::faint()},
                                           KindCase{"empty", QString(), QELTheme::faint()}),
                         CaseName());

// Reasoning shows as under way only while the request that brought it runs.
TEST_F(ActivityFeedViewTest, AThinkingEntryOfWorkThatEndedIsNoLongerAmber)
{
    // This overload takes the whole entry because the kind alone is not enough: settled turns a
    // thinking entry from warning to faint. It stays set when the kind becomes fix, and there it
    // changes nothing.
    ChatActivity entry = ChatActivity::make(u"Planning the smallest set of files"_s, ChatActivity::thinkingKind);
    EXPECT_EQ(ActivityFeedView::color(entry), QELTheme::warning());
    entry.settled = true;
    EXPECT_EQ(ActivityFeedView::color(entry), QELTheme::faint());
    entry.kind = ChatActivity::fixKind;
    EXPECT_EQ(ActivityFeedView::color(entry), QELTheme::danger()) << "other kinds keep their colour";
}

// Files written one by one end in "Saving" and "Applied": the strip must not stay on the first
// "Writing … (1/2)" it showed.
TEST_F(ActivityFeedViewTest, TheAreaIsAsTallAsItsRowsUpTo120AndKeepsTheNewestEntryInView)
{
    chat.pushActivity(u"One entry"_s, u"status"_s);
    const int oneRow = feed.area().height();
    EXPECT_GT(oneRow, 0);
    EXPECT_LT(oneRow, ActivityFeedView::kMaxAreaHeight);

    for (int i = 0; i < 20; ++i)
        chat.pushActivity(u"entry %1"_s.arg(i), u"build"_s);
    // This makes 1 + 20 + 1 = 22 entries, still under the limit of 24, so the height stops growing
    // because of its cap and not because rows were dropped.
    chat.pushActivity(u"newest"_s, u"build"_s);
    EXPECT_EQ(feed.area().height(), ActivityFeedView::kMaxAreaHeight);
    QScrollBar *bar = feed.area().verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_TRUE(waitUntil([bar] { return bar->value() == bar->maximum(); })) << "the newest entry is out of view";

    // A user who scrolled up to read keeps the place.
    bar->setValue(0);
    chat.pushActivity(u"newer still"_s, u"build"_s);
    // Gives a scroll that is still pending the chance to run; otherwise the 0 below could be read
    // before the feed had moved.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    // Back at the end, the strip follows again.
    bar->setValue(bar->maximum());
    // The 24th entry, so still no row has been dropped and the scroll range has only grown.
    chat.pushActivity(u"the last"_s, u"build"_s);
    EXPECT_TRUE(waitUntil([bar] { return bar->value() == bar->maximum(); }));
}

TEST_F(ActivityFeedViewTest, ALongEntryWrapsWithItsDotBesideTheFirstLine)
{
    // 33 characters eight times make 264, far more than one line of a feed 360 wide.
    const QString text = u"A long entry that goes on and on "_s.repeated(8);
    chat.pushActivity(text, u"fix"_s);
    // Forces the layout now, so the height and positions read below are the final ones.
    feed.layout()->activate();
    const QLabel *label = feed.findChild<QLabel *>(u"activityText"_s);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_GT(label->height(), label->fontMetrics().height() * 2);
    // The label holds the text without its trailing space, so the search has to use the trimmed
    // form.
    const ColorDot *dot = dotOf(text.trimmed());
    ASSERT_NE(dot, nullptr);
    const int dotTop = dot->mapTo(&feed, QPoint()).y();
    const int textTop = label->mapTo(&feed, QPoint()).y();
    // Less than one line between the two tops keeps the dot at the first line; centred on a label
    // this tall it would sit lower.
    EXPECT_LT(dotTop - textTop, label->fontMetrics().height());
}

TEST_F(ActivityFeedViewTest, EntriesAreShownAsWrittenWithoutATime)
{
    chat.pushActivity(u"<b>bold</b> & <a href=\"x\">link</a>"_s, u"status"_s);
    const QLabel *label = feed.findChild<QLabel *>(u"activityText"_s);
    ASSERT_NE(label, nullptr);
    // A label left on automatic detection would take this text for rich text and hide the tags.
    // The exact comparison below also shows that no time was added.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), u"<b>bold</b> & <a href=\"x\">link</a>"_s);
}

} // namespace
