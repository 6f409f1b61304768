#pragma once

#include "common/LineHandler.h"
#include "common/ToolPathsTesting.h"
#include "workspace/run/BuildProcessKillSwitch.h"
#include "workspace/run/FlutterDeviceGate.h"
#include "workspace/run/LiveRunSession.h"
#include "workspace/runners/LocalNextRunner.h"

#include "support/RecordingProcessKiller.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <list>
#include <memory>

namespace qel::test {

// Limits a test never waits out.
inline LocalNextRunner::Limits shortNodeLimits()
{
    using namespace std::chrono_literals;
    return {.ownTypecheck = 20s,
            .npmExecTypecheck = 20s,
            .install = 20s,
            .build = 20s,
            .devReadiness = 20s,
            .afterSweep = 10ms,
            .beforeHandOver = 10ms};
}

// A project folder, the fake tools (flutter, npm, tsc) recording their calls, every sweep
// recorded, and the app-wide run state put back afterwards.
class RunnerFixture : public ::testing::Test
{
protected:
    RunnerFixture()
    {
        ToolPaths::Testing::setFakeFolder(fakeToolsFolder());
        setEnv("QEL_FAKE_TOOL_LOG", m_scratch.filePath(QStringLiteral("tool-calls")));
        setEnv("QEL_FAKE_PID_FILE", m_scratch.filePath(QStringLiteral("pids")));
    }
    ~RunnerFixture() override
    {
        LiveRunSession::shared().detach(true);
        BuildProcessKillSwitch::shared().endSession();
        FlutterDeviceGate::shared().resetAllLocks();
        ToolPaths::Testing::reset();
    }

    void setEnv(const QByteArray &name, const QString &value) { m_env.emplace_back(name, value.toUtf8()); }
    // Tools are looked up in a folder without any.
    void withoutTools() { ToolPaths::Testing::setFakeFolder(m_scratch.filePath(QStringLiteral("no-tools"))); }

    QString projectPath(const QString &relative = {}) const
    {
        return relative.isEmpty() ? m_project.path() : m_project.filePath(relative);
    }
    QString scratchPath(const QString &name) const { return m_scratch.filePath(name); }
    void writeProjectFile(const QString &relative, const QByteArray &content) const
    {
        const QString path = projectPath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    QByteArray readProjectFile(const QString &relative) const
    {
        QFile file(projectPath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // "flutter pub get", "npm run build", ... in the order the fakes were called.
    QStringList toolCalls() const { return fileLines(m_scratch.filePath(QStringLiteral("tool-calls"))); }

    // True once no process that a fake flutter or Apple tool started is alive.
    bool nothingLeftRunning() const { return noProcessAliveIn(m_scratch.filePath(QStringLiteral("pids"))); }

    // Every line the runner passed on; kept beyond the test, since a tool left running may
    // still be talking.
    LineHandler collect()
    {
        return [lines = m_lines, stopOn = m_stopOn](const QString &line) {
            lines->append(line);
            if (*stopOn && line == **stopOn) {
                stopOn->reset();
                BuildProcessKillSwitch::shared().requestCancel();
            }
        };
    }
    const QStringList &lines() const { return *m_lines; }
    bool saw(const QString &line) const { return m_lines->contains(line); }
    // A Stop of the build session the moment the runner passes on this line.
    void stopWhenSeen(const QString &line) { *m_stopOn = line; }

    RecordingProcessKiller m_killer;

private:
    QTemporaryDir m_project;
    QTemporaryDir m_scratch;
    std::list<ScopedEnv> m_env;
    std::shared_ptr<QStringList> m_lines = std::make_shared<QStringList>();
    std::shared_ptr<std::optional<QString>> m_stopOn = std::make_shared<std::optional<QString>>();
};

} // namespace qel::test
