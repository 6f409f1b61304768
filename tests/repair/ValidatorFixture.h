#pragma once

#include "common/ToolPathsTesting.h"
#include "devices/DevicesStore.h"
#include "files/WorkspaceServiceTest.h"
#include "service/APIClient.h"
#include "support/RecordingProcessKiller.h"
#include "support/TestSupport.h"
#include "workspace/files/FilesStore.h"
#include "workspace/repair/LocalFrameworkValidator.h"
#include "workspace/run/BuildProcessKillSwitch.h"
#include "workspace/run/FlutterDeviceGate.h"
#include "workspace/run/LiveRunSession.h"

#include <QTemporaryDir>

#include <list>
#include <memory>

namespace qel::test {

// The project "p1" the stand-in serves, checked out by its file store, with a device store on the
// real runners and the validator over both. Tools are the fakes of tests/fakes/bin; every call
// of a fake is recorded.
class ValidatorFixture : public WorkspaceServiceTest
{
protected:
    void SetUp() override
    {
        WorkspaceServiceTest::SetUp();
        ToolPaths::Testing::setFakeFolder(fakeToolsFolder());
        setEnv("QEL_FAKE_TOOL_LOG", m_scratch.filePath(QStringLiteral("tool-calls")));
        files = std::make_unique<FilesStore>(QStringLiteral("p1"), APIClient::shared());
        devices = std::make_unique<DevicesStore>(QStringLiteral("p1"), APIClient::shared());
        using namespace std::chrono_literals;
        devices->setTiming(
            {.takeOverPause = 10ms, .staleSessionPause = 10ms, .keepAlivePeriod = 50ms, .flutterLookup = 2s});
        validator = std::make_unique<LocalFrameworkValidator>(*files, *devices);
    }
    void TearDown() override
    {
        validator.reset();
        devices.reset();
        files.reset();
        LiveRunSession::shared().detach(true);
        BuildProcessKillSwitch::shared().endSession();
        FlutterDeviceGate::shared().resetAllLocks();
        ToolPaths::Testing::reset();
        m_env.clear();
        WorkspaceServiceTest::TearDown();
    }

    void setEnv(const QByteArray &name, const QString &value) { m_env.emplace_back(name, value.toUtf8()); }

    // The service's copy of the project, checked out.
    void project(const QList<standin::StoredFile> &cloudFiles)
    {
        setCloudFiles(cloudFiles);
        awaitTask(files->load());
        ASSERT_TRUE(files->isComplete()) << files->status().toStdString();
    }
    void flutterProject(const QString &folder = {})
    {
        const QString prefix = folder.isEmpty() ? QString() : folder + u'/';
        project({{prefix + QStringLiteral("pubspec.yaml"), QStringLiteral("name: demo\n")},
                 {prefix + QStringLiteral("lib/main.dart"), QStringLiteral("void main() {}\n")}});
    }

    FrameworkValidator::Result validate(FrameworkKind kind, ValidationMode mode,
                                        std::chrono::milliseconds bound = kDefaultBound)
    {
        return awaitTask(
            validator->validate(kind, mode, [lines = m_lines](const QString &line) { lines->append(line); }), bound);
    }
    // Every line the validation passed on, in order.
    const QStringList &lines() const { return *m_lines; }
    // "flutter analyze --no-fatal-infos", "xcodebuild ...", in the order the fakes were called.
    QStringList toolCalls() const { return fileLines(m_scratch.filePath(QStringLiteral("tool-calls"))); }

    RecordingProcessKiller killer;
    std::unique_ptr<FilesStore> files;
    std::unique_ptr<DevicesStore> devices;
    std::unique_ptr<LocalFrameworkValidator> validator;

private:
    QTemporaryDir m_scratch;
    std::list<ScopedEnv> m_env;
    std::shared_ptr<QStringList> m_lines = std::make_shared<QStringList>();
};

} // namespace qel::test
