#include "WorkspaceServiceTest.h"

#include "service/APIClient.h"
#include "support/TestCases.h"
#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/files/SnapshotCopiesRecord.h"
#include "workspace/files/WorkingCopyBackups.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using standin::ScriptedReply;
using standin::StoredFile;

namespace {

class ProjectHistory : public WorkspaceServiceTest
{
protected:
    // Newest first already: s0 is dated 31 January and each next one a day earlier, so s29 has 31
    // - 29 = 2, "2024-01-02". More than 31 entries would run out of days.
    QJsonArray snapshotEntries(int count)
    {
        QJsonArray entries;
        for (int i = 0; i < count; ++i)
            entries.append(QJsonObject{{u"id"_s, u"s%1"_s.arg(i)},
                                       {u"createdAt"_s, u"2024-01-%1T00:00:00Z"_s.arg(31 - i, 2, 10, QChar(u'0'))}});
        return entries;
    }

    // Counts from 0 without padding, so 200 files are f0.ts to f199.ts. heldFiles() below counts
    // from 1 with three digits, so lists of the same length from the two are different sets of
    // paths.
    static QList<WorkspaceFileItem> numberedFiles(int count)
    {
        QList<WorkspaceFileItem> files;
        for (int i = 0; i < count; ++i)
            files.append({u"f%1.ts"_s.arg(i), u"c"_s});
        return files;
    }

    // The ids in the order the store lists them, which is what the tests on order and on the cap
    // compare.
    QStringList ids() const
    {
        QStringList listed;
        for (const ProjectSnapshotMeta &snapshot : store.snapshots())
            listed.append(snapshot.id);
        return listed;
    }

    // Made without a working copy's root. The tests on the record of copies make stores of their
    // own with one.
    ProjectHistoryStore store{u"p1"_s, APIClient::shared()};
};

// The shape of a time the store sets itself when the service's reply names none.
bool isTimeStamp(const QString &text)
{
    static const QRegularExpression pattern(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s);
    return pattern.match(text).hasMatch();
}

} // namespace

TEST_F(ProjectHistory, AListSkipsEntriesWithoutIdOrOfAnotherTypeAndShowsTheNewestFirst)
{
    // The entries come out of order on purpose, so that the order checked below is the store's own
    // work.
    standIn().enqueue(kHistory, ScriptedReply::raw(200, R"({"messages":[],"snapshots":[
        {"id":"old","label":"Old","createdAt":"2024-01-01T00:00:00Z","fileCount":3},
        {"label":"no id","createdAt":"2030-01-01T00:00:00Z"},
        7,
        {"id":"bare"},
        {"id":"new","label":"New","createdAt":"2025-01-01T00:00:00Z","fileCount":2.5},
        {"id":5,"label":"numeric id"},
        {"id":"","label":"empty id"}]})"));
    awaitTask(store.load());

    // Missing fields get defaults: "bare" is labelled "Snapshot", has no time and so sorts last. A
    // count of 2.5 is no whole number and reads as 0. An empty or numeric id counts as none.
    EXPECT_EQ(store.snapshots(), (QList<ProjectSnapshotMeta>{{u"new"_s, u"New"_s, u"2025-01-01T00:00:00Z"_s, 0},
                                                             {u"old"_s, u"Old"_s, u"2024-01-01T00:00:00Z"_s, 3},
                                                             {u"bare"_s, u"Snapshot"_s, QString(), 0}}));
    EXPECT_EQ(store.status(), u"3 snapshot(s)"_s);
    EXPECT_FALSE(store.isBusy());
}

TEST_F(ProjectHistory, RepliesWithoutAListReadAsNoSnapshots)
{
    // All of these arrive with status 200, so a list that is missing or of the wrong type is an
    // empty History, not an error.
    for (const char *body : {"{}", R"({"snapshots":"none"})", R"({"snapshots":[]})", R"({"snapshots":[1,"x"]})"}) {
        SCOPED_TRACE(body);
        standIn().enqueue(kHistory, ScriptedReply::raw(200, body));
        awaitTask(store.load());
        EXPECT_TRUE(store.snapshots().isEmpty());
        EXPECT_EQ(store.status(), u"No snapshots yet"_s);
    }
}

