/*
 * Checks the chat transcript from the spoken text of one line up to the painted list. The first
 * two suites ask ChatBubble directly; the fixture then joins a ChatStore to a ChatTranscript, and
 * tests change the store and look at the model's signals, the accessible rows, the text reader,
 * the scroll bar or the pixels. The view may measure its rows later than the store changes, so a
 * test either calls layOutNow() or waits for the scroll bar before it reads positions. Following
 * the newest line depends on where the user left the scroll bar.
 */
#include "workspace/panels/ChatTranscript.h"
#include "workspace/panels/ChatBubble.h"
#include "workspace/panels/ChatTranscriptModel.h"

#include "service/APIClient.h"
#include "widgets/QELTheme.h"
#include "widgets/RowTextReader.h"
#include "workspace/chat/ChatStore.h"

#include "support/TestCases.h"
#include "support/TestSupport.h"
#include "support/ViewTestSupport.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

struct BubbleCase {
    std::string name;
    QString role;
    QString spoken; // the header an assistive tool reads before the text
};

class ChatBubbleKindTest : public ThemedTest, public ::testing::WithParamInterface<BubbleCase>
{
};

TEST_P(ChatBubbleKindTest, LabelsTheLineByItsExactRole)
{
    const BubbleCase &param = GetParam();
    // The same name is passed for each role, so the table also shows which headers carry it and
    // which drop it.
    EXPECT_EQ(ChatBubble::spokenText(ChatLine::make(param.role, u"hello"_s, u"planner"_s)),
              param.spoken + u": hello"_s);
}

// "activity" and "system" share the System header, and only "user" drops the name. The match is
// exact: "User", "System" and any role not known fall back to the assistant's header.
INSTANTIATE_TEST_SUITE_P(Roles, ChatBubbleKindTest,
                         ::testing::Values(BubbleCase{"user", u"user"_s, u"You"_s},
                                           BubbleCase{"assistant", u"assistant"_s, u"Qel, planner"_s},
                                           BubbleCase{"activity", u"activity"_s, u"System, planner"_s},
                                           BubbleCase{"system", u"system"_s, u"System, planner"_s},
                                           BubbleCase{"capitalUser", u"User"_s, u"Qel, planner"_s},
                                           BubbleCase{"capitalSystem", u"System"_s, u"Qel, planner"_s},
                                           BubbleCase{"unknown", u"tool"_s, u"Qel, planner"_s}),
                         CaseName());

struct HeaderCase {
    std::string name;
    int filesChanged;
    bool streaming;
    QString spoken;
};

class ChatBubbleHeaderTest : public ThemedTest, public ::testing::WithParamInterface<HeaderCase>
{
};

TEST_P(ChatBubbleHeaderTest, CountsFilesOnlyAboveZeroAndShowsLiveWhileStreaming)
{
    const HeaderCase &param = GetParam();
    // The name is left empty, so the header holds only "Qel" and the parts this test is about.
    const ChatLine line = ChatLine::make(u"assistant"_s, u"done"_s, {}, {}, param.filesChanged, param.streaming);
    EXPECT_EQ(ChatBubble::spokenText(line), param.spoken + u": done"_s);
}

// A count of zero or below adds nothing, and one file still reads "1 files". When both parts are
// there, "live" comes before the count.
INSTANTIATE_TEST_SUITE_P(Headers, ChatBubbleHeaderTest,
                         ::testing::Values(HeaderCase{"noFiles", 0, false, u"Qel"_s},
                                           HeaderCase{"negativeFiles", -1, false, u"Qel"_s},
                                           HeaderCase{"oneFileSaysFiles", 1, false, u"Qel, 1 files"_s},
                                           HeaderCase{"streaming", 0, true, u"Qel, live"_s},
                                           HeaderCase{"streamingWithFiles", 3, true, u"Qel, live, 3 files"_s}),
                         CaseName());

class ChatTranscriptTest : public ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        chat = std::make_unique<ChatStore>(u"p1"_s, APIClient::shared());
        transcript = std::make_unique<ChatTranscript>(*chat);
        // The size decides how text wraps and how many rows fit, and the scrolling tests rely on a
        // view this low.
        transcript->resize(400, 300);
        transcript->show();
    }

    void TearDown() override
    {
        // The transcript is built on the store, so it has to go first.
        transcript.reset();
        chat.reset();
    }

    // Each line is appended by itself, which is why the model reports one insertion per line. The
    // line break gives rows of at least two text lines, so a few already overflow the view.
    void appendLines(int count)
    {
        for (int i = 0; i < count; ++i)
            chat->appendLine(ChatLine::make(u"assistant"_s, u"Line %1\nwith a second row of text"_s.arg(i)));
    }

    QScrollBar &bar() const { return *transcript->verticalScrollBar(); }
    // The maximum must be above zero, or a list too short to scroll would count as being at its
    // bottom.
    bool atBottom() const { return bar().maximum() > 0 && bar().value() == bar().maximum(); }
    QAccessibleInterface *accessibleRow(int row) const
    {
        return QAccessible::queryAccessibleInterface(transcript.get())->child(row);
    }
    // Grabs the viewport and not the whole widget, so pixels line up with visualRect() and neither
    // frame nor scroll bar is in the picture.
    QImage shown() const { return transcript->viewport()->grab().toImage(); }

    std::unique_ptr<ChatStore> chat;
    std::unique_ptr<ChatTranscript> transcript;
};

