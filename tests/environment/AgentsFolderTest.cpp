/*
 * Checks where the agents' folder is placed and that it is private to the user. A private runtime
 * folder is preferred, the cache folder is the fallback, and a link in the folder's place is an
 * error.
 */
#include "environment/AgentsFolder.h"

#include "environment/EnvironmentTestSupport.h"
#include "support/TestSupport.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

TEST(AgentsFolder, LivesInAPrivateRuntimeFolderAndIsMadePrivate)
{
    const PrivateRuntime runtime;
    const QString expected = runtime.runtimePath() + u"/qel-desktop-agents"_s;
    EXPECT_EQ(AgentsFolder::path(), expected);
    EXPECT_FALSE(QFileInfo::exists(expected)); // asking for the path touches nothing

    const Expected<QString, QString> folder = AgentsFolder::ensure();
    ASSERT_TRUE(folder) << folder.error().toStdString();
    EXPECT_EQ(*folder, expected);
    EXPECT_EQ(modeOf(expected), kPrivateFolder);

    // QFileDevice flags use one hex digit each for owner, user, group and others, so 0x7777 opens
    // the folder to everyone. The next ensure must tighten a folder that already exists, not just
    // create new ones privately.
    ASSERT_TRUE(QFile::setPermissions(expected, QFileDevice::Permissions(0x7777)));
    ASSERT_TRUE(AgentsFolder::ensure());
    EXPECT_EQ(modeOf(expected), kPrivateFolder);
}

TEST(AgentsFolder, ARuntimeFolderOthersCanEnterGivesWayToTheCacheFolder)
{
    const PrivateRuntime runtime;
    // The last two digits let the group and others read and enter, which is enough to rule the
    // runtime folder out.
    ASSERT_TRUE(QFile::setPermissions(runtime.runtimePath(), QFileDevice::Permissions(0x7755)));
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    EXPECT_EQ(AgentsFolder::path(), cache + u"/qel-desktop-agents"_s);
    ASSERT_TRUE(AgentsFolder::ensure());
    EXPECT_EQ(modeOf(AgentsFolder::path()), kPrivateFolder);
    QDir(AgentsFolder::path()).removeRecursively();
}

TEST(AgentsFolder, ASymbolicLinkInItsPlaceIsRefused)
{
    const PrivateRuntime runtime;
    QTemporaryDir elsewhere;
    // The link leads to a real folder, so a check that follows links would accept it.
    ASSERT_TRUE(QFile::link(elsewhere.path(), AgentsFolder::path()));
    const Expected<QString, QString> folder = AgentsFolder::ensure();
    ASSERT_FALSE(folder);
    EXPECT_TRUE(folder.error().contains(u"not a folder of yours"_s)) << folder.error().toStdString();
}

} // namespace
