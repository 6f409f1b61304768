/*
 * Checks the bottom pane through its widgets: a test selects a tab or changes a store, then reads
 * back which controls show, what they are called and what a click did to the clipboard, the
 * layout, the stores or the requests sent. One fixture builds a pane on the shared live run and
 * reads its tab bar as a list of names; a second one has a live run of its own, so the chip can be
 * tested with a fake process. Layout work is done on posted events, so tests that resize wait for
 * a condition or deliver the layout requests themselves before they read any geometry.
 */
#include "WindowTestSupport.h"

#include "run/LiveRunFixture.h"

#include "support/TestCases.h"
#include "widgets/ElidedLabel.h"
#include "widgets/OverflowRow.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/editor/SelectAllLogs.h"
#include "workspace/editor/SelectableLogView.h"
#include "workspace/editor/TerminalStore.h"
#include "workspace/panels/LiveRunChip.h"
#include "workspace/panels/OutputPanel.h"
#include "workspace/panels/TerminalPanel.h"
#include "workspace/run/LiveRunSession.h"
#include "workspace/window/BottomPane.h"
#include "workspace/window/PaneBounds.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const standin::RouteKey kCompile{"POST", u"/api/ai/compile"_s};

// Gives each test one shown pane. At 1100 pixels every tab, tool and window control fits in the
// bar, which the tests that compare whole bars rely on.
class BottomPaneTest : public WindowTest
{
protected:
    void SetUp() override
    {
        // The base goes first, since the pane is built on `workspace`.
        WindowTest::SetUp();
        pane = std::make_unique<BottomPane>(*workspace, LiveRunSession::shared());
        pane->resize(1100, 260);
        pane->show();
        // Laid out as the window shows it, once the look is applied.
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    void TearDown() override
    {
        // The pane was built on the workspace, so it is destroyed while the workspace is still
        // there; the base takes the rest down afterwards.
        pane.reset();
        WindowTest::TearDown();
    }

    BuildSessionStore &session() const { return workspace->buildSessionStore(); }
    TerminalStore &terminal() const { return workspace->terminal(); }

    // The visible tab-bar controls, left to right, by accessible name (labels by their text).
    QStringList barControls() const
    {
        QWidget *bar = pane->findChild<QWidget *>(u"bottomTabBar"_s);
        QList<QWidget *> shown;
        for (QWidget *widget : bar->findChildren<QWidget *>()) {
            // Containers inside the bar are widgets too and would add entries without a name, so
            // just buttons and labels are kept.
            const bool control = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLabel *>(widget);
            // Asks whether the widget would show if the pane did: a child of a hidden container is
            // left out, and the state of the window itself plays no part.
            if (control && widget->isVisibleTo(pane.get()))
                shown.append(widget);
        }
        // `findChildren` follows the object tree, not the screen, and the controls may sit in
        // different containers, so their x positions are compared in the bar's own coordinates.
        std::sort(shown.begin(), shown.end(),
                  [bar](QWidget *a, QWidget *b) { return a->mapTo(bar, QPoint()).x() < b->mapTo(bar, QPoint()).x(); });
        QStringList names;
        for (QWidget *widget : shown) {
            const auto *label = qobject_cast<QLabel *>(widget);
            // The brackets keep a label from passing for a button of the same name: the terminal's
            // folder reads "[~]".
            names.append(label ? u"["_s + label->text() + u"]"_s : widget->accessibleName());
        }
        return names;
    }

    // Returns the first shown push button with that accessible name, or null. Names such as Copy
    // All occur on several tabs, so hidden buttons are passed over. The tests use the result
    // without a null check, so the tab that has the tool must be selected first.
    QPushButton *button(const QString &name) const
    {
        for (QPushButton *candidate : pane->findChildren<QPushButton *>()) {
            if (candidate->accessibleName() == name && candidate->isVisibleTo(pane.get()))
                return candidate;
        }
        return nullptr;
    }
    // Goes by object name instead of accessible name and, unlike `button`, also finds a control
    // that is hidden.
    QToolButton *control(const QString &objectName) const { return pane->findChild<QToolButton *>(objectName); }

    std::unique_ptr<BottomPane> pane;
};

// These lists are in bar order, the order `barControls` returns, so a test can join them and
// compare the bar as a whole.
const QStringList kTabs{u"Terminal"_s, u"Output"_s, u"Issues"_s, u"Devices"_s, u"Build"_s};
const QStringList kWindowControls{u"Maximize panel"_s, u"Hide panel"_s};
const QStringList kBuildTools{u"Copy All"_s, u"Select All"_s, u"Copy errors"_s, u"Send to chat"_s, u"Fix with AI"_s};

// `tools` is what stands between the tabs and the window controls, as `barControls` writes it.
struct TabCase {
    std::string name;
    BottomTab tab;
    QStringList tools;
};

class BottomPaneTabTest : public BottomPaneTest, public ::testing::WithParamInterface<TabCase>
{
};

TEST_P(BottomPaneTabTest, ShowsTheToolsOfTheSelectedTabBetweenTheTabsAndTheWindowControls)
{
    // A tab button's object name is "tab" and the tab's raw value, so Output is found as
    // "tabOutput".
    control(u"tab"_s + rawValue(GetParam().tab))->click();
    EXPECT_EQ(layout().bottomTab(), GetParam().tab);
    // Comparing the whole bar also shows that no tool of another tab was left standing.
    EXPECT_EQ(barControls(), kTabs + GetParam().tools + kWindowControls);
    EXPECT_TRUE(control(u"tab"_s + rawValue(GetParam().tab))->isChecked());
    EXPECT_TRUE(pane->tabContent(GetParam().tab)->isVisible());
}

// The terminal's list opens with its folder label, at the ~ it starts on; Devices has no tools, so
// there the window controls follow the tabs directly.
INSTANTIATE_TEST_SUITE_P(
    Tabs, BottomPaneTabTest,
    ::testing::Values(TabCase{"terminal",
                              BottomTab::Terminal,
                              {u"[~]"_s, u"Copy All"_s, u"Select All"_s, u"Clear"_s, u"Bridge log"_s}},
                      TabCase{"output", BottomTab::Output, kBuildTools},
                      TabCase{"issues", BottomTab::Issues, kBuildTools}, TabCase{"devices", BottomTab::Devices, {}},
                      TabCase{"build", BottomTab::Build, kBuildTools}),
    CaseName());

// The tools' More menu as it opens now, by entry text.
// The tools the More menu holds, by name: an entry that is off reads "<name> — <why>".
QStringList moreEntries(const QWidget &pane)
{
    auto *tools = pane.findChild<OverflowRow *>(u"tools"_s);
    // Without a shown More button no tool has been moved out of the bar, hence the empty list.
    if (!tools || !tools->moreButton().isVisibleTo(&pane))
        return {};
    // The menu is not opened here. Emitting the signal that precedes its opening lets whatever
    // updates the entries run before they are read.
    Q_EMIT tools->moreMenu().aboutToShow();
    QStringList entries;
    for (const QAction *entry : tools->moreMenu().actions()) {
        // An enabled entry is taken whole. A disabled one is cut at the first dash: "Copy errors —
        // nothing to copy" would count as "Copy errors".
        if (!entry->isSeparator())
            entries.append(entry->isEnabled() ? entry->text() : entry->text().section(u" — "_s, 0, 0));
    }
    return entries;
}

TEST_F(BottomPaneTest, ToolsThatDoNotFitWaitInMoreAndComeBackWhenThereIsRoom)
{
    control(u"tabOutput"_s)->click();
    // As in the window, where the pane's column may be narrower than all its tools.
    pane->setMinimumSize(1, 1);
    pane->resize(420, 260);
    // Tools move to More in a later layout pass, so the test waits until the More button, known by
    // this name, stands in the bar.
    ASSERT_TRUE(waitUntil([this] { return barControls().contains(u"Bottom panel actions"_s); }));
    // First the tabs are cut off the front, then everything from the More button on; what remains
    // are the tools still in the bar.
    QStringList inBar = barControls().mid(kTabs.size());
    inBar = inBar.mid(0, inBar.indexOf(u"Bottom panel actions"_s));
    // Bar and menu joined must give the full list in its order, so tools leave from the right end
    // and none is lost or listed twice.
    EXPECT_EQ(inBar + moreEntries(*pane), kBuildTools) << "every tool is still at hand, in its order";
    EXPECT_LT(inBar.size(), kBuildTools.size());
    pane->resize(1100, 260);
    EXPECT_TRUE(waitUntil([this] { return barControls() == kTabs + kBuildTools + kWindowControls; }));
    EXPECT_EQ(moreEntries(*pane), QStringList());
}

// The texts of the shown tool buttons that their buttons cut.
QStringList clippedTools(const QWidget &pane)
{
    // A mini button's padding and border on both sides.
    constexpr int kTextMargins = 2 * (7 + 1);
    QStringList clipped;
    for (const QPushButton *tool : pane.findChild<QWidget *>(u"bottomTabBar"_s)->findChildren<QPushButton *>()) {
        // A button cuts its text when it is narrower than the text plus 16 pixels: a text of 60
        // needs a button of at least 76.
        if (tool->isVisibleTo(&pane)
            && tool->width() < tool->fontMetrics().horizontalAdvance(tool->text()) + kTextMargins)
            clipped.append(tool->text());
    }
    return clipped;
}

// Delivers pending layout requests at once. One pass can post new ones, as when a child's changed
// size hint makes its parent lay out again, hence several passes.
void settleLayouts()
{
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

TEST_F(BottomPaneTest, ShownToolsKeepTheirWholeTextsAtEveryWidthAndWhenQelStartsFixing)
{
    control(u"tabIssues"_s)->click();
    // Lifts the minimum that the layout would ask for, which could keep the pane from becoming as
    // narrow as the loop wants.
    pane->setMinimumSize(1, 1);
    // From 420 to 1200 in steps of 4 makes 196 widths, close enough together to meet the narrow
    // ranges just before a tool moves to More or comes back.
    for (int width = 420; width <= 1200; width += 4) {
        pane->resize(width, 260);
        ASSERT_TRUE(waitUntil([&] { return pane->width() == width; }));
        settleLayouts();
        EXPECT_EQ(clippedTools(*pane), QStringList()) << "at " << width;
        // "Qel fixing…" widens the tools after they were fitted.
        session().setFixing(true);
        settleLayouts();
        EXPECT_EQ(clippedTools(*pane), QStringList()) << "fixing at " << width;
        // Takes the marker away again, so that each width starts from the plain bar.
        session().setFixing(false);
    }
}

TEST_F(BottomPaneTest, AtTheWidthOfTheSmallestWindowTheTabsKeepTheirNamesAndNoToolIsLost)
{
    control(u"tabIssues"_s)->click();
    pane->setMinimumSize(1, 1);
    // The pane's width in a window of 1100, its minimum, with the side panel and the chat open.
    pane->resize(PaneBounds::editorColumnRoom, 260);
    ASSERT_TRUE(waitUntil([this] { return pane->width() == PaneBounds::editorColumnRoom; }));
    session().setFixing(true);
    settleLayouts();
    for (const BottomTab tab : allBottomTabs)
        EXPECT_EQ(control(u"tab"_s + rawValue(tab))->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // Cuts the tabs off the front and the two window controls off the end, then drops the More
    // button if it is there; the marker and the tools still in the bar remain.
    QStringList tools = barControls().mid(kTabs.size());
    tools = tools.mid(0, tools.size() - kWindowControls.size());
    tools.removeAll(u"Bottom panel actions"_s);
    QStringList all = tools + moreEntries(*pane);
    // The marker is a label, which `barControls` puts in brackets while the menu does not. Without
    // them it matches wherever it ended up.
    all.replaceInStrings(u"["_s, QString()).replaceInStrings(u"]"_s, QString());
    EXPECT_EQ(all, QStringList{u"Qel fixing…"_s} + kBuildTools)
        << "the marker and every tool are in the bar or in More, in their order";
    EXPECT_EQ(clippedTools(*pane), QStringList());
}

TEST_F(BottomPaneTest, TabsShowOnlyTheirSymbolsWhenTheirNamesDoNotFitAndKeepTheirNames)
{
    // A set has a single element only if all tabs have the same style, so one comparison shows
    // that they switch together and not one by one.
    const auto tabStyles = [this] {
        QSet<Qt::ToolButtonStyle> styles;
        for (const BottomTab tab : allBottomTabs)
            styles.insert(control(u"tab"_s + rawValue(tab))->toolButtonStyle());
        return styles;
    };
    pane->setMinimumSize(1, 1);
    pane->resize(330, 260);
    ASSERT_TRUE(waitUntil([&] { return tabStyles() == QSet{Qt::ToolButtonIconOnly}; }));
    // With the text gone, the accessible name and the tooltip are what still tells the tabs apart.
    for (const BottomTab tab : allBottomTabs) {
        const QWidget *button = control(u"tab"_s + rawValue(tab));
        EXPECT_EQ(button->accessibleName(), rawValue(tab));
        EXPECT_EQ(button->toolTip(), rawValue(tab));
    }
    pane->resize(1100, 260);
    EXPECT_TRUE(waitUntil([&] { return tabStyles() == QSet{Qt::ToolButtonTextBesideIcon}; }));
}

TEST_F(BottomPaneTest, StartsOnTheTerminalWhosePanelAndFolderItShows)
{
    EXPECT_EQ(pane->tabContent(BottomTab::Terminal), &pane->terminalPanel());
    EXPECT_TRUE(pane->terminalPanel().isVisible());
    // A folder below the home directory is shown with ~ in its place; one outside it, as in the
    // second case, is shown in full.
    terminal().setCwd(QDir::homePath() + u"/apps/demo"_s);
    EXPECT_EQ(pane->findChild<QLabel *>(u"cwd"_s)->text(), u"~/apps/demo"_s);
    terminal().setCwd(u"/srv/app"_s);
    EXPECT_EQ(pane->findChild<QLabel *>(u"cwd"_s)->text(), u"/srv/app"_s);
}

TEST_F(BottomPaneTest, TerminalToolsCopySelectClearAndLoadTheBridgeLog)
{
    // The pane starts on the terminal, so its tools are reachable without selecting a tab first.
    button(u"Copy All"_s)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), terminal().lines().join(u'\n'));

    // A spy records only what is emitted after it was made, so it has to exist before the click.
    QSignalSpy posts(&workspace->selectAllLogs(), &SelectAllLogs::posted);
    button(u"Select All"_s)->click();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.at(0).at(0).toString(), u"terminal"_s);
    // Lengths are compared and not texts: a cursor's selected text has paragraph separators where
    // the plain text has line feeds. Each is one character, so the lengths agree when everything
    // is selected.
    EXPECT_EQ(pane->terminalPanel().log().textCursor().selectedText().size(),
              pane->terminalPanel().log().document()->toPlainText().size());

