#include "EnvironmentStoreTestSupport.h"

#include "environment/EnvironmentAllowCard.h"
#include "environment/EnvironmentTarget.h"
#include "environment/EnvironmentView.h"
#include "environment/PlanRowView.h"
#include "environment/ToolRowView.h"
#include "support/AccessibleTree.h"
#include "support/ViewTestSupport.h"
#include "widgets/ElidedLabel.h"
#include "widgets/OutlinedCard.h"
#include "widgets/QELTheme.h"
#include "widgets/SectionLabel.h"
#include "widgets/StatusDot.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using standin::ScriptedReply;

namespace {

// The card's fill and outline are the accent colour at different opacities, so expected colours
// are derived from the theme instead of being written out.
QColor accentAt(float opacity)
{
    QColor color = QELTheme::accent();
    color.setAlphaF(opacity);
    return color;
}

class EnvironmentViewTest : public EnvironmentStoreTest
{
protected:
    void SetUp() override
    {
        EnvironmentStoreTest::SetUp();
        QELTheme::apply(*qApp);
    }

    void TearDown() override
    {
        // The view holds a reference to the store, which the base TearDown destroys, so it has to
        // go before that.
        view.reset();
        EnvironmentStoreTest::TearDown();
    }

    // Makes the view without showing it. That sends no status read, so tests that need no real
    // layout can look at its children without a request in the way.
    EnvironmentView &makeView()
    {
        view = std::make_unique<EnvironmentView>(*store);
        view->resize(360, 900);
        return *view;
    }

    // Shown, with its status read held so that it changes nothing.
    EnvironmentView &showView()
    {
        // Showing the view starts a status read. If the reply were let through, its empty object
        // would turn the store offline and change the texts under test.
        standIn().enqueue(kStatusGet, ScriptedReply::held(ScriptedReply::raw(200, R"({})")));
        makeView().show();
        EXPECT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
        return *view;
    }

    template <typename T>
    T &child(const QString &name) const
    {
        T *found = view->findChild<T *>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return *found;
    }

    // Asks whether the part would be visible if the view were, so it also works for a view that
    // was never shown.
    bool shown(const QString &name) const { return child<QWidget>(name).isVisibleTo(view.get()); }
    QPushButton &mainButton() const { return view->allowCard().mainButton(); }
    QPushButton &refreshButton() const { return view->allowCard().refreshButton(); }
    // Null if the empty card has no button, which is what a caller may want to prove.
    QPushButton *emptyStateButton() const { return child<QWidget>(u"emptyCard"_s).findChild<QPushButton *>(); }

    // Tools and plan items in the store, from a status reply.
    void fill(const char *reply)
    {
        // Goes through a real refresh, so the values pass the same parsing as in use. With a view
        // already made, it also exercises the view's updates.
        standIn().enqueue(kStatusGet, ScriptedReply::raw(200, reply));
        awaitTask(store->refresh());
    }

    // Replaces the store, since the permission is read when one is made. Call it before fill and
    // makeView: earlier values would be lost with the old store, and an earlier view would refer
    // to it.
    void allow()
    {
        QSettings().setValue(EnvironmentStore::defaultsKey(u"p1"_s), true);
        store = makeStore();
    }

    std::unique_ptr<EnvironmentView> view;
};

// The two tools and two plan items differ where the rows do: one tool is installed and one is not,
// and the second plan item has no reason.
const char *const kFilled = R"({"online":true,"hostName":"devbox",
    "tools":[{"id":"git","label":"Git","installed":true,"version":"2.39.2","detail":"Found on this computer"},
             {"id":"flutter","label":"Flutter SDK","installed":false}],
    "plan":{"items":[{"toolId":"flutter","label":"Flutter SDK","priority":"required","status":"installing",
                      "reason":"Builds the app","commands":["x"]},
                     {"toolId":"xcode","label":"Xcode","priority":"required","status":"pending"}]}})";

