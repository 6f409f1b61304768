/*
 * Checks how a project's mirror under "~/QEL-Projects" keeps its checkout record, tells a checkout
 * from a plain folder, and reports in its status. The tests work on real files: they plant a
 * record with putRecord(), call a LocalProjectMirror, and read back with record() what it left on
 * disk. A second mirror of the same id stands for a later run, since it can know only what the
 * first one wrote. The projects folder is removed around each test, so HOME must be one the tests
 * may delete from.
 */
#include "FilesTestSupport.h"

#include "workspace/files/LocalProjectMirror.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Every test starts with an empty "~/QEL-Projects" under the test's own HOME.
class LocalProjectMirrorTest : public ::testing::Test
{
protected:
    // The folder is removed, not just emptied: some tests end by checking that it does not exist,
    // so one left by an earlier run would fail them.
    void SetUp() override { QDir(projects).removeRecursively(); }
    void TearDown() override { QDir(projects).removeRecursively(); }

    // Text that is no JSON object gives an empty object here, so a check that a key is missing
    // also passes without a record. The tests therefore check the origin or a time beside it.
    QJsonObject record(const QString &projectId) const
    {
        return QJsonDocument::fromJson(fileContent(projects + u'/' + projectId, u".qel/checkout.json"_s)).object();
    }

    // Writes the bytes as they are, so that damaged records can be planted too.
    void putRecord(const QString &projectId, const QByteArray &json) const
    {
        putFile(projects + u'/' + projectId, u".qel/checkout.json"_s, json);
    }

    // Members are initialized in the order they are declared, so home must stay before projects,
    // which is built from it.
    const QString home = QDir::homePath();
    const QString projects = home + u"/QEL-Projects"_s;
};

// Checks the shape only: UTC, whole seconds, a "Z" at the end. A missing key gives an undefined
// value, which is no string and so fails.
bool isTimeStamp(const QJsonValue &value)
{
    static const QRegularExpression pattern(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s);
    return value.isString() && pattern.match(value.toString()).hasMatch();
}

TEST_F(LocalProjectMirrorTest, ANewMirrorCreatesNothingAndShowsItsFolderUnderHome)
{
    const LocalProjectMirror mirror(u"p1"_s);
    EXPECT_TRUE(mirror.isAvailable());
    EXPECT_EQ(mirror.rootPath(), projects + u"/p1"_s);
    EXPECT_EQ(mirror.displayPath(), u"~/QEL-Projects/p1"_s);
    EXPECT_EQ(mirror.metaPath(), projects + u"/p1/.qel/checkout.json"_s);
    EXPECT_EQ(mirror.status(), QString());
    EXPECT_FALSE(mirror.lastSyncedAt().isValid());
    EXPECT_EQ(mirror.checkoutOrigin(), std::nullopt);
    EXPECT_FALSE(mirror.hasLocalCheckout());
    // Comes last, so that it covers the questions above as well as the constructor: asking a
    // mirror about its checkout must not create the folder.
    EXPECT_FALSE(QFileInfo::exists(projects));
}

TEST_F(LocalProjectMirrorTest, AFolderCountsAsACheckoutOnlyWithARecordOrProjectSigns)
{
    const QString root = projects + u"/p1"_s;
    // A README alone is no sign of a project; the "lib" folder added next is what tips the answer.
    putFile(root, u"README.md"_s);
    EXPECT_FALSE(LocalProjectMirror(u"p1"_s).hasLocalCheckout());
    putFolder(root, u"lib"_s);
    EXPECT_TRUE(LocalProjectMirror(u"p1"_s).hasLocalCheckout());

    // A record that does not parse still makes the folder a checkout, but names no origin.
    putFile(projects + u"/p2"_s, u".qel/checkout.json"_s, "{not json");
    const LocalProjectMirror damaged(u"p2"_s);
    EXPECT_TRUE(damaged.hasLocalCheckout());
    EXPECT_EQ(damaged.checkoutOrigin(), std::nullopt);
}

TEST_F(LocalProjectMirrorTest, TheRecordRoundTrips)
{
    {
        // This mirror ends with the block, so the one made below has to take the origin from the
        // disk.
        LocalProjectMirror mirror(u"p1"_s);
        QSignalSpy originChanged(&mirror, &LocalProjectMirror::checkoutOriginChanged);
        mirror.markCheckout(LocalCheckoutOrigin::CloudImport);
        mirror.markCheckout(LocalCheckoutOrigin::CloudImport);
        // The second mark names the origin already held, so only the first one signals.
        EXPECT_EQ(originChanged.count(), 1);
    }
    const QJsonObject written = record(u"p1"_s);
    EXPECT_EQ(written.keys(), (QStringList{u"downloadedAt"_s, u"origin"_s}));
    EXPECT_EQ(written.value("origin"_L1), u"cloud_import"_s);
    EXPECT_TRUE(isTimeStamp(written.value("downloadedAt"_L1)));
    // The record is written as compact JSON. Neither the origin nor the time holds a space, so one
    // found here would come from indentation.
    EXPECT_FALSE(fileContent(projects + u"/p1"_s, u".qel/checkout.json"_s).contains(' '));

    LocalProjectMirror reread(u"p1"_s);
    EXPECT_EQ(reread.checkoutOrigin(), LocalCheckoutOrigin::CloudImport);
    EXPECT_TRUE(reread.hasLocalCheckout());

    reread.markBackupNow();
    const QJsonObject backedUp = record(u"p1"_s);
    EXPECT_EQ(backedUp.value("downloadedAt"_L1), written.value("downloadedAt"_L1));
    EXPECT_TRUE(isTimeStamp(backedUp.value("lastBackupAt"_L1)));
    // The times are kept as plain text: "t" and "b" are no dates and still come back unchanged.
    EXPECT_EQ(LocalCheckoutMeta::fromJson(LocalCheckoutMeta{LocalCheckoutOrigin::MacCreated, u"t"_s, u"b"_s}.toJson()),
              (LocalCheckoutMeta{LocalCheckoutOrigin::MacCreated, u"t"_s, u"b"_s}));
}

