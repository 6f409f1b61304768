#pragma once

#include "DevicesTestSupport.h"

#include "common/ToolPathsTesting.h"
#include "devices/DevicesStore.h"
#include "files/WorkspaceServiceTest.h"
#include "service/APIClient.h"
#include "support/RecordingProcessKiller.h"
#include "workspace/files/FilesStore.h"
#include "workspace/run/BuildProcessKillSwitch.h"
#include "workspace/run/FlutterDeviceGate.h"
#include "workspace/run/LiveRunSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace qel::test {

// The first row of the run with that id; an empty row when there is none.
inline BuildStep stepOf(const DevicesStore &store, const QString &id)
{
    for (const BuildStep &row : store.buildSteps()) {
        if (row.id == id)
            return row;
    }
    return {};
}

// A project "p1" the stand-in serves, its file store, and a device store whose runners the test
// scripts (or, for the end-to-end runs, the real ones with a scripted device list).
class PipelineFixture : public WorkspaceServiceTest
{
protected:
    void SetUp() override
    {
        WorkspaceServiceTest::SetUp();
        ToolPaths::Testing::setFakeFolder(fakeToolsFolder());
        files = std::make_unique<FilesStore>(QStringLiteral("p1"), APIClient::shared());
        makeStore(scriptedRunners(script));
    }
    void TearDown() override
    {
        store.reset();
        files.reset();
        LiveRunSession::shared().detach(true);
        BuildProcessKillSwitch::shared().endSession();
        FlutterDeviceGate::shared().resetAllLocks();
        ToolPaths::Testing::reset();
        WorkspaceServiceTest::TearDown();
    }

    void makeStore(DeviceRunners runners)
    {
        store = std::make_unique<DevicesStore>(QStringLiteral("p1"), APIClient::shared(), std::move(runners));
        using namespace std::chrono_literals;
        store->setTiming(
            {.takeOverPause = 10ms, .staleSessionPause = 10ms, .keepAlivePeriod = 50ms, .flutterLookup = 2s});
    }

    // The service's copy of the project: a Flutter app at the root (folder "") or in a folder.
    void flutterProject(const QString &folder = {})
    {
        const QString prefix = folder.isEmpty() ? QString() : folder + u'/';
        setCloudFiles({{prefix + QStringLiteral("pubspec.yaml"), QStringLiteral("name: demo\n")},
                       {prefix + QStringLiteral("lib/main.dart"), QStringLiteral("void main() {}\n")}});
    }
    void nativeProject()
    {
        setCloudFiles({{QStringLiteral("App.xcodeproj/project.pbxproj"), QStringLiteral("// !$*UTF8*$!\n")},
                       {QStringLiteral("App/ContentView.swift"), QStringLiteral("import SwiftUI\n")}});
    }

    void run(std::optional<int> fileCount = std::nullopt)
    {
        awaitTask(store->runProfessionalBuild(fileCount, files.get()));
    }

    BuildStep step(const QString &id) const { return stepOf(*store, id); }

    // Every fake tool but Xcode's, as on a computer that cannot build for iOS; returns their folder.
    QString useToolsWithoutXcode()
    {
        for (const QString &name : QDir(fakeToolsFolder()).entryList(QDir::Files)) {
            if (name != QStringLiteral("xcrun") && name != QStringLiteral("xcodebuild")) {
                EXPECT_TRUE(QFile::link(fakeTool(name), m_toolsWithoutXcode.filePath(name)));
            }
        }
        ToolPaths::Testing::setFakeFolder(m_toolsWithoutXcode.path());
        return m_toolsWithoutXcode.path();
    }

    RecordingProcessKiller killer;
    std::shared_ptr<RunnerScript> script = std::make_shared<RunnerScript>();
    std::unique_ptr<FilesStore> files;
    std::unique_ptr<DevicesStore> store;

private:
    QTemporaryDir m_toolsWithoutXcode;
};

} // namespace qel::test