// A store that has read nothing has no status, plan or tools, so those parts and their captions
// must be hidden rather than shown blank.
TEST_F(EnvironmentViewTest, AnEmptyStoreShowsThePermissionCardAndTheEmptyStateOnly)
{
    makeView();
    EXPECT_TRUE(shown(u"allowCard"_s));
    EXPECT_FALSE(shown(u"status"_s));
    EXPECT_FALSE(shown(u"planCaption"_s));
    EXPECT_FALSE(shown(u"toolsCaption"_s));
    EXPECT_TRUE(shown(u"emptyCard"_s));
    EXPECT_EQ(emptyStateButton(), nullptr) << "the permission card's button is the one to allow";
    EXPECT_EQ(child<QLabel>(u"online"_s).text(), u"Offline"_s);
    EXPECT_FALSE(view->findChild<StatusDot *>()->isOnline());
    const QList<QLabel *> labels = child<QWidget>(u"emptyCard"_s).findChildren<QLabel *>();
    const bool hasTitle = std::any_of(labels.begin(), labels.end(),
                                      [](QLabel *label) { return label->text() == u"Tools not scanned"_s; });
    EXPECT_TRUE(hasTitle);
}

// Allowing local tools from the card: the header and the card that stands for the tools say what
// holds now, while the link is made and after it, not the request to allow.
TEST_F(EnvironmentViewTest, ItsWordsFollowThePermissionOnceLocalToolsAreAllowed)
{
    makeView();
    const auto subtitle = [this] { return child<QLabel>(u"subtitle"_s).text(); };
    // The card is made anew as the words change; the one shown is the last one made.
    const auto emptyCardSays = [this](const QString &title) {
        // Cards that were replaced may still be children of the view for a while, so a label
        // counts only if it would be visible.
        const QList<QLabel *> labels = child<QWidget>(u"emptyCard"_s).findChildren<QLabel *>();
        return std::any_of(labels.begin(), labels.end(), [&title, this](QLabel *label) {
            return label->isVisibleTo(view.get()) && label->text() == title;
        });
    };
    EXPECT_EQ(subtitle(), EnvironmentView::subtitle(false, store->target()));
    EXPECT_TRUE(emptyCardSays(u"Tools not scanned"_s));

    // The environment token never comes: allowing ends with the permission given and no tools.
    standIn().enqueue(kConnect, ScriptedReply::held(ScriptedReply::raw(200, R"({"nextToken":"qel_next_x"})")));
    QCoro::Task<bool> allow = store->allowLocalTools();
    // Holding the connect reply keeps the store in the middle of allowing, where the permission is
    // given but the link is not yet made.
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
    // Lets pending events run, so that the view's deferred work is done before its texts are read.
    QApplication::processEvents();
    EXPECT_EQ(subtitle(), u"Local tools allowed — Qel can install "_s + store->target().tools
                              + u" requirements on this computer"_s);
    EXPECT_TRUE(emptyCardSays(u"Scanning tools…"_s));
    EXPECT_FALSE(emptyCardSays(u"Tools not scanned"_s));

    standIn().releaseHeld();
    // The result tells whether the whole operation succeeded, not whether the permission was
    // given: it is false here, yet allowed() stays true.
    EXPECT_FALSE(awaitTask(std::move(allow)));
    QApplication::processEvents();
    EXPECT_TRUE(store->allowed());
    EXPECT_EQ(subtitle(), EnvironmentView::subtitle(true, store->target()));
    // Connecting is over and the tool list is still empty, so the card must leave the scanning
    // text and not go back to asking for permission.
    EXPECT_TRUE(emptyCardSays(u"No tools reported yet"_s));
    EXPECT_FALSE(emptyCardSays(u"Scanning tools…"_s));
}

struct WordsCase {
    std::string name;
    bool allowed;
    bool connecting;
    EnvironmentView::EmptyText text;
};

class EnvironmentWords : public ::testing::TestWithParam<WordsCase>
{
};

// Calls the static text functions directly with all four combinations of the two flags, so no
// store or widget is needed.
TEST_P(EnvironmentWords, SayWhatHoldsNow)
{
    const WordsCase &c = GetParam();
    EXPECT_EQ(EnvironmentView::emptyText(c.allowed, c.connecting), c.text);
    const QString subtitle = EnvironmentView::subtitle(c.allowed, EnvironmentTarget::nextJs());
    // Compares two truth values: the subtitle must open with the request if permission is lacking,
    // and must not once it is given. The ending is the same in both states and names the target's
    // tools.
    EXPECT_EQ(subtitle.startsWith(u"Allow local tools"_s), !c.allowed) << subtitle.toStdString();
    EXPECT_TRUE(subtitle.endsWith(u"install Next.js requirements on this computer"_s)) << subtitle.toStdString();
}