TEST_F(ProjectHistory, AFailedListKeepsThePreviousOneAndShowsTheError)
{
    standIn().state().takeSnapshot(u"p1"_s, u"First"_s, {{u"a.ts"_s, u"a"_s}});
    awaitTask(store.load());
    ASSERT_EQ(store.snapshots().size(), 1);
    EXPECT_EQ(store.snapshots().constFirst().label, u"First"_s);
    EXPECT_EQ(store.snapshots().constFirst().fileCount, 1);

    // A copy, to compare with after the failed load. The error text of the reply becomes the
    // status, while the rows stay as they were.
    const QList<ProjectSnapshotMeta> before = store.snapshots();
    standIn().enqueue(kHistory, ScriptedReply::raw(500, R"({"error":"History is down"})"));
    awaitTask(store.load());
    EXPECT_EQ(store.snapshots(), before);
    EXPECT_EQ(store.status(), u"History is down"_s);
}

TEST_F(ProjectHistory, ASnapshotOfMoreThan200FilesSendsTheFirstAndSaysSo)
{
    // The reply names only an id. Label, file count and time of the new row must then come from
    // the store itself.
    standIn().enqueue(kSnapshot, ScriptedReply::raw(200, R"({"snapshot":{"id":"s1"}})"));
    QSignalSpy busy(&store, &ProjectHistoryStore::busyChanged);
    EXPECT_TRUE(awaitTask(store.createSnapshot(u"Manual snapshot"_s, numberedFiles(250))));

    const auto sent = requestsOf(kSnapshot);
    ASSERT_EQ(sent.size(), 1);
    const QStringList paths = sentPaths(sent.constFirst());
    ASSERT_EQ(paths.size(), 200);
    EXPECT_EQ(paths.constFirst(), u"f0.ts"_s);
    // The first 200 in the order given are sent: f0.ts to f199.ts, while f200.ts to f249.ts stay
    // out.
    EXPECT_EQ(paths.constLast(), u"f199.ts"_s);
    EXPECT_EQ(sent.constFirst().json.value("projectId"_L1), u"p1"_s);
    EXPECT_EQ(sent.constFirst().json.value("label"_L1), u"Manual snapshot"_s);

    ASSERT_EQ(store.snapshots().size(), 1);
    const ProjectSnapshotMeta &created = store.snapshots().constFirst();
    EXPECT_EQ(created.id, u"s1"_s);
    EXPECT_EQ(created.label, u"Manual snapshot"_s);
    // Counts what was sent, not the 250 files offered.
    EXPECT_EQ(created.fileCount, 200);
    EXPECT_TRUE(isTimeStamp(created.createdAt)) << created.createdAt.toStdString();
    EXPECT_EQ(store.status(), u"Saved: Manual snapshot — 200 of 250 files"_s);
    // One change to busy and one back; a signal without a change would make it more.
    EXPECT_EQ(busy.count(), 2);
    EXPECT_FALSE(store.isBusy());
}

TEST_F(ProjectHistory, TextsAndLabelsAreCutToTheirBoundsAndFilesNotHeldStayOut)
{
    // A combining accent makes a character of two UTF-16 units: the cut counts characters.
    const QString accented = u"e\u0301"_s;
    QString label;
    // Makes 600 characters of two units each, 1200 units in all.
    for (int i = 0; i < 600; ++i)
        label += accented;
    // Four characters past the bound, so that the cut has something to take off.
    const QString longText = QString(ProjectHistoryStore::maxContentCharacters, u'x') + u"tail"_s;
    standIn().enqueue(kSnapshot, ScriptedReply::raw(200, R"({"snapshot":{"id":"s1","fileCount":1}})"));
    ASSERT_TRUE(
        awaitTask(store.createSnapshot(label, {{u"big.ts"_s, longText}, WorkspaceFileItem::onDisk(u"on-disk.ts"_s)})));

    const QJsonObject body = requestsOf(kSnapshot).constFirst().json;
    // 1000 units are 500 whole accented characters. A cut that counted units would stop at 500 of
    // them and send only 250 characters.
    EXPECT_EQ(body.value("label"_L1).toString(), label.left(1000));
    // A file known only as lying on disk has no text to send, so it is left out rather than sent
    // empty.
    EXPECT_EQ(sentPaths(requestsOf(kSnapshot).constFirst()), QStringList{u"big.ts"_s});
    EXPECT_EQ(body.value("files"_L1).toArray().at(0).toObject().value("content"_L1).toString().size(),
              ProjectHistoryStore::maxContentCharacters);
    // Only the label that is sent is cut; the row made here keeps it whole, as the reply names no
    // other.
    EXPECT_EQ(store.snapshots().constFirst().label, label);
    // Both losses are told: one file of the two was not sent, and the text of the other was
    // shortened.
    EXPECT_EQ(store.status(), u"Saved: "_s + label + u" — 1 of 2 files, 1 text(s) cut to 500000 characters"_s);
}

