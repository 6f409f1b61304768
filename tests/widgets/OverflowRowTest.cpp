/*
 * Checks how a row of controls shares a limited width: which controls stay in the row, which move
 * into the More menu, and how they read and act there. The fixture puts five buttons into a host
 * window; a test typically sets a width with setRowWidth() and compares what inRow() and
 * menuEntries() then report. Widths are taken from the widgets' own size hints, not from fixed
 * pixels, so the checks hold for whatever font is in use.
 */
#include "widgets/OverflowRow.h"
#include "widgets/Divider.h"

#include "support/ViewTestSupport.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// A row of five buttons: Run stays, the others give way from the end; a divider before Refresh.
class OverflowRowTest : public ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        host.resize(800, 40);
        row = new OverflowRow(8, u"More actions"_s, &host);
        for (const QString &name : {u"Run"_s, u"Deploy"_s, u"History"_s, u"Refresh"_s, u"Save"_s}) {
            auto *button = new QPushButton(name);
            button->setToolTip(name + u" help"_s);
            if (name == "Refresh"_L1)
                row->addDivider(Divider::vertical(nullptr));
            row->addControl(button,
                            name == "Run"_L1 ? OverflowRow::Placement::Fixed : OverflowRow::Placement::Overflows);
            buttons.insert(name, button);
        }
        host.show();
    }

    // Delivers the waiting layout requests of all widgets at once, so that a check right after the
    // call sees the finished arrangement without running the event loop.
    void setRowWidth(int width)
    {
        row->setGeometry(0, 0, width, 30);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    // Asks for visibility relative to the host, so the answer depends on what the row hides and
    // not on whether the window is on screen. The names come in child order, which the expected
    // lists rely on.
    QStringList inRow() const
    {
        QStringList names;
        for (const QPushButton *button : row->findChildren<QPushButton *>()) {
            if (button->isVisibleTo(&host))
                names.append(button->text());
        }
        return names;
    }

    // Emits aboutToShow by hand in place of opening the menu, so the entries are read as they
    // stand after that signal; a separator is listed as a dash.
    QStringList menuEntries() const
    {
        Q_EMIT row->moreMenu().aboutToShow();
        QStringList entries;
        for (const QAction *action : row->moreMenu().actions())
            entries.append(action->isSeparator() ? u"—"_s : action->text());
        return entries;
    }

    // Counts a gap of 8, the number given to the row's constructor, after each control, the last
    // one included: that one lies before the More button.
    int widthOf(const QStringList &names) const
    {
        int width = 0;
        for (const QString &name : names)
            width += buttons.value(name)->sizeHint().width() + 8;
        return width;
    }

    QWidget host;
    // Owned by the host, which deletes it.
    OverflowRow *row = nullptr;
    QHash<QString, QPushButton *> buttons;
};

TEST_F(OverflowRowTest, WithRoomForAllEveryControlShowsAndThereIsNoMore)
{
    setRowWidth(row->sizeHint().width());
    EXPECT_EQ(inRow(), (QStringList{u"Run"_s, u"Deploy"_s, u"History"_s, u"Refresh"_s, u"Save"_s}));
    EXPECT_FALSE(row->moreButton().isVisibleTo(&host));
    EXPECT_TRUE(row->overflowed().isEmpty());
}

TEST_F(OverflowRowTest, ControlsThatDoNotFitMoveFromTheEndIntoTheMoreMenuAndComeBack)
{
    const int more = row->moreButton().sizeHint().width();
    // Exactly enough for three buttons, the two gaps between them, the gap before More, and More
    // itself; Refresh and Save are left over.
    setRowWidth(widthOf({u"Run"_s, u"Deploy"_s, u"History"_s}) + more);
    EXPECT_EQ(inRow(), (QStringList{u"Run"_s, u"Deploy"_s, u"History"_s}));
    EXPECT_TRUE(row->moreButton().isVisibleTo(&host));
    EXPECT_EQ(menuEntries(), (QStringList{u"Refresh"_s, u"Save"_s})) << "no separator before the first entry";

    setRowWidth(row->minimumSizeHint().width());
    EXPECT_EQ(inRow(), QStringList{u"Run"_s}) << "the fixed control stays";
    EXPECT_EQ(menuEntries(), (QStringList{u"Deploy"_s, u"History"_s, u"—"_s, u"Refresh"_s, u"Save"_s}));

    setRowWidth(row->sizeHint().width());
    EXPECT_EQ(inRow().size(), 5);
    EXPECT_FALSE(row->moreButton().isVisibleTo(&host));
}

