// While backups wait for changes the service made that no load has taken yet (a pull that could
// keep them nowhere on a full disk), the reload that should take them may meet a hostile answer:
// an error page, an HTML page with success, a cut list, a dropped connection, an expired session.
// Then nothing is sent, the block and its record stay, the disk keeps what it held, no markup
// reaches a text shown, and a later good reload takes the changes: disk and service then agree
// file by file. Driven for a small project and for one of 1,500 files.
#include "WorkspaceServiceTest.h"

#include "service/APIClient.h"
#include "support/TestCases.h"
#include "workspace/files/FilesNotice.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/ServiceFilesQueue.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::ScriptedReply;
using standin::StoredFile;

namespace {

const QString kRecord = u".qel/unfinished.json"_s;
const QString kRemoved = u"lib/main.dart"_s;

using Texts = QHash<QString, QByteArray>;

// How the session meets the expired token.
enum class Refresh { None, Works, Refused };

QCoro::Task<bool> renewSession(standin::StandInService *standIn)
{
    APIClient::shared().setAccessToken(standIn->state().issueSession(u"demo@example.com"_s).accessToken);
    co_return true;
}

QCoro::Task<bool> refuseRenewal()
{
    co_return false;
}

// The answer the reload gets for the service's list, made from the list the service holds.
struct HostileList {
    std::string name;
    std::function<ScriptedReply(const QByteArray &list)> reply; // none: the token has expired
    Refresh refresh = Refresh::None;
    bool taken = false; // the reload takes the changes all the same
};

void PrintTo(const HostileList &row, std::ostream *out)
{
    *out << row.name;
}

class HeldBackChanges : public WorkspaceServiceTest
{
protected:
    void TearDown() override
    {
        store.reset();
        WorkspaceServiceTest::TearDown();
    }

    static QString pathOf(int i) { return u"lib/src/part_%1.dart"_s.arg(i, 4, 10, QChar(u'0')); }

    // A project of n files and the main file, opened; a tool removes the main file while the
    // service changes it and every other file but the package's.
    void changeOnBothSides(int n)
    {
        QList<StoredFile> project{{u"pubspec.yaml"_s, u"name: app\n"_s}, {kRemoved, u"void main() {}\n"_s}};
        for (int i = 0; i < n; ++i)
            project.append({pathOf(i), u"int part%1() => %1;\n"_s.arg(i)});
        setCloudFiles(project);
        store = openStore();
        ASSERT_TRUE(store->isComplete()) << store->status().toStdString();
        store->setAutosaveDelay(1h);
        mark = store->editMark();
        ASSERT_TRUE(QFile::remove(root + u'/' + kRemoved));
        awaitTask(store->readBackDisk(), kBigProjectBound);
        ASSERT_LT(indexOfPath(store->files(), kRemoved), 0);
        for (qsizetype i = 1; i < project.size(); ++i)
            project[i].content = u"// changed by the service\n"_s + project.at(i).content;
        setCloudFiles(project);
        serviceList = QJsonDocument(QJsonObject{{u"files"_s, listOf(project)}}).toJson(QJsonDocument::Compact);
    }

    // The working copy has no room but for the record, which names the service's changes a pull
    // holds back.
    ScopedWriteFault fullDisk() const
    {
        return ScopedWriteFault(
            [inside = QString(root + u'/'), record = QString(root + u'/' + kRecord)](const QString &path) {
                return path.startsWith(inside) && path != record ? ENOSPC : 0;
            });
    }

    // Then the pull meets the full disk and holds the service's changes back.
    void holdBackChanges(int n)
    {
        ASSERT_NO_FATAL_FAILURE(changeOnBothSides(n));
        {
            const ScopedWriteFault full = fullDisk();
            awaitTask(store->pullKeepingEditsAfter(mark), kBigProjectBound);
        }
        ASSERT_FALSE(store->isComplete()) << store->status().toStdString();
        ASSERT_TRUE(QFile::exists(root + u'/' + kRecord));
        standIn().clearRequests();
    }

    static QJsonArray listOf(const QList<StoredFile> &files)
    {
        QJsonArray records;
        for (const StoredFile &file : files)
            records.append(QJsonObject{{u"path"_s, file.path}, {u"content"_s, file.content}});
        return records;
    }

