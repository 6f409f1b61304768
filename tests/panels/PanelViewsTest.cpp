/*
 * Hands each of three workspace panels a model built with make() and reads back what its widgets
 * show. Buttons are clicked for real, and a QSignalSpy counts the request signal that should
 * follow. The rows of the issue list are read and pressed through the accessibility interface
 * instead of as child widgets. Each fixture sizes and shows its panel before the test body runs,
 * and several tests show a second model on the same panel, so widgets found earlier must survive
 * the change.
 */
#include "widgets/RowTextReader.h"
#include "workspace/panels/BuildPipelinePanel.h"
#include "workspace/panels/DevicesPanel.h"
#include "workspace/panels/IssuesListView.h"
#include "workspace/panels/IssuesPanel.h"

#include "support/TestCases.h"
#include "support/ViewTestSupport.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

template <typename Widget = QWidget>
Widget &child(const QWidget &root, const QString &objectName)
{
    return childNamed<Widget>(root, objectName);
}

// Texts come back in child order with hidden labels included, so comparing the result with a list
// checks order and number as well as wording.
QStringList labelTexts(const QWidget &root, const QString &objectName)
{
    QStringList texts;
    for (const QLabel *label : root.findChildren<QLabel *>(objectName))
        texts.append(label->text());
    return texts;
}

class BuildPipelinePanelTest : public ThemedTest
{
protected:
    void SetUp() override
    {
        // The panel is a member, so it already exists when the base set-up runs.
        ThemedTest::SetUp();
        panel.resize(700, 500);
        panel.show();
    }

    QPushButton &button(const QString &objectName) const { return child<QPushButton>(panel, objectName); }

    BuildPipelinePanel panel;
};

TEST_F(BuildPipelinePanelTest, ANewWorkspaceShowsTheHintAndNoStop)
{
    panel.showModel(BuildPanelModel::make({.frameworkLabel = u"Flutter"_s}));
    EXPECT_EQ(child<QLabel>(panel, u"buildTitle"_s).text(), u"BUILD"_s);
    // isHidden() reports the widget's own hidden state, whereas isVisible() would also depend on
    // its parents being shown.
    EXPECT_FALSE(child(panel, u"buildHint"_s).isHidden());
    EXPECT_TRUE(child(panel, u"steps"_s).isHidden());
    EXPECT_TRUE(button(u"buildStop"_s).isHidden());
    EXPECT_TRUE(child(panel, u"buildSpinner"_s).isHidden());
    EXPECT_FALSE(button(u"sendErrors"_s).isEnabled());
    // The four facts keep their places even when there is little to tell: the framework label
    // comes first, two texts are empty and the last is a dash.
    EXPECT_EQ(labelTexts(panel, u"factValue"_s), (QStringList{u"Flutter"_s, QString(), QString(), u"—"_s}));
}