// Connecting changes the words only after permission is given. The first two cases expect the same
// text with connecting false and true.
INSTANTIATE_TEST_SUITE_P(
    States, EnvironmentWords,
    ::testing::Values(
        WordsCase{"not_allowed",
                  false,
                  false,
                  {u"Tools not scanned"_s,
                   u"Allow local tools to detect Node, Flutter, CocoaPods, and Xcode on this computer."_s}},
        WordsCase{"not_allowed_while_connecting",
                  false,
                  true,
                  {u"Tools not scanned"_s,
                   u"Allow local tools to detect Node, Flutter, CocoaPods, and Xcode on this computer."_s}},
        WordsCase{
            "allowed_and_linking",
            true,
            true,
            {u"Scanning tools…"_s, u"Qel is looking for Node, Flutter, CocoaPods, and Xcode on this computer."_s}},
        WordsCase{"allowed_with_no_report",
                  true,
                  false,
                  {u"No tools reported yet"_s,
                   u"Press Re-scan & install to detect Node, Flutter, CocoaPods, and Xcode on this computer."_s}}),
    CaseName());

TEST_F(EnvironmentViewTest, TheStatusThePlanAndTheToolsFollowInThatOrder14Apart)
{
    fill(kFilled);
    // Real positions are needed here, so the view is shown and its pending layout events are run
    // before anything is measured.
    showView();
    QApplication::processEvents();
    const QList<QWidget *> order{&child<QWidget>(u"allowCard"_s),    &child<QWidget>(u"status"_s),
                                 &child<QWidget>(u"planCaption"_s),  &child<QWidget>(u"planRows"_s),
                                 &child<QWidget>(u"toolsCaption"_s), &child<QWidget>(u"toolRows"_s)};
    for (qsizetype i = 1; i < order.size(); ++i) {
        ASSERT_TRUE(order.at(i)->isVisible()) << i;
        const QWidget *above = order.at(i - 1);
        // Positions are mapped to the view because the parts need not share a parent. With a part
        // at 100 that is 40 high and the next at 154, the gap is 154 - 100 - 40 = 14.
        const int gap =
            order.at(i)->mapTo(view.get(), QPoint()).y() - above->mapTo(view.get(), QPoint()).y() - above->height();
        EXPECT_EQ(gap, 14) << i;
    }
    EXPECT_FALSE(shown(u"emptyCard"_s));
    EXPECT_EQ(child<QLabel>(u"status"_s).text(), u"Online · devbox"_s);
    EXPECT_EQ(child<QWidget>(u"planRows"_s).findChildren<PlanRowView *>().size(), 2);
    const QList<ToolRowView *> tools = child<QWidget>(u"toolRows"_s).findChildren<ToolRowView *>();
    ASSERT_EQ(tools.size(), 2);
    // The accessible name joins the label with the state in words, so the difference is not left
    // to an icon or colour.
    EXPECT_EQ(tools.first()->accessibleName(), u"Git, Ready"_s);
    EXPECT_EQ(tools.last()->accessibleName(), u"Flutter SDK, Missing"_s);
    const QList<PlanRowView *> plan = child<QWidget>(u"planRows"_s).findChildren<PlanRowView *>();
    // Both rows lie in the same container, so their own y values can be compared without mapping.
    const int rowGap = plan.last()->y() - plan.first()->y() - plan.first()->height();
    EXPECT_EQ(rowGap, 14);
    EXPECT_EQ(child<QLabel>(u"online"_s).text(), u"Online"_s);
}

