// A write the disk refuses (a full disk) is said and never forgotten: the editor keeps the text as
// unsaved with the error, a backup does not pass for a save, and a reload, a pass over the disk or
// a pull keeps the text; once the disk has room again, the next save writes it and the error is
// gone. Each road runs on a disk that refuses writes by injection and on a real file system that
// is full.
#include "WorkspaceServiceTest.h"

#include "support/SmallFileSystem.h"
#include "workspace/files/FilesStore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::StoredFile;

namespace {

const QString kMain = u"lib/main.dart"_s;
const QString kOriginal = u"void main() {}\n"_s;
const QString kTyped = u"void main() { typedOnAFullDisk(); }\n"_s;
const QList<StoredFile> kProject{{u"pubspec.yaml"_s, u"name: app\n"_s},
                                 {kMain, kOriginal},
                                 {u"README.md"_s, u"# App\n"_s},
                                 {u"test/widget_test.dart"_s, u"void main() {}\n"_s}};

enum class Disk {
    Injected, // every write of the working copy's files fails with ENOSPC
    Small,    // the projects folder is a small file system, filled up
};

// How the text that the disk cannot take comes into the project.
enum class Entry {
    Typing,    // the editor's keystrokes, then the autosave
    Save,      // the toolbar's Save
    BeforeRun, // the write Run makes first
    FromAgent, // a file the chat's agents wrote
};

struct FullDiskRoad {
    std::string name;
    Entry entry;
    Disk disk;
};

class FullDiskRoads : public WorkspaceServiceTest, public ::testing::WithParamInterface<FullDiskRoad>
{
protected:
    void SetUp() override
    {
        WorkspaceServiceTest::SetUp();
        if (GetParam().disk == Disk::Small) {
            m_small.emplace(projects);
            if (!m_small->mounted())
                GTEST_SKIP() << m_small->why().toStdString();
        }
        setCloudFiles(kProject);
        store = openStore();
        ASSERT_TRUE(store->isComplete()) << store->status().toStdString();
        store->setSelectedPath(kMain);
    }

    void TearDown() override
    {
        m_fault.reset();
        store.reset();
        m_small.reset();
        WorkspaceServiceTest::TearDown();
    }

    void fillDisk()
    {
        if (GetParam().disk == Disk::Injected) {
            m_fault.emplace(
                [inside = QString(root + u'/')](const QString &path) { return path.startsWith(inside) ? ENOSPC : 0; });
            return;
        }
        ASSERT_TRUE(m_small->fill());
    }

    void freeDisk()
    {
        if (GetParam().disk == Disk::Injected)
            m_fault.reset();
        else
            ASSERT_TRUE(m_small->free());
    }

    // The text comes in by the road of the case, and every write it makes fails.
    void enter()
    {
        switch (GetParam().entry) {
        case Entry::Typing:
            store->updateSelected(kTyped);
            waitForTheAutosave();
            return;
        case Entry::Save:
            store->setAutosaveDelay(1h);
            store->updateSelected(kTyped);
            awaitTask(store->save());
            return;
        case Entry::BeforeRun:
            store->setAutosaveDelay(1h);
            store->updateSelected(kTyped);
            awaitTask(store->ensureLocalReady());
            return;
        case Entry::FromAgent:
            store->applyRemoteFile(kMain, kTyped);
            waitForTheAutosave();
            return;
        }
    }

    // Its upload has come back, and the status it leaves is set in the same turn.
    void waitForTheAutosave()
    {
        ASSERT_TRUE(waitUntil([this] {
            return count(kUpload) > 0 && store->mirror().status().startsWith(u"Cloud backup"_s);
        })) << store->status().toStdString();
    }

    std::optional<QString> heldText(const QString &path) const
    {
        const qsizetype index = indexOfPath(store->files(), path);
        return index < 0 ? std::nullopt : std::optional(store->files().at(index).content());
    }

    std::optional<QString> cloudText(const QString &path)
    {
        for (const StoredFile &file : cloudFiles()) {
            if (file.path == path)
                return file.content;
        }
        return std::nullopt;
    }

    // The editor keeps the text, unsaved, and the status says why and where; the disk holds what
    // it held before.
    void expectTheTextUnsaved(const char *after)
    {
        SCOPED_TRACE(after);
        const QString status = store->status();
        EXPECT_TRUE(status.contains(u"No space left on device"_s) && status.contains(kMain)) << status.toStdString();
        EXPECT_FALSE(status.startsWith(u"Cloud backup"_s)) << status.toStdString();
        EXPECT_TRUE(store->isDirty()) << "Save stays on";
        EXPECT_EQ(heldText(kMain), kTyped);
        EXPECT_EQ(store->selectedContent(), kTyped);
        EXPECT_EQ(fileContent(root, kMain), kOriginal.toUtf8());
    }

    std::unique_ptr<FilesStore> store;

private:
    std::optional<SmallFileSystem> m_small;
    std::optional<ScopedWriteFault> m_fault;
};

TEST_P(FullDiskRoads, TheTextStaysUnsavedWithTheErrorUntilTheDiskTakesIt)
{
    fillDisk();
    enter();
    if (HasFatalFailure())
        return;
    expectTheTextUnsaved("the failed write");
    // From here on each step sends what it sends, and no autosave crosses the service's copy the
    // test sets.
    store->setAutosaveDelay(1h);
    // Save tries again, and says the error while it fails.
    awaitTask(store->save());
    expectTheTextUnsaved("Save");

    // The explorer's Reload: the disk's older text does not take the editor's place.
    awaitTask(store->reloadFromLocal(true));
    expectTheTextUnsaved("a reload");
    EXPECT_EQ(cloudText(kMain), kTyped) << "the backup sends the editor's text";

    awaitTask(store->readBackDisk());
    expectTheTextUnsaved("a pass over the disk");

    // A pull of a copy that lacks the text.
    setCloudFiles(kProject);
    awaitTask(store->load(true));
    expectTheTextUnsaved("a pull");

    freeDisk();
    awaitTask(store->save());
    EXPECT_EQ(fileContent(root, kMain), kTyped.toUtf8());
    EXPECT_EQ(cloudText(kMain), kTyped);
    EXPECT_EQ(store->status(), u"Cloud backup · 4 files"_s);
    EXPECT_FALSE(store->isDirty());
}

std::vector<FullDiskRoad> everyRoad()
{
    std::vector<FullDiskRoad> roads;
    for (const auto &[entry, entryName] :
         {std::pair{Entry::Typing, "typing_then_autosave"}, std::pair{Entry::Save, "save"},
          std::pair{Entry::BeforeRun, "the_write_before_run"}, std::pair{Entry::FromAgent, "a_file_from_the_agents"}}) {
        roads.push_back({std::string(entryName) + "_injected_ENOSPC", entry, Disk::Injected});
        roads.push_back({std::string(entryName) + "_full_file_system", entry, Disk::Small});
    }
    return roads;
}

INSTANTIATE_TEST_SUITE_P(Roads, FullDiskRoads, ::testing::ValuesIn(everyRoad()), CaseName());

} // namespace
