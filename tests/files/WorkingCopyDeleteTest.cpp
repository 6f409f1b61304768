// The user's Delete on the working copy: whatever stands there moves whole into a backup folder,
// and what of it the app had not read as it is gets named.
#include "FilesTestSupport.h"
#include "StampedCopy.h"

#include "workspace/files/WorkingCopy.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

// Exercises deleteIntoBackup on a working copy with stamps, where the disk is changed behind the
// app's back before the delete. What is on disk when takeRead runs counts as read, and what is put
// there later can be named as unseen, so the order of these steps decides the result. The tests
// then compare the report with the tree in the backup folder. Paths that may not be deleted end as
// Refused, a backup that cannot be made ends as Failed, and both leave the disk as it was.
TEST(DeleteIntoBackup, AFolderMovesWholeAndOnlyWhatTheAppNeverReadIsNamed)
{
    Stamped s;
    const QString &root = s.dirs.root;
    putFile(root, u"web/package.json"_s, "{}");
    putFile(root, u"web/.env"_s, "KEY=1");
    // Has to stand between the two groups of files: package.json and .env are known from here on,
    // and what follows is not.
    s.takeRead();
    // A tool's output, a dependency tree, a repository, and a source file the app never read.
    putFile(root, u"web/build/out.js"_s, "built");
    putFile(root, u"web/node_modules/zod/index.js"_s, "dependency");
    putFile(root, u"web/.git/HEAD"_s, "ref: refs/heads/main");
    putFile(root, u"web/src/new.ts"_s, "new");

    const auto deleted = s.copy.deleteIntoBackup(u"web"_s);
    ASSERT_TRUE(deleted) << deleted.error().message.toStdString();
    EXPECT_EQ(deleted->deleted, QStringList{u"web"_s});
    // Four files came after the read, but those below build, node_modules and .git are not worth a
    // name. They still move with the folder, as the full list below shows.
    EXPECT_EQ(deleted->deletedUnseen, QStringList{u"web/src/new.ts"_s});
    EXPECT_FALSE(existsAt(root, u"web"_s));
    EXPECT_EQ(filesBelow(root + u'/' + deleted->backupFolder + u"/web"_s),
              (QStringList{u".env"_s, u".git/HEAD"_s, u"build/out.js"_s, u"node_modules/zod/index.js"_s,
                           u"package.json"_s, u"src/new.ts"_s}));
    // The adjacent literals join into one string before arg runs, so %1 is filled although it
    // stands in the first of them.
    EXPECT_EQ(setAsideNote(*deleted), u"deleted web — kept in %1, with what changed on disk since it was last read: "
                                      u"web/src/new.ts"_s.arg(deleted->backupFolder));
}

TEST(DeleteIntoBackup, ALinkMovesAsALinkWhereverItLeads)
{
    Stamped s;
    const QString &root = s.dirs.root;
    putFile(s.dirs.outside, u"folder/kept.txt"_s, "outside");
    putLink(s.dirs.outside + u"/folder"_s, root, u"to-folder"_s);
    // A check that follows links would find nothing here and report a missing path, where the link
    // itself is what has to move.
    putLink(s.dirs.outside + u"/absent"_s, root, u"dangling"_s);

    for (const QString &link : {u"to-folder"_s, u"dangling"_s}) {
        const auto deleted = s.copy.deleteIntoBackup(link);
        ASSERT_TRUE(deleted) << deleted.error().message.toStdString();
        EXPECT_EQ(deleted->deletedUnseen, QStringList{link});
        EXPECT_FALSE(existsAt(root, link));
        // isSymLink looks at the entry itself, so this holds for the dangling link too.
        EXPECT_TRUE(QFileInfo(root + u'/' + deleted->backupFolder + u'/' + link).isSymLink());
    }
    EXPECT_EQ(filesBelow(s.dirs.outside), QStringList{u"folder/kept.txt"_s});
}

TEST(DeleteIntoBackup, NothingThereNothingThroughALinkAndNothingOutsideMoves)
{
    Stamped s;
    const QString &root = s.dirs.root;
    // The link leads to the project's own src, so the refusal below is about going through a link,
    // not about leaving the project.
    putLink(root + u"/src"_s, root, u"shared"_s);
    putFile(root, u".git/HEAD"_s, "ref");

    // A path with nothing at it is a success with an empty result, unlike the refusals below.
    const auto missing = s.copy.deleteIntoBackup(u"gone/x.ts"_s);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->isEmpty());

    const auto throughLink = s.copy.deleteIntoBackup(u"shared/app.ts"_s);
    ASSERT_FALSE(throughLink);
    EXPECT_EQ(throughLink.error().kind, WorkingCopyError::Kind::Refused);
    EXPECT_TRUE(throughLink.error().message.contains(u"shared/app.ts"_s));

    // The empty path and "." stand for the root itself, "../copy" climbs out, ".qel" holds the
    // backups, and "/etc/hosts" is absolute. A path inside the project's own .git is refused,
    // while a .git nested in a deleted folder moves along with it.
    for (const QString &path : {QString(), u"."_s, u"../copy"_s, u".qel"_s, u".git/HEAD"_s, u"/etc/hosts"_s}) {
        const auto refused = s.copy.deleteIntoBackup(path);
        ASSERT_FALSE(refused) << path.toStdString();
        EXPECT_EQ(refused.error().kind, WorkingCopyError::Kind::Refused);
    }

    EXPECT_EQ(fileContent(root, kFile), "export const a = 1;\n");
    EXPECT_TRUE(QFileInfo(root + u"/shared"_s).isSymLink());
    EXPECT_EQ(fileContent(root, u".git/HEAD"_s), "ref");
    // Neither a missing path nor a refusal may leave an empty backup folder behind.
    EXPECT_FALSE(existsAt(root, u".qel"_s));
}

TEST(DeleteIntoBackup, WhatNoBackupCanTakeStaysAndNothingIsWrittenOutside)
{
    Stamped s;
    const QString &root = s.dirs.root;
    // Backups go below ".qel", which leads elsewhere now.
    putLink(s.dirs.outside, root, u".qel"_s);

    const auto deleted = s.copy.deleteIntoBackup(kFile);
    ASSERT_FALSE(deleted);
    // Failed and not Refused: the path may be deleted, but there is no place to keep it, and
    // without a backup nothing is removed.
    EXPECT_EQ(deleted.error().kind, WorkingCopyError::Kind::Failed);
    EXPECT_EQ(deleted.error().message,
              u"Cannot delete %1: it cannot be moved into a backup folder, so it stays"_s.arg(kFile));
    EXPECT_EQ(fileContent(root, kFile), "export const a = 1;\n");
    EXPECT_EQ(filesBelow(s.dirs.outside), QStringList());
}