TEST_F(EnvironmentViewTest, APlanRowShowsItsPriorityInCapitalsAndItsStateAsReceived)
{
    fill(kFilled);
    makeView();
    const QList<PlanRowView *> rows = child<QWidget>(u"planRows"_s).findChildren<PlanRowView *>();
    ASSERT_EQ(rows.size(), 2);
    // The service sent "required". The capitals are made for display, while the state next to it
    // keeps its spelling.
    EXPECT_EQ(rows.first()->findChild<QLabel *>(u"priority"_s)->text(), u"REQUIRED"_s);
    EXPECT_EQ(rows.first()->findChild<QLabel *>(u"reason"_s)->text(), u"Builds the app"_s);
    EXPECT_EQ(rows.first()->findChild<ElidedLabel *>(u"status"_s)->text(), u"installing"_s);
    // The label is not created at all without a reason; an empty one could still take up a line in
    // the layout.
    EXPECT_EQ(rows.last()->findChild<QLabel *>(u"reason"_s), nullptr) << "no reason, no line";
}

TEST_F(EnvironmentViewTest, APlanRowShowsItsWholeNameWhereThereIsRoom)
{
    fill(kFilled);
    showView();
    const QList<PlanRowView *> rows = child<QWidget>(u"planRows"_s).findChildren<PlanRowView *>();
    ASSERT_FALSE(rows.isEmpty());
    // A label is whole when the text it draws equals its full text. This is polled, since the
    // width a label gets is settled by layout after the view is shown.
    const auto whole = [&rows] {
        return std::ranges::all_of(rows, [](const PlanRowView *row) {
            const auto *label = row->findChild<ElidedLabel *>(u"label"_s);
            return label->isVisible() && label->shownText() == label->text();
        });
    };
    EXPECT_TRUE(waitUntil(whole)) << rows.first()->findChild<ElidedLabel *>(u"label"_s)->shownText().toStdString();
}

struct IconCase {
    std::string name;
    QString status;
    QString icon;
    QColor color;
};

class PlanIcons : public ::testing::TestWithParam<IconCase>
{
};

// Icon and colour are static functions of the state text, so an unknown text can be tested without
// building a row.
TEST_P(PlanIcons, FollowTheStateExactly)
{
    EXPECT_EQ(PlanRowView::planIcon(GetParam().status), GetParam().icon);
    EXPECT_EQ(PlanRowView::planColor(GetParam().status), GetParam().color);
}

// The match is exact: "Installed" with a capital and " failed" with a leading space both fall to
// the neutral circle, as do an empty text and "pending". Installing, queued and approved share one
// icon and colour, as work under way.
INSTANTIATE_TEST_SUITE_P(
    States, PlanIcons,
    ::testing::Values(IconCase{"Installed", u"installed"_s, u"checkmark.circle.fill"_s, QELTheme::success()},
                      IconCase{"Installing", u"installing"_s, u"arrow.triangle.2.circlepath"_s, QELTheme::accent()},
                      IconCase{"Queued", u"queued"_s, u"arrow.triangle.2.circlepath"_s, QELTheme::accent()},
                      IconCase{"Approved", u"approved"_s, u"arrow.triangle.2.circlepath"_s, QELTheme::accent()},
                      IconCase{"Failed", u"failed"_s, u"xmark.circle.fill"_s, QELTheme::danger()},
                      IconCase{"OtherCase", u"Installed"_s, u"circle"_s, QELTheme::muted()},
                      IconCase{"Padded", u" failed"_s, u"circle"_s, QELTheme::muted()},
                      IconCase{"Empty", QString(), u"circle"_s, QELTheme::muted()},
                      IconCase{"Pending", u"pending"_s, u"circle"_s, QELTheme::muted()}),
    CaseName());

// The separator belongs between two texts, so with one of them empty it is left out too: "1.2"
// alone gives "1.2" and not "1.2 · ".
TEST(ToolRowDetail, JoinsVersionAndDetailLeavingOutEmptyOnes)
{
    EXPECT_EQ(ToolRowView::detailLine({u"a"_s, u"A"_s, true, u"1.2"_s, u"Found"_s}), u"1.2 · Found"_s);
    EXPECT_EQ(ToolRowView::detailLine({u"a"_s, u"A"_s, true, QString(), u"Found"_s}), u"Found"_s);
    EXPECT_EQ(ToolRowView::detailLine({u"a"_s, u"A"_s, true, u"1.2"_s, QString()}), u"1.2"_s);
    EXPECT_EQ(ToolRowView::detailLine({u"a"_s, u"A"_s, true, QString(), QString()}), QString());
}

enum class Activity { Idle, Connecting, Installing, Both };

