/*
 * Pins down the value holders behind the workspace window, without opening one: the state a new
 * window starts with, the sheets and the drafts typed into them, and the device and job fields.
 * Tests that need an object build their own, so no changes carry over between them. Signal spies
 * are attached before the setters they watch, and the expected counts include calls that must stay
 * silent. The table-driven tests feed one row into the setters and compare a single derived value.
 */
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/orchestration/DeviceFieldValues.h"
#include "workspace/orchestration/WorkspaceSheets.h"

#include "support/TestCases.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

TEST(WorkspaceStateTest, StartsAtTheInitialValuesOfANewWindow)
{
    // The framework passed in is the one value here that is not a default; const limits the test
    // to reading.
    const WorkspaceState state(u"nextjs"_s);
    EXPECT_EQ(state.framework(), u"nextjs"_s);
    EXPECT_EQ(state.editorText(), QString());
    EXPECT_TRUE(state.editorIssues().isEmpty());
    EXPECT_FALSE(state.fixVerifyRunning());
    EXPECT_FALSE(state.lastLocalBuildOk());
    EXPECT_FALSE(state.didBootstrap());
    EXPECT_FALSE(state.repairSettled());
    EXPECT_EQ(state.lastObservedJobStatus(), QString());
    EXPECT_EQ(state.lastObservedLogCount(), 0);
    EXPECT_EQ(state.lastFixVerifyJobId(), QString());
    // Walks the shared list of sheets, so a sheet added there is covered too; the number printed
    // on failure tells which one was open.
    for (const WorkspaceSheet sheet : allWorkspaceSheets)
        EXPECT_FALSE(state.sheets().isShown(sheet)) << int(sheet);
    EXPECT_EQ(state.sheets().newPath(), QString());
    EXPECT_TRUE(state.sheets().frameworkPickerTargets().isEmpty());
    EXPECT_TRUE(state.sheets().pickerSelected().isEmpty());
    EXPECT_FALSE(state.sheets().runBothSequentially());
    EXPECT_EQ(state.sheets().vercelTokenDraft(), QString());
}

TEST(WorkspaceStateTest, FrameworkIsFlutterOnlyWhenTheProjectNamesNone)
{
    EXPECT_EQ(WorkspaceState::frameworkOf(u""_s), u"flutter"_s);
    EXPECT_EQ(WorkspaceState::frameworkOf(u"nextjs"_s), u"nextjs"_s);
    // Blanks are not trimmed away: two spaces count as a name and do not fall back to flutter.
    EXPECT_EQ(WorkspaceState::frameworkOf(u"  "_s), u"  "_s) << "blanks pass unchanged";
}

TEST(WorkspaceSheetsTest, TheExplorerOpensAPathSheetEmptyAndCancelKeepsThePath)
{
    WorkspaceSheets sheets;
    // Leaves an old path behind first, so that the empty path below proves openNewFile() clears
    // it.
    sheets.setNewPath(u"left/over"_s);
    sheets.openNewFile();
    EXPECT_TRUE(sheets.isShown(WorkspaceSheet::NewFile));
    EXPECT_EQ(sheets.newPath(), QString());

    sheets.setNewPath(u"lib/a.dart"_s);
    // Asks for the second path sheet while the first is open; whichever of them shows,
    // cancelPathSheets() must leave neither open.
    sheets.setShown(WorkspaceSheet::NewFolder, true);
    sheets.cancelPathSheets();
    EXPECT_FALSE(sheets.isShown(WorkspaceSheet::NewFile));
    EXPECT_FALSE(sheets.isShown(WorkspaceSheet::NewFolder));
    // Cancelling does not clear the path; the next opening does, as the last lines show.
    EXPECT_EQ(sheets.newPath(), u"lib/a.dart"_s);

    sheets.openNewFolder();
    EXPECT_TRUE(sheets.isShown(WorkspaceSheet::NewFolder));
    EXPECT_EQ(sheets.newPath(), QString());
}

struct CreatePathCase {
    std::string name;
    QString path;
    bool canCreate;
};

class CreatePathTest : public ::testing::TestWithParam<CreatePathCase>
{
};

TEST_P(CreatePathTest, CreateWaitsForMoreThanSpacesAndTabs)
{
    WorkspaceSheets sheets;
    sheets.setNewPath(GetParam().path);
    EXPECT_EQ(sheets.canCreatePath(), GetParam().canCreate);
}

