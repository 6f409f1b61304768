#pragma once

#include "FilesTestSupport.h"

#include "workspace/files/DiskStamps.h"
#include "workspace/files/WorkingCopy.h"
#include "workspace/files/WorkspaceFileItem.h"

#include <QFile>
#include <QList>

#include <gtest/gtest.h>

#include <memory>

namespace qel::test {

inline const QString kFile = QStringLiteral("src/app.ts");

// A stamped working copy holding two files, read once and taken into memory as a load takes it,
// and memory's list.
struct Stamped {
    WorkingCopyDirs dirs;
    WorkingCopy copy{dirs.root, std::make_shared<DiskStamps>()};
    QList<WorkspaceFileItem> memory;

    Stamped()
    {
        putFile(dirs.root, kFile, "export const a = 1;\n");
        putFile(dirs.root, QStringLiteral("README.md"), "# App\n");
        takeRead();
    }

    void takeRead()
    {
        const ProjectRead read = copy.readProject();
        memory = read.files;
        copy.noteTaken(read.files, read.stats, read.seenNs);
    }

    void edit(const QByteArray &text) { memory[indexOfPath(memory, kFile)] = WorkspaceFileItem::fromUtf8(kFile, text); }
};

inline void appendTo(const QString &root, const QString &path, const QByteArray &text)
{
    QFile file(root + u'/' + path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(text);
}

} // namespace qel::test
