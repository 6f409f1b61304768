#pragma once

#include "standin/StandInService.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qel::test {

// The stand-in's agent scripts.
inline const standin::RouteKey kEnvScript{"GET", QStringLiteral("/qel-env-agent.mjs")};
inline const standin::RouteKey kNextScript{"GET", QStringLiteral("/qel-next-bridge.mjs")};
inline const standin::RouteKey kFlutterScript{"GET", QStringLiteral("/qel-flutter-bridge.mjs")};

inline constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions kPrivateFolder = kOwnerOnly | QFileDevice::ExeOwner;

// The permission bits of a file, without Qt's "user" duplicates.
inline QFileDevice::Permissions modeOf(const QString &path)
{
    return QFileInfo(path).permissions()
           & (kPrivateFolder | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
              | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

inline void writeFile(const QString &path, const QByteArray &content, QFileDevice::Permissions permissions = kOwnerOnly)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    ASSERT_TRUE(file.setPermissions(permissions));
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A link named `name` in the folder to one of the fake tools in tests/fakes/bin.
inline void linkFake(const QString &folder, const QString &name, const QString &fake)
{
    ASSERT_TRUE(QFile::link(fakeTool(fake), QDir(folder).filePath(name)));
}

// Points the runtime folder (where the local agents keep their scripts) and the temporary folder
// at private folders of this test, so tests running side by side never share them.
class PrivateRuntime final
{
public:
    PrivateRuntime()
        : m_runtimeSetting("XDG_RUNTIME_DIR", m_runtime.path().toUtf8()),
          m_temporarySetting("TMPDIR", m_temporary.path().toUtf8())
    {
        QFile::setPermissions(m_runtime.path(), kPrivateFolder);
    }
    PrivateRuntime(const PrivateRuntime &) = delete;
    PrivateRuntime &operator=(const PrivateRuntime &) = delete;

    QString runtimePath() const { return m_runtime.path(); }
    QString temporaryPath() const { return m_temporary.path(); }

private:
    QTemporaryDir m_runtime;
    QTemporaryDir m_temporary;
    ScopedEnv m_runtimeSetting;
    ScopedEnv m_temporarySetting;
};

} // namespace qel::test