// Just spaces and tabs count as blank. A lone line break therefore allows creation, which a check
// built on QString::trimmed() would refuse, since that strips line breaks too. Blanks around a
// real path do not matter.
INSTANTIATE_TEST_SUITE_P(Paths, CreatePathTest,
                         ::testing::Values(CreatePathCase{"empty", u""_s, false},
                                           CreatePathCase{"spaces_and_tabs", u" \t  \t"_s, false},
                                           CreatePathCase{"surrounded_path", u"  lib/a.dart "_s, true},
                                           CreatePathCase{"line_break", u"\n"_s, true}),
                         CaseName());

TEST(WorkspaceSheetsTest, ClosingTheDeploySheetForgetsTheTokenTypedIntoIt)
{
    WorkspaceSheets sheets;
    sheets.setShown(WorkspaceSheet::DeployChoice, true);
    sheets.setVercelTokenDraft(u"vercel-secret"_s);
    // Closing another sheet, here one that was not even open, must leave the token alone.
    sheets.setShown(WorkspaceSheet::History, false);
    EXPECT_EQ(sheets.vercelTokenDraft(), u"vercel-secret"_s);
    // The token must not outlast the sheet it was typed into, so reopening the sheet starts with
    // an empty field.
    sheets.setShown(WorkspaceSheet::DeployChoice, false);
    EXPECT_EQ(sheets.vercelTokenDraft(), QString());
}

TEST(WorkspaceSheetsTest, AnnouncesEachSheetThatOpensOrCloses)
{
    WorkspaceSheets sheets;
    QSignalSpy shown(&sheets, &WorkspaceSheets::shownChanged);
    sheets.setShown(WorkspaceSheet::History, true);
    // Setting the state a sheet already has is no change and sends no signal.
    sheets.setShown(WorkspaceSheet::History, true);
    // Refused while History is open, and silently: a request that has no effect is not announced.
    sheets.setShown(WorkspaceSheet::FrameworkPicker, true);
    EXPECT_FALSE(sheets.isShown(WorkspaceSheet::FrameworkPicker)) << "one sheet at a time";
    sheets.setShown(WorkspaceSheet::History, false);
    sheets.setShown(WorkspaceSheet::FrameworkPicker, true);
    // Five calls give three signals: History opens, History closes, the picker opens. The repeat
    // and the refused request add none. ASSERT, because the reads below would run past the end of
    // a shorter list.
    ASSERT_EQ(shown.count(), 3);
    // The first index picks the emission, the second the signal's argument.
    EXPECT_EQ(shown.at(0).at(0).value<WorkspaceSheet>(), WorkspaceSheet::History);
    EXPECT_EQ(shown.at(1).at(0).value<WorkspaceSheet>(), WorkspaceSheet::History);
    EXPECT_EQ(shown.at(2).at(0).value<WorkspaceSheet>(), WorkspaceSheet::FrameworkPicker);
    EXPECT_TRUE(sheets.isShown(WorkspaceSheet::FrameworkPicker));
    EXPECT_FALSE(sheets.isShown(WorkspaceSheet::History));
}

TEST(WorkspaceSheetsTest, HoldsThePickersOfferAndTicks)
{
    WorkspaceSheets sheets;
    QSignalSpy picker(&sheets, &WorkspaceSheets::pickerChanged);
    sheets.setFrameworkPickerTargets({FrameworkKind::Flutter, FrameworkKind::NextJs});
    sheets.setPickerSelected({FrameworkKind::Flutter});
    sheets.setRunBothSequentially(true);
    // One signal from each of the three setters, which share pickerChanged.
    EXPECT_EQ(picker.count(), 3);
    // The offer is a list and keeps its order; the ticks are a set, where order has no meaning.
    EXPECT_EQ(sheets.frameworkPickerTargets(), (QList<FrameworkKind>{FrameworkKind::Flutter, FrameworkKind::NextJs}));
    EXPECT_EQ(sheets.pickerSelected(), (QSet<FrameworkKind>{FrameworkKind::Flutter}));
    EXPECT_TRUE(sheets.runBothSequentially());
}

struct DeviceLabelCase {
    std::string name;
    QList<FlutterDeviceItem> devices;
    QString selectedId;
    QString label;
};

class DeviceLabelTest : public ::testing::TestWithParam<DeviceLabelCase>
{
};

TEST_P(DeviceLabelTest, NamesTheSelectedDeviceOrSaysWhyNone)
{
    DeviceFieldValues fields;
    fields.setDevices(GetParam().devices);
    // The selection is stored even if no listed device has that id, as after a rescan; the label
    // is worked out from both values when it is read.
    fields.setSelectedId(GetParam().selectedId);
    EXPECT_EQ(fields.selectedDeviceLabel(), GetParam().label);
}