TEST_F(BuildPipelinePanelTest, ABusyRunShowsStopTheStepsAndWorking)
{
    // The first step has a detail and markup in its title, while the second has no detail.
    // Together they cover both step shapes and two step states.
    panel.showModel(BuildPanelModel::make({.jobId = u"local-1a2b3c4d"_s,
                                           .buildPhase = u"building"_s,
                                           .steps = {{u"analyze"_s, u"<b>Analyzing</b> project"_s,
                                                      BuildStepState::Success, u"Detecting Flutter / pub…"_s},
                                                     {u"install"_s, u"Local project"_s, BuildStepState::Running, {}}},
                                           .pipelineBusy = true}));
    // The title carries just the first eight characters of the job id: "local-1a2b3c4d" becomes
    // "local-1a".
    EXPECT_EQ(child<QLabel>(panel, u"buildTitle"_s).text(), u"BUILD #local-1a"_s);
    EXPECT_EQ(child<QLabel>(panel, u"buildStatus"_s).text(), u"Status: building"_s);
    EXPECT_FALSE(button(u"buildStop"_s).isHidden());
    EXPECT_EQ(button(u"buildStop"_s).toolTip(), u"Kill flutter / xcodebuild / npm build processes"_s);
    EXPECT_EQ(button(u"buildStart"_s).text(), u"Working…"_s);
    EXPECT_FALSE(button(u"buildStart"_s).isEnabled());
    EXPECT_FALSE(button(u"buildRetry"_s).isEnabled());
    EXPECT_TRUE(child(panel, u"buildHint"_s).isHidden());
    EXPECT_EQ(labelTexts(panel, u"stepTitle"_s), (QStringList{u"<b>Analyzing</b> project"_s, u"Local project"_s}));
    // Two steps give one detail label, because a step with an empty detail gets none.
    EXPECT_EQ(labelTexts(panel, u"stepDetail"_s), (QStringList{u"Detecting Flutter / pub…"_s}));
    // With the default AutoText format, a title containing <b> could be drawn as rich text, and
    // text() alone would not reveal it.
    for (const QLabel *label : panel.findChildren<QLabel *>(u"stepTitle"_s))
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    QStringList icons;
    // The icon labels are told apart by accessible name, which shows that the success and running
    // states get different symbols.
    for (const QLabel *icon : panel.findChildren<QLabel *>(u"stepIcon"_s))
        icons.append(icon->accessibleName());
    EXPECT_EQ(icons, (QStringList{u"checkmark.circle.fill"_s, u"arrow.triangle.2.circlepath"_s}));
}

struct PressCase {
    std::string name;
    QString button;
    // The pointer type admits signals without arguments, and QSignalSpy takes it directly, so a
    // renamed signal fails at compile time.
    void (BuildPipelinePanel::*signal)();
};

class BuildPipelinePanelPressTest : public BuildPipelinePanelTest, public ::testing::WithParamInterface<PressCase>
{
};

TEST_P(BuildPipelinePanelPressTest, EachButtonAsksForItsActionOnce)
{
    // click() does nothing on a disabled button, so the model has to enable the one under test. A
    // busy pipeline disables start and retry but brings out stop, hence busy is set for stop
    // alone. The job logs are there for sendErrors, which the empty workspace leaves disabled.
    panel.showModel(BuildPanelModel::make({.hasJobLogs = true, .pipelineBusy = GetParam().button == u"buildStop"_s}));
    QSignalSpy asked(&panel, GetParam().signal);
    button(GetParam().button).click();
    EXPECT_EQ(asked.count(), 1);
}

// Start and retry share runRequested, so a listener cannot tell from the signal which of the two
// was pressed.
INSTANTIATE_TEST_SUITE_P(
    Buttons, BuildPipelinePanelPressTest,
    ::testing::Values(PressCase{"stop", u"buildStop"_s, &BuildPipelinePanel::stopRequested},
                      PressCase{"start", u"buildStart"_s, &BuildPipelinePanel::runRequested},
                      PressCase{"retry", u"buildRetry"_s, &BuildPipelinePanel::runRequested},
                      PressCase{"openOutput", u"openOutput"_s, &BuildPipelinePanel::openOutputRequested},
                      PressCase{"sendErrors", u"sendErrors"_s, &BuildPipelinePanel::sendErrorsRequested},
                      PressCase{"fixWithAI", u"buildFixWithAI"_s, &BuildPipelinePanel::fixRequested}),
    CaseName());

TEST_F(BuildPipelinePanelTest, EveryControlHasAName)
{
    for (const QPushButton *button : panel.findChildren<QPushButton *>())
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
}

class IssuesPanelTest : public ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        panel.resize(700, 500);
        panel.show();
    }

    // What an assistive tool reads of each row.
    QStringList rowNames() const
    {
        panel.list().layOutNow();
        QStringList names;
        // The index of an accessible child is taken as the row number, here and in pressRow().
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&panel.list());
        for (int row = 0; row < list->childCount(); ++row)
            names.append(list->child(row)->text(QAccessible::Name));
        return names;
    }

    // Does no layout of its own; the test that uses it reads rowNames() first.
    void pressRow(int row) const
    {
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&panel.list());
        QAccessibleActionInterface *actions = list->child(row)->actionInterface();
        // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
        // checks.
        ASSERT_NE(actions, nullptr);
        actions->doAction(QAccessibleActionInterface::pressAction());
    }

    IssuesPanel panel;
};