struct CardCase {
    std::string name;
    bool allowed;
    Activity activity;
    QString title;
    QString button;
    bool buttonEnabled;
    bool refreshShown;
    // Compared only where refreshShown is true; for a hidden button the value in the table has no
    // effect.
    bool refreshEnabled;
};

class EnvironmentCard : public EnvironmentViewTest, public ::testing::WithParamInterface<CardCase>
{
protected:
    // Brings the store into the activity with held requests; the held replies are dropped at the end.
    void enter(Activity activity)
    {
        // Acts on the current store, so allow() must come before enter(). An hour between install
        // cycles keeps the installation from moving on during the checks.
        setPauses({.connectWait = 5ms, .allowHeartbeat = 5ms, .installCycle = 1h, .keepAlive = 1h});
        if (activity == Activity::Installing || activity == Activity::Both) {
            // Installing needs a connected store, and this wait for a complete connect is why the
            // installing part comes before the held connect in the Both case.
            connectOnce();
            // An override, unlike a queued reply, answers all later status reads as well, so the
            // required item with its command stays in the plan.
            standIn().setOverride(kStatusGet, ScriptedReply::raw(200, R"({"online":true,"plan":{"items":[
                {"toolId":"flutter","priority":"required","commands":["x"]}]}})"));
            awaitTask(store->refresh());
            // The held approval keeps the installation under way until the test ends.
            standIn().enqueue(kApprove, ScriptedReply::held(ScriptedReply::raw(200, R"({})")));
            store->approveAndInstallMissing();
            ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
        }
        if (activity == Activity::Connecting || activity == Activity::Both) {
            standIn().enqueue(kConnect, ScriptedReply::held(ScriptedReply::raw(200, R"({})")));
            store->connect(true);
            // In the Both case the approval is already held, so the connect makes it two; alone it
            // is the first.
            ASSERT_TRUE(
                waitUntil([this, activity] { return standIn().heldCount() == (activity == Activity::Both ? 2 : 1); }));
        }
    }
};

TEST_P(EnvironmentCard, FollowsThePermissionAndTheActivity)
{
    const CardCase &c = GetParam();
    // The store has to be replaced before the view takes its reference to it.
    if (c.allowed)
        allow();
    makeView();
    enter(c.activity);
    // A failed ASSERT inside enter() returns from enter() alone. Without this check the test would
    // go on and judge the card in the wrong state.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(child<QLabel>(u"title"_s).text(), c.title);
    EXPECT_EQ(child<QLabel>(u"text"_s).text().startsWith(c.allowed ? u"This computer’s tools"_s : u"Allow Qel"_s),
              true);
    EXPECT_EQ(mainButton().text(), c.button);
    EXPECT_EQ(mainButton().isEnabled(), c.buttonEnabled);
    EXPECT_EQ(refreshButton().isVisibleTo(view.get()), c.refreshShown);
    if (c.refreshShown) {
        // Enabled is a separate question from shown: while connecting, the button stays in place
        // but cannot be pressed.
        EXPECT_EQ(refreshButton().isEnabled(), c.refreshEnabled);
    }
    const auto &card = child<OutlinedCard>(u"allowCard"_s);
    // The card stands out more while it still asks: its fill is 0.12 accent before permission and
    // 0.06 after, and its outline changes from accent to the plain border colour.
    EXPECT_EQ(card.fill(), accentAt(c.allowed ? 0.06f : 0.12f));
    EXPECT_EQ(card.outline(), c.allowed ? QELTheme::border() : accentAt(0.45f));
    // Requests may still be held at this point, so the store is closed while the view it informs
    // is still alive.
    store->close();
}