TEST_F(LocalProjectMirrorTest, RecordsThatDoNotDecodeReadAsAbsentAndAreReplaced)
{
    // One fault each: an unknown origin, a missing time, times that are numbers, times far in the
    // future, an array instead of an object, and an empty file. A fault in the optional backup
    // time spoils the whole record, even with a good origin and download time.
    const QList<QByteArray> undecodable{
        R"({"origin":"somewhere","downloadedAt":"2024-01-01T00:00:00Z"})",
        R"({"origin":"mac_created"})",
        R"({"origin":"mac_created","downloadedAt":7})",
        R"({"origin":"mac_created","downloadedAt":"2024-01-01T00:00:00Z","lastBackupAt":5})",
        R"({"origin":"mac_created","downloadedAt":"9999-01-01T00:00:00Z"})",
        R"({"origin":"mac_created","downloadedAt":"2024-01-01T00:00:00Z","lastBackupAt":"3024-01-01T00:00:00Z"})",
        R"(["mac_created"])",
        "",
    };
    for (const QByteArray &json : undecodable) {
        // Overwrites the valid record the previous round left, and a new mirror is made after it,
        // so no round sees the origin of the one before.
        putRecord(u"p1"_s, json);
        LocalProjectMirror mirror(u"p1"_s);
        EXPECT_EQ(mirror.checkoutOrigin(), std::nullopt) << json.toStdString();
        mirror.markCheckout(LocalCheckoutOrigin::MacCreated);
        const QJsonObject replaced = record(u"p1"_s);
        EXPECT_EQ(replaced.value("origin"_L1), u"mac_created"_s);
        EXPECT_TRUE(isTimeStamp(replaced.value("downloadedAt"_L1))) << json.toStdString();
        // Nothing is carried over from a record that did not decode, so the backup time in the
        // year 3024 is gone too.
        EXPECT_FALSE(replaced.contains("lastBackupAt"_L1));
    }
}

TEST_F(LocalProjectMirrorTest, MarkingKeepsTheFirstDownloadTimeAndTheBackupTime)
{
    putRecord(
        u"p1"_s,
        R"({"origin":"cloud_import","downloadedAt":"2020-01-01T00:00:00Z","lastBackupAt":"2021-01-01T00:00:00Z","extra":1})");
    LocalProjectMirror mirror(u"p1"_s);
    EXPECT_EQ(mirror.checkoutOrigin(), LocalCheckoutOrigin::CloudImport);
    mirror.markCheckout(LocalCheckoutOrigin::MacCreated);
    // Compares the whole object: both times stay, the origin changes, and the unknown key "extra"
    // is not carried along.
    EXPECT_EQ(
        record(u"p1"_s),
        QJsonDocument::fromJson(
            R"({"origin":"mac_created","downloadedAt":"2020-01-01T00:00:00Z","lastBackupAt":"2021-01-01T00:00:00Z"})")
            .object());

    // The record changes on disk while the mirror lives. A null backup time is written back as no
    // key at all, not as null.
    putRecord(u"p1"_s, R"({"origin":"cloud_import","downloadedAt":"2020-01-01T00:00:00Z","lastBackupAt":null})");
    mirror.markCheckout(LocalCheckoutOrigin::CloudImport);
    EXPECT_FALSE(record(u"p1"_s).contains("lastBackupAt"_L1));

    // The mark works from the record on disk, not from the time read earlier: the empty download
    // time survives a backup, and only marking a checkout fills it in.
    putRecord(u"p1"_s, R"({"origin":"cloud_import","downloadedAt":""})");
    mirror.markBackupNow();
    EXPECT_EQ(record(u"p1"_s).value("downloadedAt"_L1), QString());
    mirror.markCheckout(LocalCheckoutOrigin::CloudImport);
    EXPECT_TRUE(isTimeStamp(record(u"p1"_s).value("downloadedAt"_L1)));
}