    // Every file of the working copy, the program's records included.
    Texts disk() const
    {
        Texts texts;
        for (const QString &path : filesBelow(root)) {
            if (!path.startsWith(u".qel/"_s) || path == kRecord)
                texts.insert(path, fileContent(root, path));
        }
        return texts;
    }

    Texts service()
    {
        Texts texts;
        for (const StoredFile &file : cloudFiles())
            texts.insert(file.path, file.content.toUtf8());
        return texts;
    }

    // The reload meets the row's answer (every try of it, the session's repeat included).
    void reloadAgainst(const HostileList &row)
    {
        if (row.reply) {
            standIn().setOverride(kDownload, row.reply(serviceList));
        } else {
            standIn().state().expireAccessTokens();
            if (row.refresh == Refresh::Works)
                APIClient::shared().setOnUnauthorized([service = &standIn()] { return renewSession(service); });
            else if (row.refresh == Refresh::Refused)
                APIClient::shared().setOnUnauthorized(refuseRenewal);
        }
        awaitTask(store->reloadFromLocal(true), kBigProjectBound);
    }

    // The block stands as it was: nothing sent, the record and every file as they were, and the
    // status says why in a sentence without the answer's markup.
    void expectHeldBack(const Texts &before, const char *after)
    {
        SCOPED_TRACE(after);
        EXPECT_EQ(count(kUpload), 0) << "a backup went out over the service's changes";
        EXPECT_FALSE(store->isComplete());
        EXPECT_TRUE(disk() == before) << "the disk changed";
        const QString status = store->status();
        EXPECT_TRUE(status.startsWith(u"Cloud backup blocked — "_s)) << status.toStdString();
        for (const QString &shown : QStringList{status} + store->notice().lines()) {
            EXPECT_FALSE(shown.contains(u'<') || shown.contains(u"Maintenance"_s) || shown.contains(u"\"files\""_s))
                << shown.toStdString();
        }
    }

    // A good reload, in a session that works, takes the changes and backs them up.
    void expectAGoodReloadTakesThem()
    {
        standIn().clearScripts();
        APIClient::shared().setAccessToken(standIn().state().issueSession(demo).accessToken);
        awaitTask(store->reloadFromLocal(true), kBigProjectBound);
        awaitTask(store->save(), kBigProjectBound);
        EXPECT_TRUE(store->isComplete()) << store->status().toStdString();
        EXPECT_FALSE(store->isDirty()) << store->status().toStdString();
        EXPECT_TRUE(store->status().startsWith(u"Cloud backup · "_s)) << store->status().toStdString();
        Texts onDisk = disk();
        EXPECT_FALSE(onDisk.contains(kRecord));
        onDisk.remove(kRecord);
        const Texts atService = service();
        EXPECT_EQ(onDisk.size(), atService.size());
        for (auto it = atService.cbegin(); it != atService.cend(); ++it)
            EXPECT_EQ(onDisk.value(it.key(), "<missing>"), it.value()) << it.key().toStdString();
        EXPECT_EQ(fileContent(root, kRemoved), "// changed by the service\nvoid main() {}\n");
    }