TEST_F(OverflowRowTest, NoControlInTheRowIsEverNarrowerThanItsText)
{
    // Steps of 3 pixels take the row through the widths between its two hints, and the extra 20 go
    // past the point where everything fits.
    for (int width = row->minimumSizeHint().width(); width <= row->sizeHint().width() + 20; width += 3) {
        setRowWidth(width);
        for (const QPushButton *button : std::as_const(buttons)) {
            if (button->isVisibleTo(&host)) {
                EXPECT_GE(button->width(), button->sizeHint().width())
                    << button->text().toStdString() << " at " << width;
            }
        }
        EXPECT_LE(row->moreButton().geometry().right(), width) << width;
    }
}

// An entry reads as its button does, an entry that is off with its reason in its text: an
// assistive tool reads a menu entry's text and nothing else.
TEST_F(OverflowRowTest, AnEntryIsTheControlWithItsStateAndReasonAndPressesIt)
{
    buttons.value(u"Save"_s)->setEnabled(false);
    buttons.value(u"Save"_s)->setToolTip(u"No unsaved changes"_s);
    setRowWidth(row->minimumSizeHint().width());
    // Called for its signal alone; the list it returns is not needed.
    menuEntries();
    const QList<QAction *> actions = row->moreMenu().actions();
    QAction *save = actions.last();
    EXPECT_EQ(save->text(), u"Save — No unsaved changes"_s) << "an entry that is off reads why";
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(save->toolTip(), u"No unsaved changes"_s);
    EXPECT_TRUE(row->moreMenu().toolTipsVisible());

    QSignalSpy clicked(buttons.value(u"Deploy"_s), &QPushButton::clicked);
    actions.first()->trigger();
    // wait() counts only signals that arrive after it has begun, so the press has to come from the
    // event loop, once trigger() has returned.
    EXPECT_TRUE(clicked.wait(1000)) << "the menu's Deploy presses the button";
}

TEST_F(OverflowRowTest, AnUnwantedControlIsNeitherInTheRowNorInTheMenu)
{
    row->setWanted(buttons.value(u"Refresh"_s), false);
    setRowWidth(row->minimumSizeHint().width());
    // Had the divider stayed, a dash would stand between History and Save.
    EXPECT_EQ(menuEntries(), (QStringList{u"Deploy"_s, u"History"_s, u"Save"_s})) << "its divider goes with it";
    EXPECT_FALSE(row->isWanted(buttons.value(u"Refresh"_s)));

    row->setWanted(buttons.value(u"Refresh"_s), true);
    setRowWidth(row->sizeHint().width());
    EXPECT_TRUE(buttons.value(u"Refresh"_s)->isVisibleTo(&host));
}

TEST_F(OverflowRowTest, AControlWhoseTextGrowsIsFittedAgain)
{
    setRowWidth(row->sizeHint().width());
    buttons.value(u"History"_s)->setText(u"History of every snapshot"_s);
    // No new width is set here: the layout request that the longer text causes must be enough to
    // send Save, the last control, to the menu.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_FALSE(buttons.value(u"Save"_s)->isVisibleTo(&host));
    EXPECT_TRUE(row->overflowed().contains(buttons.value(u"Save"_s)));
}

TEST_F(OverflowRowTest, ALabelBecomesAnEntryThatOnlyReads)
{
    QLabel *label = new QLabel(u"~/apps/demo"_s);
    row->addControl(label);
    setRowWidth(row->minimumSizeHint().width());
    menuEntries();
    const QAction *entry = row->moreMenu().actions().last();
    EXPECT_EQ(entry->text(), u"~/apps/demo"_s);
    EXPECT_FALSE(entry->isEnabled());
}

TEST_F(OverflowRowTest, TabReachesMoreAfterTheControls)
{
    // Follows the focus chain past widgets that Tab does not stop at. It looks at the focus policy
    // only, so a hidden control counts as a stop too. The chain is a ring, so the search ends as
    // long as one widget in it accepts Tab.
    const auto nextStop = [](QWidget *from) {
        QWidget *next = from->nextInFocusChain();
        while (!(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        return next;
    };
    QStringList stops;
    QWidget *stop = buttons.value(u"Run"_s);
    for (int step = 0; step < 5; ++step) {
        stop = nextStop(stop);
        stops.append(stop->accessibleName().isEmpty() ? qobject_cast<QPushButton *>(stop)->text()
                                                      : stop->accessibleName());
    }
    EXPECT_EQ(stops, (QStringList{u"Deploy"_s, u"History"_s, u"Refresh"_s, u"Save"_s, u"More actions"_s}));
}

} // namespace