TEST_F(ChatTranscriptTest, ModelFollowsTheStoreLineByLine)
{
    // Listens to the model's signals and aborts the run as soon as one breaks the item model
    // contract, for example a row count that does not fit an insertion.
    QAbstractItemModelTester tester(&transcript->transcriptModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&transcript->transcriptModel(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&transcript->transcriptModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&transcript->transcriptModel(), &QAbstractItemModel::modelReset);
    appendLines(3);
    chat->updateLine(chat->lines().at(1).id, [](ChatLine &line) { line.text += u" more"_s; });
    EXPECT_EQ(inserted.count(), 3);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    // First and last changed index are both row 1, so a view has to refresh that one row and
    // nothing else.
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_TRUE(transcript->transcriptModel().index(1).data().toString().endsWith(u" more"_s));

    chat->replaceLines({ChatLine::make(u"system"_s, u"loaded"_s)});
    // Replacing the lines is a single reset and not a series of removals and insertions.
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(transcript->transcriptModel().rowCount(), 1);
    EXPECT_EQ(transcript->transcriptModel().index(0).data().toString(), u"loaded"_s);
}

TEST_F(ChatTranscriptTest, EveryRowIsNamedAndActivatingItOpensItsTextForTheKeyboard)
{
    transcript->activateWindow();
    // Only an active window can hold the keyboard focus, so without this wait hasFocus() below
    // could fail for reasons outside the transcript.
    ASSERT_TRUE(QTest::qWaitForWindowActive(transcript.get()));
    const QString text = u"**bold** `code` [link](http://x) <b>tag</b>"_s;
    chat->appendLine(ChatLine::make(u"user"_s, u"hi"_s));
    chat->appendLine(ChatLine::make(u"assistant"_s, text, u"planner"_s, {}, 2));
    transcript->layOutNow();
    ASSERT_EQ(QAccessible::queryAccessibleInterface(transcript.get())->childCount(), 2);
    EXPECT_EQ(accessibleRow(0)->text(QAccessible::Name), u"You: hi"_s);
    // Markdown and tags are read out exactly as they were written.
    EXPECT_EQ(accessibleRow(1)->text(QAccessible::Name), u"Qel, planner, 2 files: "_s + text);

    QAccessibleActionInterface *actions = accessibleRow(1)->actionInterface();
    ASSERT_NE(actions, nullptr);
    // Goes through the action an assistive tool would trigger, so neither mouse nor key event is
    // involved.
    actions->doAction(QAccessibleActionInterface::pressAction());
    QLabel &reader = transcript->textReader().label();
    EXPECT_EQ(transcript->textReader().row().row(), 1);
    EXPECT_TRUE(reader.isVisible());
    EXPECT_TRUE(reader.hasFocus());
    EXPECT_EQ(reader.text(), text);
    EXPECT_EQ(reader.textFormat(), Qt::PlainText);
    // Both flags matter: the text can be selected with the keyboard alone as well as with the
    // mouse.
    EXPECT_TRUE(reader.textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    EXPECT_TRUE(reader.textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
}

TEST_F(ChatTranscriptTest, TheMouseOpensTheTextUnderItButNotOfALineStillBeingWritten)
{
    chat->appendLine(ChatLine::make(u"user"_s, u"make it"_s));
    // The last argument marks the line as still streaming, which is the only reason the reader
    // stays away from it.
    chat->appendLine(ChatLine::make(u"assistant"_s, u"writing…"_s, {}, {}, 0, true));
    transcript->layOutNow();
    // Aims at the middle of the row as the view places it, so the rows have to be laid out before
    // this is called.
    const auto hover = [this](int row) {
        const QPoint point = transcript->visualRect(transcript->transcriptModel().index(row)).center();
        QTest::mouseMove(transcript->viewport(), point);
    };
    hover(0);
    ASSERT_TRUE(waitUntil([this] { return transcript->textReader().row().row() == 0; }));
    EXPECT_EQ(transcript->textReader().label().text(), u"make it"_s);
    hover(1);
    // Moving on to the streaming line must also close the reader left open on row 0, not just
    // avoid opening a new one.
    ASSERT_TRUE(waitUntil([this] { return !transcript->textReader().row().isValid(); }));
    EXPECT_FALSE(transcript->textReader().label().isVisible());
}

TEST_F(ChatTranscriptTest, ARepairLinesWrenchIsTheThemesSymbolNotAnEmojiAFontMayLack)
{
    chat->appendLine(ChatLine::make(u"activity"_s, u"🔧 Issue 1/1: Undefined name 'x'"_s));
    transcript->layOutNow();
    const QModelIndex row = transcript->transcriptModel().index(0);
    // The model hands out the text without the wrench and the space after it, while the stored
    // line keeps both, as checked further down.
    EXPECT_EQ(row.data().toString(), u"Issue 1/1: Undefined name 'x'"_s);
    EXPECT_EQ(accessibleRow(0)->text(QAccessible::Name), u"System: Issue 1/1: Undefined name 'x'"_s);
    EXPECT_EQ(ChatBubble::symbol(chat->lines().first()), u"wrench.and.screwdriver"_s);
    EXPECT_EQ(chat->lines().first().text, u"🔧 Issue 1/1: Undefined name 'x'"_s) << "the line itself is kept";

    // The symbol is drawn in the header's accent before the label.
    const QImage image = shown();
    const QRect card = transcript->visualRect(row);
    bool accentSeen = false;
    // Looks through a patch 10 wide and 14 high for one pixel close to the accent. Smoothed edges
    // make a fixed pixel or an exact colour unreliable, hence the tolerance of 40; the flag ends
    // both loops at the first hit.
    for (int y = card.top() + 12; y < card.top() + 26 && !accentSeen; ++y) {
        for (int x = card.left() + 12; x < card.left() + 22 && !accentSeen; ++x)
            accentSeen = near(image.pixelColor(x, y), QELTheme::accent(), 40);
    }
    EXPECT_TRUE(accentSeen);
    // The symbol depends on the leading wrench and not on the role: another activity line has
    // none.
    EXPECT_EQ(ChatBubble::symbol(ChatLine::make(u"activity"_s, u"Fixing issue 1/1"_s)), QString());
}

TEST_F(ChatTranscriptTest, PaintsARoundedCardWithItsOutline)
{
    transcript->resize(328, 200);
    chat->appendLine(ChatLine::make(u"user"_s, u"hi"_s));
    transcript->layOutNow();
    const QImage image = shown();
    const QRect card = transcript->visualRect(transcript->transcriptModel().index(0));
    // The pixel checks below count from this corner, so a misplaced card ends the test here. They
    // also take widget and image coordinates as equal, which holds at a device pixel ratio of 1.
    ASSERT_EQ(card.topLeft(), QPoint(ChatTranscript::kMargin, ChatTranscript::kMargin));

    const QRgb face = QELTheme::chatUser().rgb();
    // The text is only "hi", so a point 20 from the right edge has nothing but the card's face.
    EXPECT_EQ(image.pixel(card.right() - 20, card.center().y()), face) << "inside, away from the text";
    EXPECT_EQ(image.pixel(card.topLeft()), QELTheme::sidebar().rgb()) << "outside the rounded corner";
    // The middle of the top edge is far from the rounded corners, so this pixel belongs to the
    // straight outline.
    const QColor edge = image.pixelColor(card.center().x(), card.top());
    EXPECT_NE(edge.rgb(), face) << "the outline";
    EXPECT_GT(edge.blue(), QColor(face).blue()) << "tinted by the accent";
    EXPECT_EQ(image.pixel(card.center().x(), card.top() + 2), face) << "one point wide";
}

TEST_F(ChatTranscriptTest, AGrowingLastLineKeepsTheBottomInView)
{
    appendLines(20);
    ASSERT_TRUE(waitUntil([this] { return atBottom(); }));
    // Lines are updated by id and not by row, so the id is taken while the line is known to be the
    // last.
    const QString last = chat->lines().constLast().id;
    chat->updateLine(last, [](ChatLine &line) { line.text += u"\nmore\nand more\nand more"_s; });
    // Read before the view has measured the longer line: the wait needs the maximum to grow past
    // this value, and a bottom reached with the old range would prove nothing.
    const int grownFrom = bar().maximum();
    ASSERT_TRUE(waitUntil([this, grownFrom] { return bar().maximum() > grownFrom && atBottom(); }));
}

TEST_F(ChatTranscriptTest, ReadingOlderLinesDoesNotJump)
{
    appendLines(20);
    ASSERT_TRUE(waitUntil([this] { return atBottom(); }));
    // Moving the bar away from the end is what switches following off; scrolling back to the end
    // further down switches it on again.
    bar().setValue(0);
    EXPECT_FALSE(transcript->isFollowing());
    appendLines(3);
    chat->pushActivity(u"compiling"_s, u"build"_s);
    const int maximum = bar().maximum();
    // Waits until the new lines have lengthened the range; before that a value of 0 would only
    // show that nothing had happened yet.
    ASSERT_TRUE(waitUntil([this, maximum] { return bar().maximum() > maximum; }));
    EXPECT_EQ(bar().value(), 0);

    bar().setValue(bar().maximum());
    EXPECT_TRUE(transcript->isFollowing());
    appendLines(1);
    const int longer = bar().maximum();
    ASSERT_TRUE(waitUntil([this, longer] { return bar().maximum() > longer && atBottom(); }));
}

TEST_F(ChatTranscriptTest, OnlyTheRowsNearTheViewAreLaidOut)
{
    appendLines(2000);
    transcript->layOutNow();
    ASSERT_TRUE(atBottom());
    const QModelIndex first = transcript->transcriptModel().index(0);
    const QModelIndex last = transcript->transcriptModel().index(1999);
    // Of 2000 rows only those around a view 300 high may be measured. The count is checked again
    // after the jump to the top, so rows measured at the bottom must not pile up in it.
    EXPECT_LT(transcript->laidOutRows(), 60);
    EXPECT_TRUE(transcript->viewport()->rect().intersects(transcript->visualRect(last)));

    bar().setValue(0);
    EXPECT_EQ(transcript->visualRect(first).top(), ChatTranscript::kMargin);
    EXPECT_LT(transcript->laidOutRows(), 60);
    // The last row still gets a rectangle, but one outside the view, although it no longer needs a
    // measured height.
    EXPECT_FALSE(transcript->viewport()->rect().intersects(transcript->visualRect(last)));
    // The first row, now measured, shows whole and the view did not move.
    EXPECT_EQ(bar().value(), 0);
    // Finding a row by point has to agree with visualRect() about where the first row starts.
    EXPECT_EQ(transcript->indexAt(QPoint(200, ChatTranscript::kMargin + 1)), first);
}

// A reply streams in as the service sends it: the whole text so far, again and again.
TEST_F(ChatTranscriptTest, AStreamedReplyShowsTheWholeReplyAsIfItCameAtOnce)
{
    appendLines(3);
    // The store has its own line; this one is kept for its id, which each update below uses to
    // find the growing reply. Three lines come before it, so it is row 3.
    const ChatLine answer = ChatLine::make(u"assistant"_s, {}, u"coder"_s, {}, 0, true);
    chat->appendLine(answer);
    QString reply;
    // A paragraph has 10 words of 6 characters, 50 of 7 and a line break, 411 in all, so the loop
    // ends after 78 paragraphs with 32058 characters.
    for (int paragraph = 0; reply.size() < 32000; ++paragraph) {
        for (int word = 0; word < 60; ++word) {
            reply += u"word%1 "_s.arg(word);
            chat->updateLine(answer.id, [&reply](ChatLine &line) { line.text = reply; });
            // Laying out at words 0, 20 and 40 only means that some layouts take in many updates
            // at once and most fall in the middle of a paragraph, where the last line is still
            // going to change.
            if (word % 20 == 0)
                transcript->layOutNow();
        }
        reply += u"\n"_s;
    }
    // The final update brings the last line break and ends the streaming, so the line is now equal
    // to one that arrived complete.
    chat->updateLine(answer.id, [&reply](ChatLine &line) {
        line.text = reply;
        line.isStreaming = false;
    });
    transcript->layOutNow();
    ASSERT_TRUE(atBottom());

    ChatStore whole(u"p2"_s, APIClient::shared());
    // Copies the finished lines, so the second transcript sees the whole reply in one append and
    // has no earlier layout to build on.
    for (const ChatLine &line : chat->lines())
        whole.appendLine(line);
    ChatTranscript reference(whole);
    // The same size gives the same wrapping width; otherwise neither height nor picture could be
    // compared.
    reference.resize(transcript->size());
    reference.show();
    reference.layOutNow();
    const QModelIndex streamed = transcript->transcriptModel().index(3);
    // The height covers the whole reply, including the part above the view that the picture below
    // cannot show.
    EXPECT_EQ(transcript->visualRect(streamed).height(),
              reference.visualRect(reference.transcriptModel().index(3)).height());
    // Both views follow their newest line, so each picture shows the end of the reply, and the two
    // must agree pixel by pixel.
    EXPECT_EQ(shown(), reference.viewport()->grab().toImage()) << "the reply's last lines, drawn alike";
}

} // namespace