    std::unique_ptr<FilesStore> store;
    quint64 mark = 0; // the edits before the tool's
    QByteArray serviceList;
};

// A list cut after that share of its bytes.
std::function<ScriptedReply(const QByteArray &)> cutAt(double share)
{
    return [share](const QByteArray &list) { return ScriptedReply::cut(list, qsizetype(double(list.size()) * share)); };
}

std::function<ScriptedReply(const QByteArray &)> always(ScriptedReply reply)
{
    return [reply](const QByteArray &) { return reply; };
}

const std::vector<HostileList> kHostileLists{
    {"error_page", always(ScriptedReply::raw(502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html"))},
    {"html_with_200", always(ScriptedReply::raw(200, "<html><body>Maintenance</body></html>", "text/html"))},
    {"list_cut_at_its_start", cutAt(0.02)},
    {"list_cut_in_its_middle", cutAt(0.5)},
    {"list_cut_before_its_end", [](const QByteArray &list) { return ScriptedReply::cut(list, list.size() - 1); }},
    {"dropped_connection", always(ScriptedReply::drop())},
    {"json_without_the_list", always(ScriptedReply::raw(200, R"({"ok":true})"))},
    {"expired_token_refresh_refused", {}, Refresh::Refused},
    {"expired_token_no_refresh", {}, Refresh::None},
    {"expired_token_refresh_works", {}, Refresh::Works, true},
};

class HostileReloads : public HeldBackChanges, public ::testing::WithParamInterface<HostileList>
{
};

TEST_P(HostileReloads, KeepTheBlockUntilAGoodReloadTakesTheChanges)
{
    holdBackChanges(3);
    if (HasFatalFailure())
        return;
    const Texts before = disk();
    reloadAgainst(GetParam());
    if (!GetParam().taken) {
        expectHeldBack(before, "the hostile reload");
        awaitTask(store->save());
        expectHeldBack(before, "a save after it");
    }
    expectAGoodReloadTakesThem();
}

INSTANTIATE_TEST_SUITE_P(Answers, HostileReloads, ::testing::ValuesIn(kHostileLists), CaseName());

// The record names 1,500 changes, and the list of 1,500 files comes cut at several points in
// turn: each reload keeps the block, and the good one after them takes every change.
TEST_F(HeldBackChanges, AListOfFifteenHundredFilesCutAnywhereKeepsTheBlock)
{
    constexpr int kFiles = 1500;
    QElapsedTimer clock;
    clock.start();
    holdBackChanges(kFiles);
    if (HasFatalFailure())
        return;
    const qint64 heldAfter = clock.restart();
    const Texts before = disk();
    ASSERT_GE(before.value(kRecord).count("\"lib/src/part_"), kFiles) << "the record names every change";
    for (const double share : {0.0, 0.001, 0.25, 0.5, 0.75, 0.999}) {
        const HostileList row{"list_cut_at_" + std::to_string(share), cutAt(share)};
        reloadAgainst(row);
        expectHeldBack(before, row.name.c_str());
    }
    reloadAgainst({"dropped_connection", always(ScriptedReply::drop())});
    expectHeldBack(before, "dropped_connection");
    const qint64 hostileAfter = clock.restart();
    expectAGoodReloadTakesThem();
    std::cout << "1,500 files: held back in " << heldAfter << " ms, seven hostile reloads in " << hostileAfter
              << " ms, the good reload and its backup in " << clock.elapsed() << " ms\n";
}

// A backup that waits for its turn behind another request, while a pull asked for before it meets
// the full disk and holds the service's changes back: by its turn memory is no longer the project,
// and the backup sends nothing that would replace them.
TEST_F(HeldBackChanges, ABackupWhoseTurnComesAfterAHeldBackPullSendsNothing)
{
    ASSERT_NO_FATAL_FAILURE(changeOnBothSides(2));
    const Texts atService = service();
    ServiceFilesQueue &queue = *store->serviceQueue();
    std::optional<ServiceFilesQueue::Turn> earlier = awaitTask(ServiceFilesQueue::take(store->serviceQueue()));
    ASSERT_TRUE(earlier);
    QCoro::Task<> pulling = store->pullKeepingEditsAfter(mark);
    ASSERT_TRUE(waitUntil([&queue] { return queue.waitingCount() == 1; }));
    QCoro::Task<> saving = store->save();
    ASSERT_TRUE(waitUntil([&queue] { return queue.waitingCount() == 2; })) << store->status().toStdString();
    ASSERT_TRUE(store->isComplete()) << "the backup began with memory whole";
    {
        const ScopedWriteFault full = fullDisk();
        earlier.reset();
        awaitTask(std::move(pulling));
        awaitTask(std::move(saving));
    }
    EXPECT_FALSE(store->isComplete());
    EXPECT_EQ(count(kUpload), 0) << "a backup went out over the service's changes";
    EXPECT_EQ(service(), atService);
    EXPECT_TRUE(store->status().startsWith(u"Cloud backup blocked — "_s)) << store->status().toStdString();
}

} // namespace