    button(u"Clear"_s)->click();
    EXPECT_EQ(terminal().lines().first(), u"Cleared."_s);
    // The log's lines arrive some time after the click, hence the wait for the last line's prefix.
    button(u"Bridge log"_s)->click();
    EXPECT_TRUE(waitUntil([this] { return terminal().lines().last().startsWith(u"[bridge] "_s); }));
}

TEST_F(BottomPaneTest, TheOutputTabTakesEachValueFromTheSessionElseFromTheDeviceRun)
{
    layout().setBottomTab(BottomTab::Output);
    // With neither logs nor errors to read, the four tools that need text are off and Fix with AI
    // alone stays on.
    EXPECT_TRUE(pane->outputPanel().showsPlaceholder());
    EXPECT_FALSE(button(u"Copy All"_s)->isEnabled());
    EXPECT_FALSE(button(u"Select All"_s)->isEnabled());
    EXPECT_FALSE(button(u"Copy errors"_s)->isEnabled());
    EXPECT_FALSE(button(u"Send to chat"_s)->isEnabled());
    EXPECT_TRUE(button(u"Fix with AI"_s)->isEnabled());

    // Status and errors are set on the device run and the log on the session, so the text expected
    // below comes out only if each value is looked up by itself.
    devices().setJobStatus(u"running"_s);
    devices().setJobErrors({u"device error"_s});
    session().setLogs({u"session log"_s});
    EXPECT_TRUE(waitUntil([this] { return !pane->outputPanel().showsPlaceholder(); }));
    // The heading counts the session's one line and the device run's one issue; the errors,
    // numbered from 1, stand before the log.
    EXPECT_EQ(pane->outputPanel().log().text(),
              u"— FLUTTER · running · 1 line · 1 issue —\nERRORS:\n1. device error\n\nsession log"_s);
    EXPECT_TRUE(button(u"Copy All"_s)->isEnabled());
    EXPECT_TRUE(button(u"Copy errors"_s)->isEnabled());
}

