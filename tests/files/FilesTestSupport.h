#pragma once

#include "common/FileIO.h"
#include "common/FileIOTesting.h"
#include "support/TestCases.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <utility>

namespace qel::test {

// Writes a file below root, making its folders.
inline void putFile(const QString &root, const QString &relativePath, const QByteArray &content = "x")
{
    const QString path = root + u'/' + relativePath;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << relativePath.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relativePath.toStdString();
    file.write(content);
}

inline void putFolder(const QString &root, const QString &relativePath)
{
    ASSERT_TRUE(QDir().mkpath(root + u'/' + relativePath)) << relativePath.toStdString();
}

inline void putLink(const QString &target, const QString &root, const QString &relativePath)
{
    ASSERT_TRUE(QFile::link(target, root + u'/' + relativePath)) << relativePath.toStdString();
}

inline QByteArray fileContent(const QString &root, const QString &relativePath)
{
    QFile file(root + u'/' + relativePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline bool isFileAt(const QString &root, const QString &relativePath)
{
    const QFileInfo info(root + u'/' + relativePath);
    return info.isFile() && !info.isSymLink();
}

inline bool isFolderAt(const QString &root, const QString &relativePath)
{
    const QFileInfo info(root + u'/' + relativePath);
    return info.isDir() && !info.isSymLink();
}

inline bool existsAt(const QString &root, const QString &relativePath)
{
    const QFileInfo info(root + u'/' + relativePath);
    return info.exists() || info.isSymLink();
}

// Whether the file system under root can swap two names in one step.
inline bool swapsHere(const QString &root)
{
    putFile(root, QStringLiteral("swap-a"), "a");
    putFile(root, QStringLiteral("swap-b"), "b");
    const auto swapped = FileIO::swapIntoPlace(root + QStringLiteral("/swap-a"), root + QStringLiteral("/swap-b"));
    QFile::remove(root + QStringLiteral("/swap-a"));
    QFile::remove(root + QStringLiteral("/swap-b"));
    return swapped && *swapped == FileIO::Swap::Swapped;
}

// Every file below the folder, hidden ones included, relative to it and sorted.
inline QStringList filesBelow(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(folder).relativeFilePath(it.next()));
    found.sort();
    return found;
}

// While it lives, the program's writes of a file's content fail with the error number the fault
// gives their path (ENOSPC: a full disk), and go on for 0.
class ScopedWriteFault
{
public:
    explicit ScopedWriteFault(std::function<int(const QString &path)> fault)
    {
        FileIO::Testing::setWriteFault(std::move(fault));
    }
    ~ScopedWriteFault() { FileIO::Testing::setWriteFault({}); }
    ScopedWriteFault(const ScopedWriteFault &) = delete;
    ScopedWriteFault &operator=(const ScopedWriteFault &) = delete;
};

// A working copy and a folder outside it, both temporary.
struct WorkingCopyDirs {
    QTemporaryDir base;
    QString root = base.path() + QStringLiteral("/copy");
    QString outside = base.path() + QStringLiteral("/outside");

    WorkingCopyDirs()
    {
        QDir().mkpath(root);
        QDir().mkpath(outside);
    }
};

} // namespace qel::test