TEST_F(ProjectHistory, ACreatedSnapshotGoesFirstAndTheListKeepsThirty)
{
    standIn().enqueue(kHistory, ScriptedReply::json(200, {{u"snapshots"_s, snapshotEntries(30)}}));
    awaitTask(store.load());
    ASSERT_EQ(store.snapshots().size(), 30);

    // Dated 2020, older than all the rows listed, so that its first place shows it is put there as
    // the one just taken and not sorted in by time.
    standIn().enqueue(kSnapshot,
                      ScriptedReply::raw(200, R"({"snapshot":{"id":"fresh","createdAt":"2020-01-01T00:00:00Z"}})"));
    ASSERT_TRUE(awaitTask(store.createSnapshot(u"Before Next.js local build"_s, numberedFiles(2))));
    ASSERT_EQ(store.snapshots().size(), 30);
    EXPECT_EQ(ids().constFirst(), u"fresh"_s);
    EXPECT_EQ(ids().at(1), u"s0"_s);
    // The list was full with 30 rows, so the new one pushes the last of them out.
    EXPECT_FALSE(ids().contains(u"s29"_s));
    EXPECT_EQ(store.snapshots().constFirst().fileCount, 2);
    EXPECT_EQ(store.status(), u"Saved: Before Next.js local build"_s);
}

TEST_F(ProjectHistory, AReplyWithoutARecordReloadsTheList)
{
    // A record without an id is as good as none, since a row that names no id could not be
    // reverted to.
    for (const char *reply : {"{}", R"({"snapshot":{"label":"no id"}})"}) {
        SCOPED_TRACE(reply);
        // Clears the requests of the round before, so that the count below is this round's own.
        standIn().clearRequests();
        standIn().enqueue(kSnapshot, ScriptedReply::raw(200, reply));
        standIn().enqueue(kHistory, ScriptedReply::json(200, {{u"snapshots"_s, snapshotEntries(2)}}));
        QStringList statuses;
        const auto connection = QObject::connect(&store, &ProjectHistoryStore::statusChanged, &store,
                                                 [&] { statuses.append(store.status()); });
        EXPECT_TRUE(awaitTask(store.createSnapshot(u"Manual snapshot"_s, numberedFiles(1))));
        // The lambda writes to a list that ends with this round, while the store goes on
        // signalling in the next one.
        QObject::disconnect(connection);

        // The snapshot is reported as saved before the reload puts its own count there.
        EXPECT_EQ(statuses, (QStringList{u"Snapshot saved"_s, u"2 snapshot(s)"_s}));
        EXPECT_EQ(count(kHistory), 1);
        EXPECT_FALSE(store.isBusy());
    }
}

TEST_F(ProjectHistory, ACutSnapshotStillSaysSoAfterTheReload)
{
    standIn().enqueue(kSnapshot, ScriptedReply::raw(200, "{}"));
    EXPECT_TRUE(awaitTask(store.createSnapshot(u"Manual snapshot"_s, numberedFiles(201))));
    // A plain reload would end with the number of snapshots. When files were left out, that must
    // stay readable, so the note outlasts the reload.
    EXPECT_EQ(store.status(), u"Snapshot saved — 200 of 201 files"_s);
    EXPECT_EQ(count(kHistory), 1);
}