// With no record to take an origin from, a backup has to choose one, and it also sets a download
// time, without which the record would not decode.
TEST_F(LocalProjectMirrorTest, ABackupWithoutRecordOrOriginCountsAsACloudImport)
{
    LocalProjectMirror mirror(u"p1"_s);
    mirror.markBackupNow();
    const QJsonObject written = record(u"p1"_s);
    EXPECT_EQ(written.value("origin"_L1), u"cloud_import"_s);
    EXPECT_TRUE(isTimeStamp(written.value("downloadedAt"_L1)));
    EXPECT_TRUE(isTimeStamp(written.value("lastBackupAt"_L1)));
    EXPECT_EQ(mirror.checkoutOrigin(), LocalCheckoutOrigin::CloudImport);
}

TEST_F(LocalProjectMirrorTest, PreparingAMacCreatedCheckoutLeavesFolderRecordAndStatus)
{
    LocalProjectMirror mirror(u"p1"_s);
    mirror.prepareMacCreatedCheckout();
    EXPECT_TRUE(isFolderAt(projects, u"p1/.qel"_s));
    const QJsonObject written = record(u"p1"_s);
    EXPECT_EQ(written.value("origin"_L1), u"mac_created"_s);
    // Preparing a checkout is no backup, so no backup time may appear.
    EXPECT_FALSE(written.contains("lastBackupAt"_L1));
    EXPECT_EQ(mirror.status(), u"Local project ready · ~/QEL-Projects/p1"_s);
    EXPECT_EQ(mirror.checkoutOrigin(), LocalCheckoutOrigin::MacCreated);
}

TEST_F(LocalProjectMirrorTest, AFailedRecordWriteStillTakesTheOrigin)
{
    // A plain file named ".qel" keeps the record's folder from being made, so the write must fail.
    putFile(projects, u"p1/.qel"_s, "a file where the record's folder belongs");
    LocalProjectMirror mirror(u"p1"_s);
    mirror.markCheckout(LocalCheckoutOrigin::MacCreated);
    EXPECT_EQ(mirror.checkoutOrigin(), LocalCheckoutOrigin::MacCreated);
    EXPECT_TRUE(mirror.hasLocalCheckout());
    // The file in the way is the user's and must not be replaced to make room for the record.
    EXPECT_TRUE(isFileAt(projects, u"p1/.qel"_s));
}

TEST_F(LocalProjectMirrorTest, WritesAndBackupsReportInTheStatus)
{
    LocalProjectMirror mirror(u"p1"_s);
    QSignalSpy statusChanged(&mirror, &LocalProjectMirror::statusChanged);
    // An empty list of files is still a sync: the project's folder is made and the status counts 0
    // files.
    ASSERT_TRUE(mirror.materialize({}));
    EXPECT_TRUE(isFolderAt(projects, u"p1"_s));
    EXPECT_EQ(mirror.status(), u"Synced 0 file(s) → ~/QEL-Projects/p1"_s);
    EXPECT_TRUE(mirror.lastSyncedAt().isValid());

    // Writing files leaves no record; the backup noted next is what creates it.
    EXPECT_FALSE(QFileInfo::exists(mirror.metaPath()));

    mirror.noteBackupSucceeded(3);
    EXPECT_EQ(mirror.status(), u"Cloud backup · 3 files"_s);
    EXPECT_TRUE(isTimeStamp(record(u"p1"_s).value("lastBackupAt"_L1)));
    // One change for the sync and one for the backup; writing the record adds none of its own.
    EXPECT_EQ(statusChanged.count(), 2);
}

TEST_F(LocalProjectMirrorTest, AnUnsafeProjectIdGetsNoWorkingCopy)
{
    // Ids that name no single folder below the projects folder: one that climbs out, the folder
    // itself, an empty one, and one with a separator.
    for (const QString &id : {u"../escape"_s, u"."_s, QString(), u"a/b"_s}) {
        LocalProjectMirror mirror(id);
        EXPECT_FALSE(mirror.isAvailable()) << id.toStdString();
        EXPECT_EQ(mirror.status(), WorkingCopy::unavailableText());
        mirror.prepareMacCreatedCheckout();
        mirror.markCheckout(LocalCheckoutOrigin::CloudImport);
        mirror.markBackupNow();
        // The calls before it return nothing to check, but this one must say that it was refused,
        // and not pass for a sync of no files.
        const auto written = mirror.materialize({{u"lib/main.dart"_s, u"x"_s}});
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind, WorkingCopyError::Kind::Refused);
        EXPECT_EQ(mirror.status(), WorkingCopy::unavailableText());
        EXPECT_FALSE(mirror.hasLocalCheckout());
        EXPECT_EQ(mirror.checkoutOrigin(), std::nullopt);
        EXPECT_TRUE(mirror.workingCopy().readProject().files.isEmpty());
        EXPECT_EQ(mirror.workingCopy().flutterProjectRoot(), std::nullopt);
    }
    EXPECT_FALSE(QFileInfo::exists(projects));
    // Joined to the projects folder, "../escape" would be "~/QEL-Projects/../escape", which is
    // "~/escape".
    EXPECT_FALSE(QFileInfo::exists(home + u"/escape"_s));
    EXPECT_FALSE(QFileInfo::exists(home + u"/.qel"_s));
}

} // namespace
