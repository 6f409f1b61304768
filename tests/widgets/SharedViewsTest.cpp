/*
 * Builds each shared view on its own, without a window, and checks what a user would see. Some
 * facts are read straight from the child labels (text, font, palette colour), others from pixels
 * after renderOnBackground has drawn the view at a chosen size. That render also lays the view
 * out, so tests that read child geometry render first and measure afterwards. Colours with
 * transparency are compared with the same colour composited over the theme background. The
 * parameterised suites take a table of cases and compare the view's visible labels with an
 * expected list.
 */
#include "widgets/AgentBadge.h"
#include "widgets/EmptyStateView.h"
#include "widgets/QELTheme.h"
#include "widgets/SectionLabel.h"
#include "widgets/StatusDot.h"

#include "support/TestCases.h"
#include "support/ViewTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

using SharedViewsTest = ThemedTest;

QColor textColour(const QLabel *label)
{
    // QLabel paints plain text with the WindowText role, so the palette tells the colour without
    // rendering or hunting for a glyph's pixels.
    return label->palette().color(QPalette::WindowText);
}

// The texts a view shows, in layout order.
QStringList visibleTexts(const QWidget &view)
{
    QStringList texts;
    // findChildren follows the object tree, not positions on screen, so this is layout order only
    // as long as a view creates its labels in the order it lays them out.
    for (const QLabel *label : view.findChildren<QLabel *>()) {
        // isVisibleTo asks whether the label would show if the view did. Plain isVisible would be
        // false for every label here, because the badge under test is never shown.
        if (label->isVisibleTo(&view) && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

QLabel *labelWithText(const QWidget &view, const QString &text)
{
    // The match is exact and the first one wins. The view keeps ownership of the label, and
    // callers must assert the result, since a missing text gives null.
    for (QLabel *label : view.findChildren<QLabel *>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

struct BadgeCase {
    const char *name;
    QString agent;
    QString model;
    // The complete expected list, so an extra label fails a case just as a missing one does.
    QStringList shown;
};

class AgentBadgeTest : public ThemedTest, public ::testing::WithParamInterface<BadgeCase>
{
};

// Two independent flags give four cases, and only the one with both set may produce a button.
struct ActionCase {
    const char *name;
    bool hasTitle;
    bool hasAction;
};

class EmptyStateActionTest : public ThemedTest, public ::testing::WithParamInterface<ActionCase>
{
};

} // namespace

TEST_F(SharedViewsTest, StatusDotKeepsItsSizeAndOnlyChangesItsFill)
{
    StatusDot dot(true);
    EXPECT_EQ(dot.minimumSize(), QSize(7, 7));
    EXPECT_EQ(dot.maximumSize(), QSize(7, 7));
    // Pixel (3, 3) is the exact middle of a 7 by 7 dot, with three pixels on each side, so edge
    // smoothing doesn't reach it.
    EXPECT_TRUE(near(renderOnBackground(dot, dot.size()).pixelColor(3, 3), QELTheme::success()));

    dot.setOnline(false);
    EXPECT_EQ(dot.size(), QSize(7, 7));
    // The offline fill is white at 22 percent opacity. The rendered pixel already has the
    // background mixed in, so the expected colour must be composited the same way.
    EXPECT_TRUE(near(renderOnBackground(dot, dot.size()).pixelColor(3, 3),
                     over(QELTheme::bg(), QColor::fromRgbF(1, 1, 1, 0.22f))));
}

TEST_F(SharedViewsTest, SectionLabelShowsItsTextAsGivenInSmallSpacedMutedType)
{
    // The stray tag proves that the text is taken literally: a label that interpreted markup would
    // swallow it.
    SectionLabel mixed(u"Explorer <b>"_s);
    EXPECT_EQ(mixed.text(), u"Explorer <b>"_s);
    EXPECT_EQ(mixed.textFormat(), Qt::PlainText);
    EXPECT_EQ(mixed.font().pixelSize(), 10);
    EXPECT_EQ(mixed.font().weight(), QFont::DemiBold);
    EXPECT_EQ(mixed.font().letterSpacingType(), QFont::AbsoluteSpacing);
    // The tolerance is one step. 0.7 is 44.8 steps of 1/64, so it may be kept as 44/64 = 0.6875 or
    // 45/64 = 0.703, both within 0.0157 of it.
    EXPECT_NEAR(mixed.font().letterSpacing(), 0.7, 1.0 / 64) << "kept in 1/64 steps";
    EXPECT_EQ(textColour(&mixed), QELTheme::muted());
}

TEST_P(AgentBadgeTest, NamesTheAgentAndTheModelOnlyWhenGiven)
{
    AgentBadge badge(GetParam().agent, GetParam().model);
    EXPECT_EQ(visibleTexts(badge), GetParam().shown);
}

// A null agent falls back to the default name, while a null model removes the separator along with
// the model, so no dot is left dangling.
INSTANTIATE_TEST_SUITE_P(
    SharedViews, AgentBadgeTest,
    ::testing::Values(BadgeCase{"nothing_named", QString(), QString(), {u"Qel Agent"_s}},
                      BadgeCase{"model_only", QString(), u"gpt-5"_s, {u"Qel Agent"_s, u"·"_s, u"gpt-5"_s}},
                      BadgeCase{"agent_only", u"Fixer"_s, QString(), {u"Fixer"_s}},
                      BadgeCase{"both", u"Fixer"_s, u"gpt-5"_s, {u"Fixer"_s, u"·"_s, u"gpt-5"_s}}),
    CaseName());

TEST_F(SharedViewsTest, AgentBadgeIsAnAccentCapsuleWithAMutedMonospacedModel)
{
    AgentBadge badge(u"Fixer"_s, u"gpt-5"_s);
    const QLabel *agent = labelWithText(badge, u"Fixer"_s);
    const QLabel *dot = labelWithText(badge, u"·"_s);
    const QLabel *model = labelWithText(badge, u"gpt-5"_s);
    ASSERT_TRUE(agent && dot && model);

    EXPECT_EQ(textColour(agent), QELTheme::accent());
    EXPECT_EQ(agent->font().pixelSize(), 10);
    EXPECT_EQ(agent->font().weight(), QFont::DemiBold);
    EXPECT_EQ(textColour(dot), QELTheme::faint());
    EXPECT_FALSE(dot->testAttribute(Qt::WA_SetFont)) << "the dot takes the surroundings' font";
    EXPECT_EQ(textColour(model), QELTheme::muted());
    EXPECT_TRUE(looksMonospaced(model->font()));
    EXPECT_EQ(model->font().pixelSize(), 10);

    const QSize size = badge.sizeHint();
    const QImage image = renderOnBackground(badge, size);
    // Row 1 at half the width lies inside the fill but above the text, so it shows the capsule's
    // own colour.
    EXPECT_TRUE(near(image.pixelColor(size.width() / 2, 1), over(QELTheme::bg(), QELTheme::accentDim())));
    EXPECT_TRUE(near(image.pixelColor(0, 0), QELTheme::bg())) << "the corners are clipped to a capsule";

    // Changing the texts in place has to hide the dot and the model again, not just empty the
    // agent's name.
    badge.setAgentAndModel(QString(), QString());
    EXPECT_EQ(visibleTexts(badge), QStringList{u"Qel Agent"_s});
}

TEST_F(SharedViewsTest, EmptyStateShowsItsTextsInTheirTypeAndColours)
{
    EmptyStateView view({.icon = u"folder"_s, .title = u"No projects"_s, .message = u"Create one <now>."_s});
    const auto *title = view.findChild<QLabel *>(u"title"_s);
    const auto *message = view.findChild<QLabel *>(u"message"_s);
    ASSERT_TRUE(title && message);

    EXPECT_EQ(title->text(), u"No projects"_s);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->font().pixelSize(), 14);
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
    EXPECT_EQ(textColour(title), QELTheme::text());
    EXPECT_EQ(message->text(), u"Create one <now>."_s);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->font().pixelSize(), 12);
    EXPECT_EQ(textColour(message), QELTheme::muted());
    // The mask drops the vertical flags, which would otherwise make the comparison fail for a
    // label that is centred correctly.
    EXPECT_EQ(message->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    const QImage image = renderOnBackground(view, QSize(600, 400));
    const QWidget *disc = view.findChild<QWidget *>(u"icon"_s);
    ASSERT_TRUE(disc);
    EXPECT_EQ(disc->size(), QSize(56, 56));
    // The disc is 56 wide, so x = 28 is its middle column, and y = 5 lies below the rounded top
    // edge and well above the icon, which starts at 17.
    const QPoint discTop = disc->mapTo(&view, QPoint(28, 5));
    EXPECT_TRUE(near(image.pixelColor(discTop), over(QELTheme::bg(), QELTheme::accentDim())));
    // The icon is drawn in the accent colour in the middle of the disc.
    const QRect iconArea(disc->mapTo(&view, QPoint(17, 17)), QSize(22, 22));
    // The icon's square is centred: (56 - 22) / 2 = 17. QRect's bottom and right are inclusive, so
    // the loops cover exactly 22 rows and columns. One accent pixel is enough, which keeps the
    // check independent of the icon's shape.
    bool accentSeen = false;
    for (int y = iconArea.top(); y <= iconArea.bottom() && !accentSeen; ++y) {
        for (int x = iconArea.left(); x <= iconArea.right() && !accentSeen; ++x)
            accentSeen = near(image.pixelColor(x, y), QELTheme::accent(), 6);
    }
    EXPECT_TRUE(accentSeen);
}

TEST_P(EmptyStateActionTest, ShowsTheButtonOnlyWithBothATitleAndAnAction)
{
    // Declared before the view, because the action holds a reference to it.
    int calls = 0;
    EmptyStateView::Content content{.icon = u"doc.text"_s, .title = u"No file"_s, .message = u"Pick one."_s};
    if (GetParam().hasTitle)
        content.actionTitle = u"Open"_s;
    if (GetParam().hasAction)
        content.action = [&calls] { ++calls; };
    EmptyStateView view(content);

    auto *button = view.findChild<QPushButton *>();
    const bool expected = GetParam().hasTitle && GetParam().hasAction;
    // Comparing presence with the expectation checks both directions. The three cases without a
    // button end at the early return below.
    ASSERT_EQ(button != nullptr, expected);
    // Only labels are collected, so the button's title never appears here and the list is the same
    // in all four cases.
    EXPECT_EQ(visibleTexts(view), (QStringList{u"No file"_s, u"Pick one."_s}));
    if (!button)
        return;
    EXPECT_EQ(button->text(), u"Open"_s);
    EXPECT_TRUE(button->property("prominent").toBool());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(calls, 1);
}

INSTANTIATE_TEST_SUITE_P(SharedViews, EmptyStateActionTest,
                         ::testing::Values(ActionCase{"title_and_action", true, true},
                                           ActionCase{"title_only", true, false},
                                           ActionCase{"action_only", false, true}, ActionCase{"neither", false, false}),
                         CaseName());

TEST_F(SharedViewsTest, ALongMessageWrapsCentredWithin320Points)
{
    const QString longText = u"This message is long enough to need several lines at 320 points, "
                             "so it has to wrap, and every line of it stays centred in the view."_s;
    // Both panes leave room for the full 320 points: even the narrower one has 440 - 2 * 24 = 392
    // between its paddings.
    for (const int width : {440, 1000}) {
        EmptyStateView view({.icon = u"sparkles"_s, .title = u"Nothing yet"_s, .message = longText});
        renderOnBackground(view, QSize(width, 500));
        const auto *message = view.findChild<QLabel *>(u"message"_s);
        ASSERT_TRUE(message);

        EXPECT_LE(message->width(), 320) << width;
        EXPECT_GE(message->width(), 300) << width << ": wraps at its full width, not narrower";
        EXPECT_GT(message->height(), 2 * message->fontMetrics().height()) << width;
        // Integer rounding costs a point: a 320 wide label at x = 60 in a 440 wide view has its
        // centre at 219, not 220.
        EXPECT_NEAR(message->geometry().center().x(), view.width() / 2, 1) << width;
    }
}

TEST_F(SharedViewsTest, ATitleWiderThanItsPaneWrapsWithinIt)
{
    EmptyStateView view({.icon = u"exclamationmark.triangle.fill"_s,
                         .title = u"Files could not be downloaded"_s,
                         .message = u"The service did not answer."_s});
    // The side panel at its narrowest.
    renderOnBackground(view, QSize(200, 400));
    const auto *title = view.findChild<QLabel *>(u"title"_s);
    ASSERT_TRUE(title);
    // A centred label that refused to wrap would stick out on both sides, giving a negative left
    // edge.
    EXPECT_GE(title->geometry().left(), 0);
    EXPECT_LE(title->geometry().right(), view.width());
    EXPECT_GT(title->height(), title->fontMetrics().height()) << "on more lines, not cut at both ends";
    EXPECT_GE(title->height(), title->heightForWidth(title->width())) << "every line shows";
}

TEST_F(SharedViewsTest, AShortMessageStaysOnOneLine)
{
    EmptyStateView view(
        {.icon = u"doc.text"_s, .title = u"No file selected"_s, .message = u"Pick a file in the explorer."_s});
    renderOnBackground(view, QSize(380, 300));
    const auto *message = view.findChild<QLabel *>(u"message"_s);
    ASSERT_TRUE(message);
    EXPECT_LT(message->height(), 2 * message->fontMetrics().height());
}

TEST_F(SharedViewsTest, AnEmptyStateInASmallAreaStillAsksFor180PointsAndItsPadding)
{
    // With neither title nor message, the minimum can't come from the texts: 180 + 2 * 24 = 228
    // has to hold by itself.
    EmptyStateView bare({.icon = u"xmark"_s, .title = QString(), .message = QString()});
    EXPECT_GE(bare.minimumSizeHint().height(), 180 + 2 * 24);

    EmptyStateView full(
        {.icon = u"folder"_s, .title = u"Title"_s, .message = u"Message"_s, .actionTitle = u"Act"_s, .action = [] {}});
    EXPECT_GE(full.minimumSizeHint().height(), 180 + 2 * 24);
}