TEST_F(ProjectHistory, ARevertPutsTheServicesFilesBackAndEndsWithTheReload)
{
    const QString id = standIn().state().takeSnapshot(u"p1"_s, u"Good"_s, {{u"a.ts"_s, u"good"_s}}).id;
    // The service now holds a changed file and one the snapshot does not know; the revert must
    // restore the first and remove the second.
    setCloudFiles({{u"a.ts"_s, u"broken"_s}, {u"b.ts"_s, u"new"_s}});
    EXPECT_TRUE(awaitTask(store.revert(id)));
    EXPECT_EQ(cloudFiles(), (QList<StoredFile>{{u"a.ts"_s, u"good"_s}}));
    // The status is that of the reload, which comes after the revert itself.
    EXPECT_EQ(store.status(), u"1 snapshot(s)"_s);
    EXPECT_EQ(requestsOf(kRevert).constFirst().json.value("snapshotId"_L1), id);
    EXPECT_FALSE(store.isBusy());

    // A revert that fails shows the service's words and reloads nothing, so the reason is not
    // overwritten by a count.
    standIn().clearRequests();
    EXPECT_FALSE(awaitTask(store.revert(u"missing"_s)));
    EXPECT_EQ(store.status(), u"Snapshot not found"_s);
    EXPECT_EQ(count(kHistory), 0);
}

TEST_F(ProjectHistory, BusyHoldsUntilTheLastOfOverlappingRequestsEnds)
{
    // Keeps the first request open while a second one starts and ends.
    holdNext(kSnapshot, ScriptedReply::raw(200, R"({"snapshot":{"id":"held"}})"));
    auto held = store.createSnapshot(u"Held"_s, numberedFiles(1));
    waitForHeldReply();
    EXPECT_TRUE(store.isBusy());
    EXPECT_TRUE(awaitTask(store.createSnapshot(u"Quick"_s, numberedFiles(1))));
    // The quick request has ended, but the held one has not. Clearing busy at the first end would
    // let it go too early.
    EXPECT_TRUE(store.isBusy());
    standIn().releaseHeld();
    EXPECT_TRUE(awaitTask(std::move(held)));
    EXPECT_FALSE(store.isBusy());
    // Rows go in as their replies arrive, not as they were asked for: the held snapshot was
    // started first and lands on top.
    EXPECT_EQ(store.snapshots().constFirst().id, u"held"_s);
    EXPECT_EQ(store.snapshots().size(), 2);
}

TEST_F(ProjectHistory, AListLoadSupersededByANewerOneIsDropped)
{
    holdNext(kHistory, ScriptedReply::json(200, {{u"snapshots"_s, snapshotEntries(3)}}));
    auto stale = store.load();
    // Makes sure the first load is already at the service before the second starts, so that it is
    // the older one.
    waitForHeldReply();
    standIn().enqueue(kHistory, ScriptedReply::json(200, {{u"snapshots"_s, snapshotEntries(1)}}));
    awaitTask(store.load());
    // The older reply, with three rows, arrives after the newer one with a single row. Taking it
    // would put an outdated list back.
    standIn().releaseHeld();
    awaitTask(std::move(stale));
    EXPECT_EQ(ids(), QStringList{u"s0"_s});
    EXPECT_EQ(store.status(), u"1 snapshot(s)"_s);
}

TEST_F(ProjectHistory, TheProjectIdIsSentPercentEncoded)
{
    // Unencoded, the "&" would end the value after "p 1" and the "#" would cut off the rest as a
    // fragment. The slash and the umlaut must survive the way as well.
    const QString id = u"p 1&x=y#z/ü"_s;
    addProject(id);
    ProjectHistoryStore odd(id, APIClient::shared());
    awaitTask(odd.load());
    const auto lists = requestsOf(kHistory);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists.constFirst().query.queryItemValue(u"projectId"_s, QUrl::FullyDecoded), id);
    EXPECT_EQ(odd.status(), u"No snapshots yet"_s);
}