// Either activity disables the main button, but only connecting disables refresh: with an
// installation alone it stays enabled. The doubled ampersand in the button text is Qt's way to
// show one, since a single one would mark a shortcut key.
INSTANTIATE_TEST_SUITE_P(States, EnvironmentCard,
                         ::testing::Values(CardCase{"NotAllowedIdle", false, Activity::Idle, u"Permission required"_s,
                                                    u"Allow local tools"_s, true, false, false},
                                           CardCase{"NotAllowedConnecting", false, Activity::Connecting,
                                                    u"Permission required"_s, u"Working…"_s, false, false, false},
                                           CardCase{"NotAllowedInstalling", false, Activity::Installing,
                                                    u"Permission required"_s, u"Working…"_s, false, false, false},
                                           CardCase{"AllowedIdle", true, Activity::Idle, u"Local tools allowed"_s,
                                                    u"Re-scan && install"_s, true, true, true},
                                           CardCase{"AllowedConnecting", true, Activity::Connecting,
                                                    u"Local tools allowed"_s, u"Working…"_s, false, true, false},
                                           CardCase{"AllowedConnectingAndInstalling", true, Activity::Both,
                                                    u"Local tools allowed"_s, u"Working…"_s, false, true, false},
                                           CardCase{"AllowedInstallingOnly", true, Activity::Installing,
                                                    u"Local tools allowed"_s, u"Working…"_s, false, true, true}),
                         CaseName());

TEST_F(EnvironmentViewTest, EveryControlHasAName)
{
    // First of the three, because it replaces the store that fill then gives its tools and plan.
    allow();
    fill(kFilled);
    showView();
    EXPECT_EQ(unnamedControls(*view), QStringList());
    store->close();
}

TEST_F(EnvironmentViewTest, TheButtonsStartTheStoresOperations)
{
    allow();
    makeView();
    refreshButton().click();
    ASSERT_TRUE(waitUntil([this] { return count(kStatusGet) == 1; }));
    // The view passes the store's target along, which a bare refresh() would leave out of the
    // query.
    EXPECT_EQ(requestsOf(kStatusGet).first().query.queryItemValue(u"target"_s), u"flutter-ios"_s);
    // Queued before the click, so that the connect is caught by the held reply and the button can
    // be seen in its working state.
    standIn().enqueue(kConnect, ScriptedReply::held(ScriptedReply::raw(200, R"({})")));
    mainButton().click();
    // No wait is needed: the flag and the button text change within the click itself, which also
    // rules out a second press.
    EXPECT_TRUE(store->connecting());
    EXPECT_EQ(mainButton().text(), u"Working…"_s);
    store->close();
}

// A screen reader lists one control per action: allowing is offered once, by the permission card,
// whether the panel lists tools or not, and no two controls share a name.
struct OneControlCase {
    const char *name;
    bool allowed;
    const char *reply; // a status reply, or none for an empty list
    QString allowTitle;
};

class EnvironmentControls : public EnvironmentViewTest, public ::testing::WithParamInterface<OneControlCase>
{
};

// Walks the accessibility tree rather than the widgets, since that is what a screen reader reads
// out.
TEST_P(EnvironmentControls, OneControlPerActionAndName)
{
    const OneControlCase &c = GetParam();
    if (c.allowed)
        allow();
    if (c.reply)
        fill(c.reply);
    showView();

    QStringList names;
    forEachAccessible(*view, [&names](QAccessibleInterface &node) {
        if (node.role() == QAccessible::PushButton)
            names.append(node.text(QAccessible::Name));
    });
    const std::string shown = names.join(u", "_s).toStdString();
    EXPECT_EQ(names.count(c.allowTitle), 1) << shown;
    EXPECT_EQ(names.count(u"Allow local tools"_s), c.allowed ? 0 : 1) << shown;
    // A set drops repeats, so equal sizes mean that no name occurs twice: three buttons with two
    // alike would give 2 against 3.
    EXPECT_EQ(QSet<QString>(names.cbegin(), names.cend()).size(), names.size()) << shown;
    store->close();
}

// The names have a single ampersand where the button's own text has two, because the accessible
// name leaves out Qt's shortcut marking.
INSTANTIATE_TEST_SUITE_P(Panel, EnvironmentControls,
                         ::testing::Values(OneControlCase{"NotAllowedNoTools", false, nullptr, u"Allow local tools"_s},
                                           OneControlCase{"AllowedNoTools", true, nullptr, u"Re-scan & install"_s},
                                           OneControlCase{"AllowedWithTools", true, kFilled, u"Re-scan & install"_s}),
                         CaseName());

