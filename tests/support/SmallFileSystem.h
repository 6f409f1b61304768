#pragma once

#include <QString>
#include <QtGlobal>

namespace qel::test {

// A small file system of its own (tmpfs) mounted on a folder for as long as it lives, which a test
// fills up to its last byte to meet a full disk as the program would. Mounting needs the superuser
// (or a mount namespace); where it is refused, mounted() is false and why() says why.
class SmallFileSystem
{
public:
    // Makes the folder when it is missing; what it held stays hidden below the mount until the end.
    explicit SmallFileSystem(const QString &folder, const QString &size = QStringLiteral("1m"));
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool mounted() const { return m_mounted; }
    const QString &why() const { return m_why; }

    // A file outside whatever the test looks at takes every byte left but leaving; false when it
    // could not.
    bool fill(qint64 leaving = 0);
    // That file goes: there is room again.
    bool free();

private:
    QString m_folder;
    QString m_filler;
    bool m_mounted = false;
    QString m_why;
};

} // namespace qel::test