TEST_F(ProjectHistory, ClosingTheStoreMidRequestTouchesNothing)
{
    auto closing = std::make_unique<ProjectHistoryStore>(u"p1"_s, APIClient::shared());
    holdNext(kSnapshot, ScriptedReply::raw(200, R"({"snapshot":{"id":"s1"}})"));
    auto create = closing->createSnapshot(u"Manual snapshot"_s, numberedFiles(1));
    waitForHeldReply();
    // The store goes while its request is under way. The task goes on without it and must not
    // touch its members when the reply comes.
    closing.reset();
    standIn().releaseHeld();
    // The snapshot was taken at the service, so the result is still true although no store is left
    // to list it.
    EXPECT_TRUE(awaitTask(std::move(create)));

    closing = std::make_unique<ProjectHistoryStore>(u"p1"_s, APIClient::shared());
    holdNext(kHistory, ScriptedReply::json(200, {{u"snapshots"_s, snapshotEntries(2)}}));
    auto load = closing->load();
    waitForHeldReply();
    closing.reset();
    standIn().releaseHeld();
    awaitTask(std::move(load));
    // The only list request is the load's own; the closed store's snapshot asked for none.
    EXPECT_EQ(count(kHistory), 1);
}

namespace {

// A list of files and the paths a snapshot of them would leave out or shorten, in the order they
// are reported.
struct OutsideCase {
    std::string name;
    QList<WorkspaceFileItem> files;
    QStringList outside;
};

class OutsideSnapshotTest : public ::testing::TestWithParam<OutsideCase>
{
};

// The target of the reverts below. The snapshot kept before a revert is a different one, with an
// id of its own.
const ProjectSnapshotMeta kStart{u"s0"_s, u"Start"_s, u"2026-12-15T17:00:00Z"_s, 3};

// Padded to three digits, so that sorting by name and by number agree: f001.ts comes first,
// f200.ts is the last one within the cap.
QList<WorkspaceFileItem> heldFiles(int count)
{
    QList<WorkspaceFileItem> files;
    for (int i = 1; i <= count; ++i)
        files.append({u"f%1.ts"_s.arg(i, 3, 10, QChar(u'0')), u"c"_s});
    return files;
}

} // namespace

// What a snapshot of the files would not hold whole, at the cap and one past it.
TEST_P(OutsideSnapshotTest, NamesWhatTheSnapshotCannotHoldWhole)
{
    QStringList paths;
    for (const WorkspaceFileItem &file : ProjectHistoryStore::outsideSnapshot(GetParam().files))
        paths.append(file.path());
    EXPECT_EQ(paths, GetParam().outside);
}

INSTANTIATE_TEST_SUITE_P(Files, OutsideSnapshotTest,
                         ::testing::Values(OutsideCase{"at_the_cap", heldFiles(200), {}},
                                           OutsideCase{"one_past_the_cap", heldFiles(201), {u"f201.ts"_s}},
                                           OutsideCase{"fifty_past_the_cap", heldFiles(250),
                                                       [] {
                                                           // Written without padding, which makes no difference
                                                           // here: numbers from 201 to 250 have three digits
                                                           // anyway.
                                                           QStringList past;
                                                           for (int i = 201; i <= 250; ++i)
                                                               past.append(u"f%1.ts"_s.arg(i));
                                                           return past;
                                                       }()},
                                           OutsideCase{"a_file_not_held",
                                                       {{u"a.ts"_s, u"a"_s}, WorkspaceFileItem::onDisk(u"big.json"_s)},
                                                       {u"big.json"_s}},
                                           OutsideCase{"a_text_it_would_cut",
                                                       {{u"long.ts"_s,
                                                         QString(ProjectHistoryStore::maxContentCharacters + 1, u'x')}},
                                                       {u"long.ts"_s}}),
                         CaseName());

