#include "FilesStoreEditingTest.h"
#include "support/TestCases.h"

#include <QSignalSpy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

using Access = FilesStore::SelectedAccess;

const QString kChosen = u"src/chosen.ts"_s;

// How a file stands when it is chosen, and how the editor can have it once any read is over.
struct AccessCase {
    const char *name;
    std::optional<QString> held;      // the text memory holds; none for a file listed on disk only
    std::optional<QByteArray> onDisk; // the file's bytes in the working copy; none when it is gone
    Access access;
    QString status; // what the store says of it; "" for nothing
};

void PrintTo(const AccessCase &c, std::ostream *out)
{
    *out << c.name;
}

const QString kLongest(FilesStore::maxEditorLength, u'x');

class SelectedAccess : public FilesStoreEditing, public ::testing::WithParamInterface<AccessCase>
{
};

} // namespace

TEST_P(SelectedAccess, TheEditorHasTheWholeTextOrNothing)
{
    const AccessCase &c = GetParam();
    if (c.onDisk)
        putFile(root, kChosen, *c.onDisk);
    hold({{u"a.ts"_s, u"a"_s}, c.held ? WorkspaceFileItem(kChosen, *c.held) : WorkspaceFileItem::onDisk(kChosen)},
         u"a.ts"_s);
    store.setStatus(QString());
    ASSERT_EQ(store.selectedAccess(), Access::Editable);

    store.setSelectedPath(kChosen);
    if (!c.held) {
        // The read runs off the main thread; a small one may be over before the store awaits it.
        EXPECT_THAT(store.selectedAccess(), ::testing::AnyOf(Access::Opening, c.access));
    }
    ASSERT_TRUE(waitUntil([&] { return store.selectedAccess() != Access::Opening; }));
    EXPECT_EQ(store.selectedAccess(), c.access);
    EXPECT_EQ(store.status(), c.status);
    const WorkspaceFileItem &chosen = store.files().at(indexOfPath(store.files(), kChosen));
    if (c.access == Access::Editable) {
        EXPECT_EQ(chosen.content(), c.held.value_or(QString::fromUtf8(c.onDisk.value_or(QByteArray()))));
    } else if (!c.held) {
        EXPECT_FALSE(chosen.isHeld()) << "nothing stands for a text that was not read whole";
    }
    EXPECT_FALSE(store.isDirty()) << "reading a file is no edit";
}

INSTANTIATE_TEST_SUITE_P(
    Files, SelectedAccess,
    ::testing::Values(
        AccessCase{"held", u"held"_s, std::nullopt, Access::Editable, {}},
        AccessCase{"held_at_the_editors_bound", kLongest, std::nullopt, Access::Editable, {}},
        AccessCase{"held_over_the_editors_bound", kLongest + u'x', std::nullopt, Access::TooLarge, {}},
        AccessCase{"on_disk_over_the_bounds_of_memory",
                   std::nullopt,
                   QByteArray(WorkingCopy::maxHeldBytes + 13, 'y'),
                   Access::Editable,
                   {}},
        AccessCase{"on_disk_at_the_editors_bound", std::nullopt, kLongest.toUtf8(), Access::Editable, {}},
        AccessCase{"on_disk_over_the_editors_bound", std::nullopt, (kLongest + u'x').toUtf8(), Access::TooLarge, {}},
        AccessCase{"on_disk_past_three_bytes_a_character",
                   std::nullopt,
                   QByteArray(3 * FilesStore::maxEditorLength + 1, 'z'),
                   Access::TooLarge,
                   {}},
        AccessCase{"not_utf8", std::nullopt, QByteArray("\xff\xfe\x00 binary", 9), Access::NotText,
                   u"src/chosen.ts is not text and cannot be opened here"_s},
        AccessCase{"gone_from_disk", std::nullopt, std::nullopt, Access::Unreadable,
                   u"src/chosen.ts cannot be opened here"_s}),
    CaseName());

TEST_F(FilesStoreEditing, AReReadKeepsTheChosenLargeFileWholeInTheEditor)
{
    const QByteArray large(WorkingCopy::maxHeldBytes + 1, 'l');
    putFile(root, kChosen, large);
    putFile(root, u"a.ts"_s, "a");
    awaitTask(store.reloadFromLocal(false));
    store.setSelectedPath(kChosen);
    ASSERT_TRUE(waitUntil([this] { return store.selectedAccess() == Access::Editable; }));

    QSignalSpy accessChanges(&store, &FilesStore::selectedAccessChanged);
    awaitTask(store.reloadFromLocal(false));
    EXPECT_EQ(accessChanges.count(), 0) << "the editor never loses the text while the copy is read again";
    EXPECT_EQ(store.selectedContent(), QString::fromLatin1(large));
    EXPECT_FALSE(store.files().at(indexOfPath(store.files(), u"a.ts"_s)).content().isEmpty());
}

TEST_F(FilesStoreEditing, AFileReadFromDiskAtOnceIsEditableEveryTimeItIsChosen)
{
    // A read may be over before it is awaited (a small file, a busy machine); the store then
    // hears of it while it is still choosing the file.
    putFile(root, kChosen, "small");
    for (int round = 0; round < 200; ++round) {
        hold({{u"a.ts"_s, u"a"_s}, WorkspaceFileItem::onDisk(kChosen)}, u"a.ts"_s);
        store.setSelectedPath(kChosen);
        ASSERT_TRUE(waitUntil([this] { return store.selectedAccess() != Access::Opening; }, std::chrono::seconds(5)))
            << "still opening in round " << round;
        ASSERT_EQ(store.selectedAccess(), Access::Editable);
        ASSERT_EQ(store.selectedContent(), u"small"_s);
    }
}