TEST_F(IssuesPanelTest, ShowsTheEmptyTextWhileNothingIsFound)
{
    panel.showModel(IssuesPanelModel::make({}));
    // The empty text is itself a row of the list, so an assistive tool finds one entry and not an
    // empty list.
    EXPECT_EQ(rowNames(), QStringList{IssuesPanelModel::kEmptyText});
}

TEST_F(IssuesPanelTest, RowsAreNamedWithTheirStateAndActivatingOneOpensItsLocation)
{
    // The first issue is marked both fixing and fixed, to show which state wins. The second has no
    // path, and therefore no location to open.
    panel.showModel(IssuesPanelModel::make(
        {.sessionIssues =
             {{.id = u"a"_s,
               .source = u"flutter"_s,
               .severity = u"error"_s,
               .message = u"<img src=x> Undefined name"_s,
               .path = u"lib/a&b.dart"_s,
               .line = 7,
               .fixing = true,
               .fixed = true},
              {.id = u"b"_s, .source = u"editor"_s, .severity = u"error"_s, .message = u"Unbalanced braces"_s}},
         .timeline = {{u"1"_s, {}, u"fix"_s, u"ai"_s, u"Patched lib/a&b.dart"_s},
                      {u"2"_s, {}, u"error"_s, u"flutter"_s, u"Build failed"_s}}}));
    // A name is built from the upper-case source, the state, the message and, where there is a
    // path, ", at path:line". Fixed takes precedence over fixing. The timeline heading counts as a
    // row too, so the issues are rows 0 and 1, the heading is row 2 and the timeline entries
    // follow.
    EXPECT_EQ(rowNames(), (QStringList{u"FLUTTER fixed: <img src=x> Undefined name, at lib/a&b.dart:7"_s,
                                       u"EDITOR open: Unbalanced braces"_s, u"FIX TIMELINE"_s,
                                       u"[ai] Patched lib/a&b.dart"_s, u"[flutter] Build failed"_s}));

    QSignalSpy opened(&panel, &IssuesPanel::openRequested);
    // The row without a location goes first, so the later count of one can come only from row 0.
    pressRow(1);
    EXPECT_EQ(opened.count(), 0) << "a row without a location has nowhere to go";
    pressRow(0);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), u"lib/a&b.dart"_s);
    // The line travels as an optional inside the QVariant, so it must be read back as that exact
    // type. An empty optional would not equal 7.
    EXPECT_EQ(opened.at(0).at(1).value<std::optional<qint64>>(), 7);
}