TEST_F(BottomPaneTest, BuildCopyAllPrefersTheSessionLogAndCopyErrorsReadsTheDeviceRun)
{
    layout().setBottomTab(BottomTab::Build);
    QStringList logs;
    for (int i = 1; i <= 100; ++i)
        logs.append(u"log "_s + QString::number(i));
    devices().setJobLogs(logs);
    // This error is known to the session alone and must not turn up in what Copy errors puts on
    // the clipboard.
    session().setErrors({u"session only"_s});
    ASSERT_TRUE(button(u"Copy All"_s)->isEnabled());

    button(u"Copy All"_s)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), logs.join(u'\n'));
    // From here on the session has lines of its own, and these two win over the hundred of the
    // device run.
    session().setLogs({u"s1"_s, u"s2"_s});
    button(u"Copy All"_s)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"s1\ns2"_s);

    button(u"Copy errors"_s)->click();
    // While the device run has no errors, the last 40 of its 100 lines are copied, "log 61" to
    // "log 100", although the session has both an error and logs.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), logs.mid(60).join(u'\n'));
    devices().setJobErrors({u"e1"_s, u"e2"_s, u"e3"_s});
    devices().setJobLogs(logs.mid(0, 10));
    button(u"Copy errors"_s)->click();
    // Three errors and ten log lines make 13, so there is no room for a heading or a blank line
    // between them.
    EXPECT_EQ(QGuiApplication::clipboard()->text().split(u'\n').size(), 13);
}