TEST_F(EnvironmentViewTest, EachShowingAsksAgainAndHidingDropsTheQuestion)
{
    showView();
    EXPECT_EQ(count(kStatusGet), 1);
    EXPECT_EQ(requestsOf(kStatusGet).first().query.queryItemValue(u"target"_s), u"flutter-ios"_s);
    view->hide();
    // The reply is released after hiding, so an applied reply would leave a status behind; an
    // empty status shows that the question was dropped.
    standIn().releaseHeld();
    QApplication::processEvents();
    EXPECT_TRUE(store->status().isEmpty()) << "the dropped reply changed nothing";
    view->show();
    // Waits for the count and the status together, since a request being sent does not yet mean
    // that its reply was applied.
    EXPECT_TRUE(waitUntil([this] { return count(kStatusGet) == 2 && !store->status().isEmpty(); }));
}

TEST_F(EnvironmentViewTest, GoingOfflineChangesOnlyTheHeader)
{
    fill(kFilled);
    makeView();
    EXPECT_EQ(child<QLabel>(u"online"_s).text(), u"Online"_s);
    const QString status = store->status();
    // The reply names neither tools nor plan, so the store keeps both and the rows must still be
    // there when the header turns to offline.
    standIn().enqueue(kStatusGet, ScriptedReply::raw(200, R"({"online":false})"));
    awaitTask(store->refresh());
    EXPECT_EQ(child<QLabel>(u"online"_s).text(), u"Offline"_s);
    EXPECT_FALSE(view->findChild<StatusDot *>()->isOnline());
    EXPECT_EQ(child<QWidget>(u"toolRows"_s).findChildren<ToolRowView *>().size(), 2);
    EXPECT_EQ(child<QWidget>(u"planRows"_s).findChildren<PlanRowView *>().size(), 2);
}

TEST_F(EnvironmentViewTest, MarkupFromTheServiceIsShownAsText)
{
    // Puts markup into the texts the service controls: host name, tool label and detail, plan
    // label, reason and state.
    fill(R"({"online":true,"hostName":"<b>host</b>",
        "tools":[{"id":"x","label":"<img src='/etc/passwd'>","detail":"<a href='x'>link</a>"}],
        "plan":{"items":[{"toolId":"y","label":"<i>y</i>","reason":"<script>r</script>","status":"<u>s</u>"}]}})");
    makeView();
    const QLabel &status = child<QLabel>(u"status"_s);
    EXPECT_EQ(status.textFormat(), Qt::PlainText);
    EXPECT_EQ(status.text(), u"Online · <b>host</b>"_s);
    const auto *tool = child<QWidget>(u"toolRows"_s).findChild<ToolRowView *>();
    EXPECT_EQ(tool->findChild<ElidedLabel *>(u"label"_s)->text(), u"<img src='/etc/passwd'>"_s);
    const auto *plan = child<QWidget>(u"planRows"_s).findChild<PlanRowView *>();
    EXPECT_EQ(plan->findChild<QLabel *>(u"reason"_s)->textFormat(), Qt::PlainText);
    // By default a QLabel guesses the format from its content, so a label left on that setting
    // would render markup. The loop catches labels that the checks above do not name, and skips
    // empty ones, which have nothing to show.
    for (const QLabel *label : view->findChildren<QLabel *>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
}

TEST_F(EnvironmentViewTest, ALongNameDoesNotWidenThePanel)
{
    // 400 wide letters without a space give no place to wrap, far more than fits the 360 pixels of
    // the view.
    const QString longName = QString(400, u'W');
    // The temporary byte array behind constData() lives until the end of this statement, and fill
    // has finished by then. The tool has no label, so its id is shown instead.
    fill(QJsonDocument(
             QJsonObject{{u"online"_s, true},
                         {u"hostName"_s, longName},
                         {u"tools"_s, QJsonArray{QJsonObject{{u"id"_s, longName}}}},
                         {u"plan"_s, QJsonObject{{u"items"_s, QJsonArray{QJsonObject{{u"toolId"_s, longName},
                                                                                     {u"reason"_s, longName}}}}}}})
             .toJson()
             .constData());
    showView();
    QApplication::processEvents();
    // Content wider than the view would be cut off or need sideways scrolling, so long names have
    // to be shortened or broken within the width given.
    EXPECT_LE(child<QWidget>(u"content"_s).width(), view->width());
}

} // namespace