// Past the cap the current files are never taken for a listed snapshot's: each revert keeps them
// anew, with the copies of what the snapshot cannot hold named for it.
TEST_F(ProjectHistory, KeepingFilesPastTheCapTakesANewSnapshotAndKnowsWhereTheRestWasCopied)
{
    // Names f201.ts, the one file of the 201 that the cap keeps out of the snapshot.
    const SetAsideFiles copies{.backupFolder = u".qel/backup/20260101-120000"_s, .copied = {u"f201.ts"_s}};
    standIn().enqueue(kSnapshot, ScriptedReply::raw(200, R"({"snapshot":{"id":"b1"}})"));
    ASSERT_TRUE(awaitTask(store.keepBeforeRevert(kStart, heldFiles(201), copies)));
    ASSERT_TRUE(store.keptBeside(u"b1"_s));
    EXPECT_EQ(store.keptBeside(u"b1"_s)->copied, copies.copied);
    EXPECT_EQ(store.keptBeside(u"b1"_s)->backupFolder, copies.backupFolder);
    // The snapshot holds 200 of these 201 files, so it must not pass for a copy of them all.
    EXPECT_FALSE(store.snapshotHolding(heldFiles(201)));
    EXPECT_FALSE(store.keptBeside(u"other"_s));

    // The same files again. If the first snapshot were taken for them, no second request would be
    // sent.
    standIn().enqueue(kSnapshot, ScriptedReply::raw(200, R"({"snapshot":{"id":"b2"}})"));
    ASSERT_TRUE(awaitTask(store.keepBeforeRevert(kStart, heldFiles(201), copies)));
    EXPECT_EQ(count(kSnapshot), 2) << "a snapshot of 200 cannot stand for 201 files";

    // These files have other names than the ones kept before, so no listed snapshot stands for
    // them and a third is taken.
    standIn().enqueue(kSnapshot, ScriptedReply::raw(200, R"({"snapshot":{"id":"c1"}})"));
    ASSERT_TRUE(awaitTask(store.keepBeforeRevert(kStart, numberedFiles(200))));
    EXPECT_EQ(count(kSnapshot), 3);
    ASSERT_TRUE(store.snapshotHolding(numberedFiles(200))) << "at the cap a snapshot holds them all";
    EXPECT_EQ(store.snapshotHolding(numberedFiles(200))->id, u"c1"_s) << "the row that holds them is named";
    // Both b1 and b2 hold f001.ts to f200.ts. The newer one stands first in the list and is the
    // one found.
    EXPECT_EQ(store.snapshotHolding(heldFiles(200))->id, u"b2"_s) << "the first 200 past the cap, exactly";
    // Kept without any copies, so there is nothing to name beside it.
    EXPECT_FALSE(store.keptBeside(u"c1"_s));
}

TEST_F(ProjectHistory, CopiesOfASnapshotWhoseReplyNamesNoIdAreNamedForNone)
{
    standIn().enqueue(kSnapshot, ScriptedReply::raw(200, "{}"));
    // The reload that follows a reply without an id lists s0, which may be any snapshot. Naming
    // the copies for it would promise files it has nothing to do with.
    standIn().enqueue(kHistory, ScriptedReply::json(200, {{u"snapshots"_s, snapshotEntries(1)}}));
    const SetAsideFiles copies{.backupFolder = u".qel/backup/20260101-120000"_s, .copied = {u"f201.ts"_s}};
    ASSERT_TRUE(awaitTask(store.keepBeforeRevert(kStart, heldFiles(201), copies)));
    EXPECT_FALSE(store.keptBeside(u"s0"_s));
}

// What snapshots taken before a revert could not hold is recorded in the working copy: a store of
// the next run of the app knows where the copies lie, also once their folder is gone, so that a
// revert back says what did not come back.
TEST_F(ProjectHistory, TheCopiesKeptBesideASnapshotAreKnownToTheNextStore)
{
    const QString root = projects + u"/p1"_s;
    const QString folder = u".qel/backup/20261215-180000"_s;
    // The folder is made empty: what is known of the copies comes from the record, not from
    // looking into the folder.
    ASSERT_TRUE(QDir().mkpath(root + u'/' + folder));
    const SetAsideFiles copies{.backupFolder = folder, .copied = {u"f201.ts"_s, u"f202.ts"_s}};
    {
        // This store ends with the block, so the next one can learn of b1 only from the working
        // copy.
        ProjectHistoryStore first(u"p1"_s, APIClient::shared(), root);
        standIn().enqueue(kSnapshot, ScriptedReply::raw(200, R"({"snapshot":{"id":"b1"}})"));
        ASSERT_TRUE(awaitTask(first.keepBeforeRevert(kStart, heldFiles(202), copies)));
    }
    ProjectHistoryStore next(u"p1"_s, APIClient::shared(), root);
    ASSERT_TRUE(next.keptBeside(u"b1"_s));
    EXPECT_EQ(next.keptBeside(u"b1"_s)->backupFolder, folder);
    EXPECT_EQ(next.keptBeside(u"b1"_s)->copied, copies.copied);
    // The copies belong to the snapshot that was kept, not to s0, the one the revert goes to.
    EXPECT_FALSE(next.keptBeside(u"s0"_s));

    // Without the folder the copies cannot come back, but their names must still be known so that
    // the user can be told which files are missing.
    ASSERT_TRUE(QDir(root + u'/' + folder).removeRecursively());
    EXPECT_EQ(ProjectHistoryStore(u"p1"_s, APIClient::shared(), root).keptBeside(u"b1"_s), copies)
        << "what did not come back from a folder that is gone is said";
}