TEST_F(IssuesPanelTest, AMessageCanBeSelectedAsPlainText)
{
    panel.showModel(IssuesPanelModel::make(
        {.sessionIssues = {{.id = u"a"_s, .source = u"flutter"_s, .message = u"<b>Undefined</b> name"_s}}}));
    IssuesListView &list = panel.list();
    list.layOutNow();
    const QRect row = list.visualRect(list.model()->index(0, 0));
    // visualRect() is in viewport coordinates, so the mouse has to be moved over the viewport and
    // not over the list itself.
    QTest::mouseMove(list.viewport(), row.center());
    // The selectable reader is placed in response to hovering. Its label says nothing about this
    // row until row() is valid.
    ASSERT_TRUE(waitUntil([&list] { return list.textReader().row().isValid(); }));
    const QLabel &reader = list.textReader().label();
    EXPECT_EQ(reader.text(), u"<b>Undefined</b> name"_s);
    EXPECT_EQ(reader.textFormat(), Qt::PlainText);
    EXPECT_TRUE(reader.textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(row.contains(reader.geometry()));
}

TEST_F(IssuesPanelTest, HeaderButtonsAskOnceAndFollowTheirRules)
{
    panel.showModel(IssuesPanelModel::make({.chatBusy = true}));
    // These references are used again after the second showModel(), which must therefore update
    // the buttons and not replace them.
    auto &scan = child<QPushButton>(panel, u"scanAll"_s);
    auto &fixAll = child<QPushButton>(panel, u"fixAll"_s);
    EXPECT_TRUE(scan.isEnabled());
    EXPECT_FALSE(fixAll.isEnabled());
    EXPECT_EQ(child<QLabel>(panel, u"repairText"_s).text(), u"Fixing…"_s);
    EXPECT_FALSE(child(panel, u"issuesSpinner"_s).isHidden());

    // An idle model without issues still leaves "fix all" enabled, so both clicks are expected to
    // get through.
    panel.showModel(IssuesPanelModel::make({}));
    QSignalSpy scans(&panel, &IssuesPanel::scanRequested);
    QSignalSpy fixes(&panel, &IssuesPanel::fixAllRequested);
    scan.click();
    fixAll.click();
    EXPECT_EQ(scans.count(), 1);
    EXPECT_EQ(fixes.count(), 1);
    EXPECT_TRUE(child(panel, u"issuesSpinner"_s).isHidden());
}

class DevicesPanelTest : public ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        panel.resize(300, 400);
        panel.show();
    }

    // Looked up afresh on each call, so the result matches the model shown last.
    QList<QPushButton *> rows() const { return panel.findChildren<QPushButton *>(u"device"_s); }

    DevicesPanel panel;
};

// The second name holds & and angle brackets to prove that the accessible name is passed on
// unescaped.
const QList<FlutterDeviceItem> kDevices{{u"emulator-5554"_s, u"Pixel 7"_s, u"android"_s, u"mobile"_s, true},
                                        {u"linux"_s, u"Linux & <Friends>"_s, u"linux-x64"_s, u"desktop"_s}};

TEST_F(DevicesPanelTest, RowsSelectTheirDeviceAndNameIt)
{
    panel.showModel(DevicesPanelModel::make({.online = true, .devices = kDevices, .selectedId = u"linux"_s}));
    ASSERT_EQ(rows().size(), 2);
    EXPECT_EQ(rows()[1]->accessibleName(), u"Linux & <Friends>"_s);
    EXPECT_TRUE(rows()[1]->isChecked());
    EXPECT_FALSE(rows()[0]->isChecked());
    QSignalSpy selected(&panel, &DevicesPanel::deviceSelected);
    // Row 0 is clicked because row 1 is already the selected one. The signal must carry the device
    // id, not the name on the row.
    rows()[0]->click();
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toString(), u"emulator-5554"_s);
}

TEST_F(DevicesPanelTest, RescanIsOffWhileAScanRunsAndTheCompactPanelHasNoStatus)
{
    panel.showModel(DevicesPanelModel::make({.connecting = true, .status = u"Rescanning local devices…"_s}));
    auto &rescan = child<QPushButton>(panel, u"rescan"_s);
    EXPECT_EQ(rescan.text(), u"…"_s);
    // The visible text shrinks to an ellipsis during a scan, so the accessible name has to keep
    // saying what the button does.
    EXPECT_EQ(rescan.accessibleName(), u"Rescan"_s);
    EXPECT_FALSE(rescan.isEnabled());
    EXPECT_FALSE(child(panel, u"deviceStatus"_s).isHidden());
    EXPECT_EQ(child<QLabel>(panel, u"devicesEmptyText"_s).text(), DevicesPanelModel::kNoDevices);

    // This model also leaves out connecting, which enables the button again for the click below.
    panel.showModel(DevicesPanelModel::make({.compact = true}));
    EXPECT_TRUE(child(panel, u"deviceStatus"_s).isHidden());
    QSignalSpy asked(&panel, &DevicesPanel::rescanRequested);
    rescan.click();
    EXPECT_EQ(asked.count(), 1);
}

} // namespace
