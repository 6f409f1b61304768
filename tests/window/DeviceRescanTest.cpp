/*
 * Checks what a device rescan does to the window's device list, status line and keep-alive. The
 * fixture opens a workspace on a fake Flutter tool whose listing is a JSON file, so a test makes a
 * device appear by rewriting that file and then starting a rescan. One test body runs for both the
 * toolbar menu and the devices panel, each reached through a press function that hands back its
 * widget. Another test holds a scan open, closes the project, and then lets the scan end.
 */
#include "WindowTestSupport.h"

#include "common/ToolPathsTesting.h"
#include "support/TestCases.h"
#include "support/ViewTestSupport.h"
#include "workspace/panels/DevicesPanel.h"
#include "workspace/window/DeviceMenuButton.h"
#include "workspace/window/PanelWiring.h"
#include "workspace/window/WorkspaceToolbar.h"

#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QByteArray kLinux = R"({"name":"Linux","id":"linux","targetPlatform":"linux-x64","emulator":false})";
const QByteArray kPhone = R"({"name":"Pixel 7","id":"emulator-5554","targetPlatform":"android-arm64","emulator":true})";

// The opened workspace of the window, whose fake Flutter tool lists what the test writes.
class DeviceRescanTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ToolPaths::Testing::setFakeFolder(fakeToolsFolder());
        list({kLinux});
        // With polls an hour apart, a device added by a test can only show up through the rescan
        // it starts.
        workspace->orchestrator().setPollIntervals(1h, 1h);
        workspace->open();
        ASSERT_TRUE(waitUntil([this] { return devices().devices().size() == 1 && !devices().connecting(); }));
        // Connected only once the first connect has settled, so the first status recorded belongs
        // to the rescan.
        QObject::connect(&devices(), &DevicesStore::fieldChanged, &devices(), [this](DevicesStore::Field field) {
            if (field == DevicesStore::Field::Status)
                statuses.append(devices().status());
        });
    }

    void TearDown() override
    {
        // The workspace goes first, while the fake tool folder it was opened with is still set.
        workspace.reset();
        ToolPaths::Testing::reset();
        WindowTest::TearDown();
    }

    // What `flutter devices` lists from now on.
    void list(const QList<QByteArray> &devices)
    {
        // QSaveFile puts the new listing in place on commit, so a scan reads either the old list
        // or the new one, not half of it.
        QSaveFile file(m_listing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[" + QByteArrayList(devices).join(',') + "]\n");
        ASSERT_TRUE(file.commit());
    }

    // While held, `flutter devices` lists nothing and does not end.
    void holdScans(bool held)
    {
        QFile hold(m_listing + u".hold"_s);
        // Removing fails when there is no hold file, so a release without an earlier hold fails
        // the test.
        ASSERT_TRUE(held ? hold.open(QIODevice::WriteOnly) : hold.remove());
    }

    QStringList listedIds() const
    {
        QStringList ids;
        for (const FlutterDeviceItem &item : devices().devices())
            ids.append(item.id);
        return ids;
    }

    QStringList statuses;

private:
    QTemporaryDir m_folder;
    // Members initialise in declaration order: the folder must exist before this path, and the
    // path before the environment value built from it.
    QString m_listing = m_folder.filePath(u"devices.json"_s);
    ScopedEnv m_scenario{"QEL_FAKE_FLUTTER_DEVICES", "file:" + m_listing.toUtf8()};
};

struct RescanControl {
    std::string name;
    // Presses the control's Rescan; the widget it lives in is kept alive by the returned object.
    std::function<std::shared_ptr<QWidget>(Workspace &)> press;
};

class RescanControlTest : public DeviceRescanTest, public ::testing::WithParamInterface<RescanControl>
{
};

TEST_P(RescanControlTest, ListsADeviceThatAppearedAtOnceAndKeepsTheDevicesAlive)
{
    EXPECT_FALSE(devices().keepAliveRunning()) << "no connect yet";
    list({kLinux, kPhone});
    // Held to the end of the test, since the rescan goes on after the press returns.
    const std::shared_ptr<QWidget> control = GetParam().press(*workspace);

    EXPECT_TRUE(waitUntil([this] { return listedIds().size() == 2 && !devices().connecting(); }, 10s));
    EXPECT_EQ(listedIds(), (QStringList{u"linux"_s, u"emulator-5554"_s}));
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.first(), u"Rescanning local devices…"_s);
    EXPECT_EQ(devices().status(), u"Local devices ready · 2 · Mac native (~/QEL-Projects)"_s);
    EXPECT_TRUE(devices().online());
    EXPECT_TRUE(devices().keepAliveRunning());

    // Leaving the project ends the keep-alive the rescan started.
    workspace->close();
    EXPECT_FALSE(devices().keepAliveRunning());
}

std::shared_ptr<QWidget> pressMenuEntry(Workspace &workspace)
{
    auto toolbar = std::make_shared<WorkspaceToolbar>(workspace);
    toolbar->show();
    QMenu *menu = toolbar->findChild<DeviceMenuButton *>()->menu();
    // The menu is never popped up here, so the signal is sent by hand for whatever prepares its
    // entries on opening.
    Q_EMIT menu->aboutToShow();
    for (QAction *action : menu->actions()) {
        if (action->text() == u"Rescan"_s)
            action->trigger();
    }
    return toolbar;
}

std::shared_ptr<QWidget> pressPanelButton(Workspace &workspace)
{
    std::shared_ptr<QWidget> panel(PanelWiring::devicesPanel(workspace, false));
    panel->show();
    childNamed<QPushButton>(*panel, u"rescan"_s).click();
    return panel;
}

INSTANTIATE_TEST_SUITE_P(Controls, RescanControlTest,
                         ::testing::Values(RescanControl{"device_menu", &pressMenuEntry},
                                           RescanControl{"device_panel", &pressPanelButton}),
                         CaseName());

TEST_F(DeviceRescanTest, ARescanThatEndsAfterTheProjectWasLeftLeavesNoKeepAlive)
{
    holdScans(true);
    // A QCoro task runs at once up to its first suspension, so connecting is already true when the
    // call returns.
    QCoro::Task<> rescan = workspace->orchestrator().rescanDevices();
    ASSERT_TRUE(devices().connecting());
    workspace->close();
    holdScans(false);
    // Waits for the rescan's last steps, because a keep-alive started there would come after the
    // project was closed.
    awaitTask(std::move(rescan));
    EXPECT_FALSE(devices().connecting());
    EXPECT_FALSE(devices().keepAliveRunning());
}

} // namespace