// The copies kept beside a snapshot last as long as History lists it: once the list no longer does,
// their folder thins as any backup does. One taken here stays until a list has shown it.
TEST_F(ProjectHistory, CopiesOfASnapshotHistoryNoLongerListsThinAsAnyBackup)
{
    // Old enough to be thinned. Backup folders are named by their time, and "-2" gives the second
    // one of the same second a name of its own.
    const QString old = QDateTime::currentDateTime().addDays(-40).toString(u"yyyyMMdd-HHmmss"_s);
    const QString gone = u".qel/backup/"_s + old;
    const QString listed = u".qel/backup/"_s + old + u"-2"_s;
    for (const QString &folder : {gone, listed})
        putFile(root + u'/' + folder, u"f201.ts"_s, "the same bytes");
    // The same bytes in the working copy make the backup's copy of this file one that can be
    // spared.
    putFile(root, u"f201.ts"_s, "the same bytes");
    // Written before the store is made, as an earlier run would have left it.
    const SnapshotCopiesRecord record{{{u"gone"_s, {.backupFolder = gone, .copied = {u"f201.ts"_s}}},
                                       {u"s0"_s, {.backupFolder = listed, .copied = {u"f201.ts"_s}}}}};
    ASSERT_TRUE(record.write(root));
    ProjectHistoryStore history(u"p1"_s, APIClient::shared(), root);
    standIn().enqueue(kSnapshot, ScriptedReply::raw(200, R"({"snapshot":{"id":"b1"}})"));
    const SetAsideFiles taken{.backupFolder = listed, .copied = {u"f202.ts"_s}};
    // b1 is kept in this run and joins the two entries already in the record.
    ASSERT_TRUE(awaitTask(history.keepBeforeRevert(kStart, heldFiles(202), taken)));

    // Lists s0 alone: "gone" is missing because the service no longer has it, b1 because this list
    // does not show it yet. Only the first may lose its copies.
    standIn().enqueue(kHistory, ScriptedReply::json(200, {{u"snapshots"_s, snapshotEntries(1)}}));
    awaitTask(history.load());
    // Has to come after the load, which takes "gone" out of the record. Before it, the record
    // would still name that folder and keep it.
    WorkingCopyBackups::pruneExpired(root);

    EXPECT_FALSE(history.keptBeside(u"gone"_s));
    EXPECT_FALSE(QFileInfo::exists(root + u'/' + gone)) << "its only file lies in the working copy too";
    EXPECT_TRUE(history.keptBeside(u"s0"_s));
    EXPECT_TRUE(QFileInfo::exists(root + u'/' + listed + u"/f201.ts"_s)) << "named by a listed snapshot";
    EXPECT_TRUE(history.keptBeside(u"b1"_s)) << "taken here, and no list showed it yet";
    // The record on disk keeps s0 and b1, so the next run thins by the same knowledge.
    EXPECT_EQ(SnapshotCopiesRecord::read(root).bySnapshot.keys().size(), 2);
    EXPECT_FALSE(SnapshotCopiesRecord::read(root).bySnapshot.contains(u"gone"_s));
}

// The label of the snapshot a revert keeps names its target once, with the target's time.
struct LabelCase {
    const char *name;
    ProjectSnapshotMeta target;
    QString label;
};

class BeforeRevertLabelTest : public ::testing::TestWithParam<LabelCase>
{
};

TEST_P(BeforeRevertLabelTest, NamesTheTargetOnce)
{
    // A fixed time zone, so that the time in the label does not depend on the machine the test
    // runs on.
    EXPECT_EQ(ProjectHistoryStore::beforeRevertLabel(GetParam().target, QTimeZone::utc()), GetParam().label);
}

