#pragma once

#include "common/ToolPathsTesting.h"
#include "workspace/run/BuildProcessKillSwitch.h"
#include "workspace/runners/AppleSigningTeam.h"
#include "workspace/runners/LocalXcodeRunnerInternal.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace qel::test {

// Repairs start several fake tools and write files durably; a loaded machine needs a while.
inline constexpr std::chrono::milliseconds kRepairBound = std::chrono::minutes(2);

// The expected texts of tests/runners/golden.
inline QByteArray golden(const QString &name)
{
    QFile file(QStringLiteral(QEL_RUNNERS_GOLDEN "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing golden file " << name.toStdString();
    return file.readAll();
}

// Writes the file, with the folders it needs.
inline void writeAt(const QString &absolute, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(absolute).path());
    QFile file(absolute);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << absolute.toStdString();
    file.write(content);
}

// No development team remembered from an earlier build, before the test and after it.
class RememberedTeamCleared final
{
public:
    RememberedTeamCleared() { clear(); }
    ~RememberedTeamCleared() { clear(); }
    RememberedTeamCleared(const RememberedTeamCleared &) = delete;
    RememberedTeamCleared &operator=(const RememberedTeamCleared &) = delete;

    static QString value() { return QSettings().value(AppleSigningTeam::kRememberedTeamKey).toString(); }

private:
    static void clear() { QSettings().remove(AppleSigningTeam::kRememberedTeamKey); }
};

// A Flutter project in a temporary folder, with the fake tools standing in for the real ones.
// Every call of a fake tool is logged, so a test can tell which commands ran.
class IosProjectTest : public ::testing::Test
{
protected:
    void SetUp() override { ToolPaths::Testing::setFakeFolder(fakeToolsFolder()); }
    void TearDown() override
    {
        ToolPaths::Testing::reset();
        BuildProcessKillSwitch::shared().endSession();
    }

    QString root() const { return m_project.path(); }
    QString iosDir() const { return m_project.filePath(QStringLiteral("ios")); }
    QString path(const QString &relative) const { return m_project.filePath(relative); }
    // Outside the project: where symlinks that lead away point.
    QString outside(const QString &relative) const { return m_elsewhere.filePath(relative); }

    void write(const QString &relative, const QByteArray &content) const { writeAt(path(relative), content); }
    void makeFolder(const QString &relative) const { QDir().mkpath(path(relative)); }
    QByteArray read(const QString &relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool exists(const QString &relative) const { return QFileInfo::exists(path(relative)); }
    // A minimal buildable ios/ folder: the Runner's Info.plist and a project file.
    void writeRunnerProject(const QByteArray &pbxproj = QByteArrayLiteral("// !$*UTF8*$!\n{\n}\n")) const
    {
        write(QStringLiteral("ios/Runner/Info.plist"), "<plist/>\n");
        write(QStringLiteral("ios/Runner.xcodeproj/project.pbxproj"), pbxproj);
    }

    LineHandler collect() const
    {
        return [lines = m_lines](const QString &line) { lines->append(line); };
    }
    const QStringList &lines() const { return *m_lines; }
    bool logged(const QString &line) const { return m_lines->contains(line); }
    // "flutter pub get", "pod install --repo-update", ... in the order they ran.
    QStringList toolCalls() const { return fileLines(m_toolLog); }

    // Stops the build session once a fake tool that hangs says it is running.
    void stopOnceToolRuns() const
    {
        ASSERT_TRUE(waitUntil([this] { return logged(QStringLiteral("ready")); }, kRepairBound));
        BuildProcessKillSwitch::shared().requestCancel();
    }

    LocalXcodeRunner::RepairRun repairRun() const { return {.onLine = collect()}; }

    QTemporaryDir m_project;
    QTemporaryDir m_elsewhere;
    const QString m_toolLog = m_elsewhere.filePath(QStringLiteral("tool-calls.log"));
    const ScopedEnv m_toolLogEnv{"QEL_FAKE_TOOL_LOG", m_toolLog.toUtf8()};
    const std::shared_ptr<QStringList> m_lines = std::make_shared<QStringList>();
};

} // namespace qel::test