TEST_F(BottomPaneTest, CopyErrorsAndSendToChatReadOnlyTheDeviceRun)
{
    layout().setBottomTab(BottomTab::Issues);
    session().setErrors({u"session error"_s});
    session().setLogs({u"session log"_s});
    // The session's text is enough for Copy All, while the other two stay off until the device run
    // has something.
    ASSERT_TRUE(button(u"Copy All"_s)->isEnabled());
    EXPECT_FALSE(button(u"Copy errors"_s)->isEnabled());
    EXPECT_FALSE(button(u"Send to chat"_s)->isEnabled());

    devices().setJobLogs({u"device log"_s});
    ASSERT_TRUE(button(u"Send to chat"_s)->isEnabled());
    button(u"Send to chat"_s)->click();
    // The device run's context goes to the chat as one repair request, the session's not.
    ASSERT_TRUE(waitUntil([this] { return standIn().count(kCompile) == 1; }));
    const QString prompt = standIn().requests(kCompile).constFirst().json.value("prompt"_L1).toString();
    EXPECT_TRUE(prompt.contains(u"device log"_s));
    EXPECT_FALSE(prompt.contains(u"session log"_s));
    EXPECT_TRUE(layout().showChat());
    // Waits for the answer to end, so that the next click starts from an idle chat.
    ASSERT_TRUE(waitUntil([this] { return !workspace->chat().isBusy(); }));

    button(u"Fix with AI"_s)->click();
    EXPECT_TRUE(repairBegan());
}