// Fractions of a second are dropped, so 18:07:00.250 shows as 18:07:00. A target that was itself
// kept before a revert is named by its time alone, as its label would otherwise nest deeper with
// each revert, or by general words when it has no time. "Before local Next.js run" shares only the
// first word and stays whole.
INSTANTIATE_TEST_SUITE_P(Targets, BeforeRevertLabelTest,
                         ::testing::Values(LabelCase{"a_manual_snapshot",
                                                     {u"s1"_s, u"Manual snapshot"_s, u"2026-12-15T18:00:05Z"_s, 4},
                                                     u"Before revert to Manual snapshot, 2026-12-15 18:00:05"_s},
                                           LabelCase{"another_of_the_same_label",
                                                     {u"s2"_s, u"Manual snapshot"_s, u"2026-12-15T18:07:00.250Z"_s, 4},
                                                     u"Before revert to Manual snapshot, 2026-12-15 18:07:00"_s},
                                           LabelCase{"one_kept_before_a_revert",
                                                     {u"s3"_s,
                                                      u"Before revert to Manual snapshot, 2026-12-15 18:00:05"_s,
                                                      u"2026-12-15T18:10:00Z"_s, 4},
                                                     u"Before revert to the snapshot of 2026-12-15 18:10:00"_s},
                                           LabelCase{"one_kept_before_a_revert_without_a_time",
                                                     {u"s4"_s, u"Before revert to Start"_s, QString(), 4},
                                                     u"Before revert to an earlier snapshot taken before a revert"_s},
                                           LabelCase{"a_label_that_only_begins_alike",
                                                     {u"s5"_s, u"Before local Next.js run"_s, QString(), 4},
                                                     u"Before revert to Before local Next.js run"_s}),
                         CaseName());

// The record lies in the project, which may come from anywhere: an entry that names a folder
// outside the backups or an unsafe path is skipped, the others are read.
TEST(SnapshotCopiesRecordTest, KeepsItsEntriesAndSkipsOnesThatLeadOutside)
{
    const SnapshotCopiesRecord record{{{u"b1"_s, {.backupFolder = u".qel/backup/1"_s, .copied = {u"src/a.ts"_s}}},
                                       {u"b2"_s, {.backupFolder = u".qel/backup/2"_s, .copied = {u"b.ts"_s}}}}};
    EXPECT_EQ(SnapshotCopiesRecord::fromJson(record.toJson()), record);

    // The folder must lie directly in ".qel/backup": one that climbs out, one a level deeper and
    // one elsewhere are skipped. So are entries with a path that leaves the project or enters
    // ".git", with an empty or missing id, and one that is no object.
    const SnapshotCopiesRecord read = SnapshotCopiesRecord::fromJson(R"({"snapshots": [
        {"snapshotId": "ok", "backupFolder": ".qel/backup/3", "copied": ["a.ts"]},
        {"snapshotId": "up", "backupFolder": ".qel/backup/../../..", "copied": ["a.ts"]},
        {"snapshotId": "deep", "backupFolder": ".qel/backup/3/x", "copied": ["a.ts"]},
        {"snapshotId": "elsewhere", "backupFolder": "src", "copied": ["a.ts"]},
        {"snapshotId": "escape", "backupFolder": ".qel/backup/3", "copied": ["../../etc/passwd"]},
        {"snapshotId": "git", "backupFolder": ".qel/backup/3", "copied": [".git/config"]},
        {"snapshotId": "", "backupFolder": ".qel/backup/3", "copied": ["a.ts"]},
        {"backupFolder": ".qel/backup/3", "copied": ["a.ts"]},
        7]})");
    EXPECT_EQ(read.bySnapshot.keys(), QStringList{u"ok"_s});
    // Text that is empty, an array, or holds something other than a list of snapshots reads as a
    // record without entries.
    for (const QByteArray &broken : {QByteArray(), QByteArray("[]"), QByteArray("{\"snapshots\": 3}")})
        EXPECT_TRUE(SnapshotCopiesRecord::fromJson(broken).bySnapshot.isEmpty()) << broken.toStdString();
}