// Each entry is the id, then the name: selecting "linux" yields the label "Linux".
const QList<FlutterDeviceItem> kTwoDevices{{u"emulator-5554"_s, u"Pixel 7"_s}, {u"linux"_s, u"Linux"_s}};

// An empty list decides first, so it reads "No device" even with an id selected. With devices
// listed, an id that matches none reads "Select device". The last row guards the comparison: an
// unset selection would equal a device's empty id and wrongly show "Nameless".
INSTANTIATE_TEST_SUITE_P(Devices, DeviceLabelTest,
                         ::testing::Values(DeviceLabelCase{"no_devices", {}, QString(), u"No device"_s},
                                           DeviceLabelCase{"none_selected", kTwoDevices, QString(), u"Select device"_s},
                                           DeviceLabelCase{"selected", kTwoDevices, u"linux"_s, u"Linux"_s},
                                           DeviceLabelCase{"selected_gone_after_rescan", kTwoDevices, u"iphone-15"_s,
                                                           u"Select device"_s},
                                           DeviceLabelCase{"selected_but_list_empty", {}, u"linux"_s, u"No device"_s},
                                           DeviceLabelCase{"empty_selection_matches_no_empty_id",
                                                           {{QString(), u"Nameless"_s}},
                                                           QString(),
                                                           u"Select device"_s}),
                         CaseName());

TEST(DeviceFieldValuesTest, StartsOfflineWithoutDevicesInRunModeAndAnnouncesChanges)
{
    DeviceFieldValues fields;
    EXPECT_FALSE(fields.online());
    EXPECT_TRUE(fields.devices().isEmpty());
    EXPECT_EQ(fields.selectedId(), QString());
    EXPECT_EQ(fields.mode(), u"run"_s);
    EXPECT_FALSE(fields.building());
    // Attached after the reads of the initial values, so it counts just the setters below.
    QSignalSpy changed(&fields, &DeviceFields::changed);
    fields.setMode(u"apk"_s);
    fields.setMode(u"apk"_s);
    fields.setSelectedId(u"linux"_s);
    // Two changes, the mode and the selection; setting "apk" a second time adds nothing.
    EXPECT_EQ(changed.count(), 2);
}

TEST(DeviceFieldValuesTest, StartsWithTheLabelsOfAFlutterRunAndNoJob)
{
    DeviceFieldValues fields;
    // These defaults describe Flutter before any project is known; another stack has to replace
    // them.
    EXPECT_EQ(fields.frameworkLabel(), u"Flutter"_s);
    EXPECT_EQ(fields.runtimeLabel(), u"Dart"_s);
    EXPECT_EQ(fields.packageManagerLabel(), u"pub"_s);
    EXPECT_EQ(fields.jobId(), QString());
    EXPECT_TRUE(fields.buildSteps().isEmpty());
    EXPECT_EQ(fields.jobMaxAttempts(), 0);
    // An unset optional keeps "not known yet" apart from an empty text.
    EXPECT_FALSE(fields.hostName().has_value());
    EXPECT_FALSE(fields.lastScanError().has_value());
}

TEST(DeviceFieldValuesTest, AppendLogTrimsDropsBlanksAndKeepsTheLast1500PastTheBound)
{
    DeviceFieldValues fields;
    // Trimming comes before the blank check, so a line of pure white space is dropped and does not
    // use up room.
    fields.appendLog(u"  \n"_s);
    EXPECT_TRUE(fields.jobLogs().isEmpty());
    fields.appendLog(u"  done \n"_s);
    EXPECT_EQ(fields.jobLogs(), QStringList{u"done"_s});
    // Adds kLogLimit - 1 numbered lines; with "done" the log then holds exactly kLogLimit, the
    // largest size that is not cut.
    for (int i = 1; i < DeviceFields::kLogLimit; ++i)
        fields.appendLog(QString::number(i));
    EXPECT_EQ(fields.jobLogs().size(), DeviceFields::kLogLimit);
    // One line past the bound triggers the cut, which goes down to kLogKeep lines rather than
    // dropping a single one.
    fields.appendLog(u"last"_s);
    ASSERT_EQ(fields.jobLogs().size(), DeviceFields::kLogKeep);
    EXPECT_EQ(fields.jobLogs().last(), u"last"_s);
    // "done" sits at index 0 and number i at index i, so the first line kept is the one at index
    // kLogLimit + 1 - kLogKeep. With a limit of 10 and 4 kept, 11 lines shrink to 7, 8, 9 and
    // "last", and 10 - 4 + 1 is 7.
    EXPECT_EQ(fields.jobLogs().first(), QString::number(DeviceFields::kLogLimit - DeviceFields::kLogKeep + 1));
}

} // namespace