TEST_F(BottomPaneTest, ShowsTheFixingMarkerWhileASessionRepairsOrTheRunSaysExactlyFixing)
{
    layout().setBottomTab(BottomTab::Output);
    QLabel *fixing = pane->findChild<QLabel *>(u"fixing"_s);
    EXPECT_FALSE(fixing->isVisibleTo(pane.get()));
    // The comparison heeds case: "Fixing" leaves the marker hidden, "fixing" shows it.
    devices().setJobStatus(u"Fixing"_s);
    EXPECT_FALSE(fixing->isVisibleTo(pane.get()));
    devices().setJobStatus(u"fixing"_s);
    EXPECT_TRUE(fixing->isVisibleTo(pane.get()));
    // With the run's status gone, the session's flag alone has to bring the marker back.
    devices().setJobStatus(QString());
    EXPECT_FALSE(fixing->isVisibleTo(pane.get()));
    session().setFixing(true);
    EXPECT_TRUE(fixing->isVisibleTo(pane.get()));
    EXPECT_EQ(fixing->text(), u"Qel fixing…"_s);
}

// Terminal and Output post through the same signal, so its first argument is what tells their logs
// apart.
TEST_F(BottomPaneTest, OutputSelectAllPostsTheOutputChannel)
{
    layout().setBottomTab(BottomTab::Output);
    session().setLogs({u"line"_s});
    ASSERT_TRUE(waitUntil([this] { return button(u"Select All"_s)->isEnabled(); }));
    QSignalSpy posts(&workspace->selectAllLogs(), &SelectAllLogs::posted);
    button(u"Select All"_s)->click();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.at(0).at(0).toString(), u"output"_s);
    EXPECT_EQ(pane->outputPanel().log().textCursor().selectedText().size(),
              pane->outputPanel().log().document()->toPlainText().size());
}

TEST_F(BottomPaneTest, MaximiseTogglesTheBottomFocusAndHideOnlyHidesThePane)
{
    control(u"maximize"_s)->click();
    EXPECT_EQ(layout().layoutFocus(), LayoutFocus::Bottom);
    // Maximising also selects Build, although the pane started on the terminal, and takes the chat
    // away.
    EXPECT_EQ(layout().bottomTab(), BottomTab::Build);
    EXPECT_FALSE(layout().showChat());

    control(u"hide"_s)->click();
    EXPECT_FALSE(layout().showBottom());
    EXPECT_EQ(layout().layoutFocus(), LayoutFocus::Bottom);

    // Hiding left the focus on the bottom, so the pane comes back maximised and the next click on
    // maximize restores the balance.
    layout().setShowBottom(true);
    control(u"maximize"_s)->click();
    EXPECT_EQ(layout().layoutFocus(), LayoutFocus::Balanced);
    EXPECT_TRUE(layout().showChat());
}

TEST_F(BottomPaneTest, EveryControlHasAnAccessibleName)
{
    // Hidden buttons are found as well, so tools of tabs that are not selected are held to the
    // same rule. A failure prints the object name, the one name such a button may have.
    for (QAbstractButton *widget : pane->findChildren<QAbstractButton *>())
        EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->objectName().toStdString();
}

// Has a live run of its own in place of the shared one, so an app attached here does not show up
// in tests that use the shared run.
class LiveRunChipTest : public WindowTest
{
protected:
    void TearDown() override
    {
        // Also reached when a failed assertion ended the test before its own `detach`.
        liveRun.detach(true);
        WindowTest::TearDown();
    }

    // The chip of the selected tab's tools, when one shows.
    LiveRunChip *shownChip(const BottomPane &pane) const
    {
        for (LiveRunChip *chip : pane.findChildren<LiveRunChip *>()) {
            if (chip->isVisibleTo(&pane))
                return chip;
        }
        return nullptr;
    }

    // `liveRun` is built from the two recorders, so they are declared before it; members are
    // destroyed in reverse order, which ends the run first.
    RecordingUrlOpener urls;
    RecordingTabRefresher tabs;
    LiveRunSession liveRun{urls, tabs};
};

TEST_F(LiveRunChipTest, ShowsWhileAnAppIsLiveOnEveryTabButDevices)
{
    BottomPane pane(*workspace, liveRun);
    pane.resize(1600, 260);
    pane.show();
    EXPECT_EQ(shownChip(pane), nullptr);

    FakeRun app = startFake({u"hang"_s}, QDir::tempPath(), true);
    // The process is handed over by move, so `app.process` must not be used after this.
    liveRun.attachFlutter(std::move(app.process), u"Pixel 7"_s, {});
    for (const BottomTab tab : allBottomTabs) {
        layout().setBottomTab(tab);
        LiveRunChip *chip = shownChip(pane);
        // One check covers both sides: a chip on the other tabs, none on Devices.
        EXPECT_EQ(chip != nullptr, tab != BottomTab::Devices) << rawValue(tab).toStdString();
        if (!chip)
            continue;
        EXPECT_EQ(chip->findChild<ElidedLabel *>(u"liveStatus"_s)->text(), u"Flutter live · Pixel 7"_s);
        // Both buttons exist in the chip, so the test asks for their visibility and not their
        // presence: a Flutter run offers the reload and not the open button.
        EXPECT_TRUE(chip->findChild<QPushButton *>(u"liveReload"_s)->isVisibleTo(chip));
        EXPECT_FALSE(chip->findChild<QPushButton *>(u"liveOpen"_s)->isVisibleTo(chip));
    }

    // The chip's buttons leave the reporting to the live run: nothing reaches the terminal.
    layout().setBottomTab(BottomTab::Build);
    const QStringList before = workspace->terminal().lines();
    shownChip(pane)->findChild<QPushButton *>(u"liveReload"_s)->click();
    EXPECT_EQ(liveRun.lastAction(), u"Hot reload sent"_s);
    EXPECT_EQ(workspace->terminal().lines(), before);

    // The chip has to go as soon as the run is detached; there is no wait in between.
    liveRun.detach(true);
    EXPECT_EQ(shownChip(pane), nullptr);
}

TEST(LiveRunChipTextTest, SaysLiveWhileTheStatusIsEmpty)
{
    // An empty status gets a word in its place; one with text comes back unchanged.
    EXPECT_EQ(LiveRunChip::statusText(QString()), u"Live"_s);
    EXPECT_EQ(LiveRunChip::statusText(u"Web live · http://localhost:3000"_s), u"Web live · http://localhost:3000"_s);
}

} // namespace
