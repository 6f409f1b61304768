#include "files/WorkspaceServiceTest.h"
#include "service/APIClient.h"
#include "support/ViewTestSupport.h"

#include "support/TestCases.h"
#include "widgets/ElidedLabel.h"
#include "widgets/EmptyStateView.h"
#include "workspace/files/FileTreeModel.h"
#include "workspace/files/FileTreeOutline.h"
#include "workspace/files/FileTreeView.h"
#include "workspace/files/FilesStore.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class FileTreeViewTest : public WorkspaceServiceTest
{
protected:
    void SetUp() override
    {
        WorkspaceServiceTest::SetUp();
        QELTheme::apply(*qApp);
        store = std::make_unique<FilesStore>(u"p1"_s, APIClient::shared());
        view = std::make_unique<FileTreeView>(*store);
        // A fixed size and a shown window give the rows real rectangles, which tap and the pixel
        // checks depend on.
        view->resize(280, 640);
        view->show();
    }

    void TearDown() override
    {
        // The view works on the store by reference, so it has to go first; the service underneath
        // both goes last.
        view.reset();
        store.reset();
        WorkspaceServiceTest::TearDown();
    }

    // The working copy holds these files and the store has loaded them.
    void loadFromDisk(const QStringList &paths)
    {
        for (const QString &path : paths)
            putFile(root, path);
        awaitTask(store->load());
        ASSERT_EQ(store->files().size(), paths.size());
    }

    FileTreeOutline &outline() const { return view->outline(); }
    QModelIndex rowOf(const QString &path) const { return outline().treeModel().indexOfPath(path); }
    // visualRect gives an invalid rectangle for a row inside a closed folder; tests use this to
    // tell what is on show.
    QRect rectOf(const QString &path) const { return outline().visualRect(rowOf(path)); }
    QWidget *shownContent() const { return view->findChild<QStackedWidget *>()->currentWidget(); }

    void tap(const QString &path)
    {
        const QRect row = rectOf(path);
        // An ASSERT in a helper ends the helper only; the test itself goes on, with the failure
        // recorded.
        ASSERT_TRUE(row.isValid()) << path.toStdString() << " is not shown";
        QTest::mouseClick(outline().viewport(), Qt::LeftButton, {}, row.center());
    }

    // The rows as a window shows them.
    QImage rows() const
    {
        QImage image(outline().viewport()->size(), QImage::Format_ARGB32);
        image.fill(QELTheme::bg());
        // DrawChildren alone leaves out the window background, so bg from the fill above shows
        // through wherever a row paints nothing.
        outline().viewport()->render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    }

    std::unique_ptr<FilesStore> store;
    std::unique_ptr<FileTreeView> view;
};

struct DeleteCase {
    const char *name;
    QString path;
    QString action;
    // In the order of the store's list, which the check compares as a whole.
    QStringList remaining;
    QStringList goneFromDisk;
};

class FileTreeDeleteTest : public FileTreeViewTest, public ::testing::WithParamInterface<DeleteCase>
{
};

} // namespace

TEST_F(FileTreeViewTest, AnEmptyProjectShowsTheEmptyStateWhoseButtonAsksForANewFile)
{
    QSignalSpy newFile(view.get(), &FileTreeView::newFileRequested);
    QSignalSpy newFolder(view.get(), &FileTreeView::newFolderRequested);
    ASSERT_TRUE(qobject_cast<EmptyStateView *>(shownContent()));
    EXPECT_EQ(shownContent()->findChild<QLabel *>(u"title"_s)->text(), u"No files"_s);

    shownContent()->findChild<QPushButton *>(u"action"_s)->click();
    view->findChild<QToolButton *>(u"newFile"_s)->click();
    view->findChild<QToolButton *>(u"newFolder"_s)->click();
    // Two, because the empty state's button and the header's both ask for a file; the folder comes
    // from the header alone.
    EXPECT_EQ(newFile.count(), 2);
    EXPECT_EQ(newFolder.count(), 1);
}

TEST_F(FileTreeViewTest, FilesWhoseTreeIsNotBuiltYetShowAnEmptyTreeNotTheEmptyState)
{
    // setFiles without rebuildTree: the store has files but no rows yet. The panel goes by the
    // files, so it shows the outline, empty as it is, until the list itself is empty.
    store->setFiles({{u"a.txt"_s, u"a"_s}});
    EXPECT_EQ(shownContent(), &outline());
    EXPECT_EQ(outline().model()->rowCount(), 0);

    store->setFiles({});
    EXPECT_NE(shownContent(), &outline());
}

TEST_F(FileTreeViewTest, AFailedFirstDownloadSaysWhyAndRetryDownloadsAgain)
{
    // A queued reply is used up by one request, so each failure here answers a single download and
    // the third gets the cloud files.
    standIn().enqueue(kDownload, standin::ScriptedReply::raw(502, "<html><h1>Bad gateway</h1></html>", "text/html"));
    awaitTask(store->load());
    ASSERT_EQ(shownContent()->objectName(), u"downloadFailed"_s);
    // The page's own HTML is not shown; the text is made from the status code. The JSON error
    // below, in contrast, comes through word for word.
    EXPECT_EQ(shownContent()->findChild<QLabel *>(u"message"_s)->text(),
              u"The service answered 502 Bad Gateway — try again."_s);

    // The header's reload has no working copy to reread: it downloads again as well.
    standIn().enqueue(kDownload, standin::ScriptedReply::raw(503, R"({"error":"Service down"})"));
    view->findChild<QToolButton *>(u"reload"_s)->click();
    // The request is counted before its answer has been dealt with, so the status has to be waited
    // for as well.
    ASSERT_TRUE(waitUntil([this] { return count(kDownload) == 2 && store->status() == u"Service down"_s; }));
    EXPECT_EQ(shownContent()->objectName(), u"downloadFailed"_s);

    setCloudFiles({{u"lib/main.dart"_s, u"void main() {}"_s}});
    shownContent()->findChild<QPushButton *>(u"action"_s)->click();
    ASSERT_TRUE(waitUntil([this] { return shownContent() == &outline(); }));
    EXPECT_EQ(count(kDownload), 3);
    EXPECT_TRUE(rowOf(u"lib/main.dart"_s).isValid());
}

TEST_F(FileTreeViewTest, AFailedDownloadKeepsItsRetryBesideTheStatusAfterAFileIsCreated)
{
    standIn().enqueue(kDownload, standin::ScriptedReply::raw(502, "<html><h1>Bad gateway</h1></html>", "text/html"));
    awaitTask(store->load());
    auto *retry = view->findChild<QPushButton *>(u"statusRetry"_s);
    ASSERT_TRUE(retry);
    EXPECT_FALSE(retry->isVisibleTo(view.get())) << "the empty list offers it already";

    // Creating a file works without a finished download. It ends the empty list and with it the
    // page that offered the retry, so the button beside the status has to take over.
    EXPECT_TRUE(awaitTask(store->createFile(u"notes.md"_s, u"typed meanwhile"_s)));
    ASSERT_EQ(shownContent(), &outline());
    ASSERT_TRUE(retry->isVisibleTo(view.get()));
    EXPECT_EQ(retry->text(), u"Retry"_s);
    EXPECT_EQ(retry->toolTip(), u"Download the project's files again"_s);

    setCloudFiles({{u"lib/main.dart"_s, u"void main() {}"_s}});
    retry->click();
    ASSERT_TRUE(waitUntil([this] { return store->isComplete(); }));
    EXPECT_FALSE(retry->isVisibleTo(view.get()));
    EXPECT_TRUE(rowOf(u"lib/main.dart"_s).isValid());
    EXPECT_TRUE(rowOf(u"notes.md"_s).isValid()) << "what was typed meanwhile is merged in";
}

TEST_F(FileTreeViewTest, AFailedBackupKeepsARetryUntilABackupGoesThrough)
{
    setCloudFiles({{u"lib/main.dart"_s, u"void main() {}"_s}});
    awaitTask(store->load());
    auto *retry = view->findChild<QPushButton *>(u"statusRetry"_s);
    ASSERT_TRUE(retry);
    EXPECT_FALSE(retry->isVisibleTo(view.get()));

    // The service's own refusal: a gateway's page would leave the older list possibly still on its
    // way, and the backup after it unconfirmed until that list can no longer land.
    standIn().setOverride(kUpload, standin::ScriptedReply::raw(500, R"({"error":"Internal error"})"));
    // No delay, so the edit below leads to a save and a backup at once instead of after the usual
    // pause.
    store->setAutosaveDelay(0ms);
    store->setSelectedPath(u"lib/main.dart"_s);
    store->updateSelected(u"void main() { run(); }"_s);
    ASSERT_TRUE(waitUntil([this] { return store->status().startsWith(u"Cloud backup failed: "_s); }))
        << store->status().toStdString();
    ASSERT_TRUE(retry->isVisibleTo(view.get()));
    EXPECT_EQ(retry->toolTip(), u"Back the project up to the cloud again"_s);

    retry->click();
    ASSERT_TRUE(waitUntil([this] { return count(kUpload) == 2; }));
    EXPECT_TRUE(retry->isVisibleTo(view.get())) << "a second failure keeps it";

    standIn().clearScripts();
    retry->click();
    // The button goes as the backup starts; the store is clean once the service took it.
    ASSERT_TRUE(waitUntil([this, &retry] { return !retry->isVisible() && !store->isDirty(); }))
        << store->status().toStdString();
    EXPECT_EQ(count(kUpload), 3);
    EXPECT_EQ(cloudFiles(), (QList<standin::StoredFile>{{u"lib/main.dart"_s, u"void main() { run(); }"_s}}));
}

TEST_F(FileTreeViewTest, HeaderButtonsCarryTheirTooltips)
{
    EXPECT_EQ(view->findChild<QToolButton *>(u"newFile"_s)->toolTip(), u"New file"_s);
    EXPECT_EQ(view->findChild<QToolButton *>(u"newFolder"_s)->toolTip(), u"New folder"_s);
    EXPECT_EQ(view->findChild<QToolButton *>(u"reload"_s)->toolTip(), u"Reload from local disk + backup to cloud"_s);
}

TEST_F(FileTreeViewTest, CheckoutBadgeShowsTheWorkingCopyShortenedInTheMiddle)
{
    const auto *path = view->findChild<ElidedLabel *>(u"checkoutPath"_s);
    EXPECT_TRUE(view->findChild<QWidget *>(u"checkoutBadge"_s)->isVisibleTo(view.get()));
    EXPECT_EQ(path->shownText(), u"~/QEL-Projects/p1"_s);

    // 112 characters in all, far too wide for a panel of 200, so the middle is cut while the start
    // of the path and the end of the id stay readable.
    const QString longId = u"project-"_s + QString(100, u'x') + u"-end"_s;
    FilesStore longStore(longId, APIClient::shared());
    FileTreeView narrow(longStore);
    narrow.resize(200, 400);
    narrow.show();
    const QString shown = narrow.findChild<ElidedLabel *>(u"checkoutPath"_s)->shownText();
    EXPECT_TRUE(shown.startsWith(u"~/QEL-"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(u"x-end"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u'…')) << shown.toStdString();
    // The long path must not wrap: its label is as high as the one with the short path.
    EXPECT_EQ(narrow.findChild<ElidedLabel *>(u"checkoutPath"_s)->height(), path->height());
}

TEST_F(FileTreeViewTest, NoWorkingCopyMeansNoCheckoutBadge)
{
    FilesStore unsafe(u"../p1"_s, APIClient::shared());
    // Premise of the test: an id that would lead out of the projects folder gets no local path.
    // The badge then has nothing to name.
    ASSERT_TRUE(unsafe.localPathLabel().isEmpty());
    FileTreeView panel(unsafe);
    EXPECT_FALSE(panel.findChild<QWidget *>(u"checkoutBadge"_s)->isVisibleTo(&panel));
}

TEST_F(FileTreeViewTest, StatusLineFollowsTheStoreAndKeepsItsInsetWhenEmpty)
{
    auto *status = view->findChild<QLabel *>(u"status"_s);
    // Checked while the text is still empty: the line keeps its height, so the layout does not
    // jump when a status comes.
    EXPECT_GE(status->parentWidget()->height(), 16);
    store->setStatus(u"Loaded · 3 files"_s);
    EXPECT_EQ(status->text(), u"Loaded · 3 files"_s);
    // File names and service messages reach this line, so markup in them must show as typed.
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
}

// What was set aside or left out stays above the status line, whatever the status says next, until
// Dismiss; Show asks for the set-aside folders.
TEST_F(FileTreeViewTest, TheNoticeStaysAboveTheStatusUntilDismissedAndShowAsksForTheSetAsideFiles)
{
    auto *notice = view->findChild<QWidget *>(u"notice"_s);
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->isVisible()) << "nothing to say yet";

    store->notice().addSetAside({u".qel/backup/20261214-200111"_s, {}, {u"app/page.tsx"_s}, {}});
    store->notice().takeBackupLeftOut({{u"notes.txt"_s, LeftOutFile::Reason::Unreadable}});
    // Set after the notice, to show that a later status does not push it out.
    store->setStatus(u"Cloud backup · 37 files"_s);
    EXPECT_TRUE(notice->isVisible());
    const auto *lines = view->findChild<QLabel *>(u"noticeLines"_s);
    EXPECT_EQ(lines->text(), u"Kept the text on disk of app/page.tsx in .qel/backup/20261214-200111\n"
                             "Left out: notes.txt (unreadable) — not in the cloud backup"_s);
    EXPECT_EQ(lines->textFormat(), Qt::PlainText);
    auto *status = view->findChild<QLabel *>(u"status"_s);
    // Both positions are mapped to the view because the two widgets need not share a parent.
    EXPECT_LT(notice->mapTo(view.get(), QPoint()).y(), status->mapTo(view.get(), QPoint()).y());

    QSignalSpy shown(view.get(), &FileTreeView::setAsideShowRequested);
    view->findChild<QPushButton *>(u"noticeShow"_s)->click();
    EXPECT_EQ(shown.count(), 1);
    EXPECT_TRUE(notice->isVisible()) << "shown is not dismissed";
    view->findChild<QPushButton *>(u"noticeDismiss"_s)->click();
    EXPECT_FALSE(notice->isVisible());
    // Dismiss clears the notice in the store, not just its display.
    EXPECT_TRUE(store->notice().isEmpty());
}

// A text kept in a snapshot as the window closed is named, its restore one click away.
TEST_F(FileTreeViewTest, ATextKeptAtCloseIsNamedWithItsRestore)
{
    auto *restore = view->findChild<QPushButton *>(u"noticeRestore"_s);
    ASSERT_TRUE(restore);
    EXPECT_FALSE(restore->accessibleName().isEmpty());
    // A set-aside folder by itself offers no restore; that takes a text kept in a snapshot, as
    // added next.
    store->notice().addSetAside({u".qel/backup/20261214-200111"_s, {u"f.ts"_s}, {}, {}});
    EXPECT_FALSE(restore->isVisibleTo(view.get())) << "nothing kept in a snapshot";

    const KeptInSnapshot kept{u"s9"_s, u"Not written to disk when the window closed"_s, {u"lib/main.dart"_s}};
    store->notice().addKeptInSnapshot(kept);
    EXPECT_TRUE(view->findChild<QLabel *>(u"noticeLines"_s)
                    ->text()
                    .contains(u"Kept in the History snapshot “Not written to disk when the window closed”: "
                              "lib/main.dart — Restore brings them back"_s));
    EXPECT_TRUE(restore->isVisibleTo(view.get()));
    QSignalSpy asked(view.get(), &FileTreeView::keptAtCloseRestoreRequested);
    restore->click();
    ASSERT_EQ(asked.count(), 1);
    // The signal carries the whole record, so the receiver knows which snapshot and which paths to
    // bring back.
    EXPECT_EQ(asked.constFirst().constFirst().value<KeptInSnapshot>(), kept);
}

// Many set-asides name their first lines and count the others.
TEST_F(FileTreeViewTest, ALongNoticeNamesItsFirstLinesAndCountsTheRest)
{
    for (int i = 0; i < 6; ++i)
        store->notice().addSetAside({u".qel/backup/2026121%1-200111"_s.arg(i), {u"f%1.ts"_s.arg(i)}, {}, {}});
    const QStringList lines = view->findChild<QLabel *>(u"noticeLines"_s)->text().split(u'\n');
    ASSERT_EQ(lines.size(), 4);
    // Newest first: six entries give three lines, f5.ts on top, and a fourth line for the other 6
    // - 3 = 3.
    EXPECT_TRUE(lines.at(0).contains(u"f5.ts"_s));
    EXPECT_EQ(lines.at(3), u"+3 more"_s);
}

TEST_F(FileTreeViewTest, TappingAFolderTogglesItInTheStoreAndItsSubtree)
{
    loadFromDisk({u"lib/main.dart"_s, u"lib/src/app.dart"_s, u"pubspec.yaml"_s});
    // After a load the top folder is open and the nested lib/src is closed; the taps below start
    // from this.
    EXPECT_TRUE(outline().isExpanded(rowOf(u"lib"_s)));
    EXPECT_TRUE(rectOf(u"lib/main.dart"_s).isValid());
    EXPECT_FALSE(outline().isExpanded(rowOf(u"lib/src"_s)));

    tap(u"lib"_s);
    EXPECT_FALSE(store->expandedFolders().contains(u"lib"_s));
    EXPECT_FALSE(outline().isExpanded(rowOf(u"lib"_s)));
    EXPECT_FALSE(rectOf(u"lib/main.dart"_s).isValid());

    // lib has to be reopened first: tap needs its row on screen, and lib/src has none while its
    // parent is closed.
    tap(u"lib"_s);
    tap(u"lib/src"_s);
    EXPECT_TRUE(store->expandedFolders().contains(u"lib/src"_s));
    EXPECT_TRUE(rectOf(u"lib/src/app.dart"_s).isValid());

    // The store's own toggles show too.
    store->toggleFolder(u"lib/src"_s);
    EXPECT_FALSE(outline().isExpanded(rowOf(u"lib/src"_s)));
}

TEST_F(FileTreeViewTest, TappingAFileAsksToSelectItAndOpensNoFolder)
{
    loadFromDisk({u"lib/main.dart"_s, u"pubspec.yaml"_s});
    const QSet<QString> open = store->expandedFolders();
    QSignalSpy selected(view.get(), &FileTreeView::fileSelected);

    tap(u"lib/main.dart"_s);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toString(), u"lib/main.dart"_s);
    EXPECT_EQ(store->expandedFolders(), open);
}

TEST_F(FileTreeViewTest, TheSelectedFileIsHighlightedAndItsHealthDotted)
{
    loadFromDisk({u"lib/main.dart"_s, u"pubspec.yaml"_s});
    view->setPathHealth({{u"lib/main.dart"_s, PathHealth::Error}, {u"pubspec.yaml"_s, PathHealth::Warning}});
    store->setSelectedPath(u"lib/main.dart"_s);

    const QImage image = rows();
    const QRect selected = rectOf(u"lib/main.dart"_s);
    const QRect other = rectOf(u"pubspec.yaml"_s);
    // accentDim is see-through, so the colour to expect is its blend over the background.
    const QColor highlight = over(QELTheme::bg(), QELTheme::accentDim());
    // Between the name and the dot, and at the dot's centre (8 from the edge, 6 wide).
    EXPECT_TRUE(near(image.pixelColor(selected.right() - 30, selected.center().y()), highlight));
    // right() is the last pixel inside the row, one short of the edge. The dot's centre lies 8 + 3
    // = 11 from the edge, hence right() - 10.
    EXPECT_TRUE(near(image.pixelColor(selected.right() - 10, selected.center().y()), QELTheme::danger(), 30));
    // A warning gets no dot and an unselected row no background.
    EXPECT_TRUE(near(image.pixelColor(other.right() - 10, other.center().y()), QELTheme::bg()));
}

TEST_F(FileTreeViewTest, NamesAndTooltipsOfFilesAreShownAsPlainText)
{
    store->setFiles({{u"<b>bold.txt"_s, {}}});
    store->rebuildTree();
    EXPECT_EQ(rowOf(u"<b>bold.txt"_s).data().toString(), u"<b>bold.txt"_s);

    QHelpEvent help(QEvent::ToolTip, rectOf(u"<b>bold.txt"_s).center(),
                    outline().viewport()->mapToGlobal(rectOf(u"<b>bold.txt"_s).center()));
    QApplication::sendEvent(outline().viewport(), &help);
    QTextDocument shown;
    // QToolTip treats text that looks like markup as rich text. Read as HTML it must give the
    // plain name back, so the name has to be escaped.
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), u"<b>bold.txt"_s);
    // The tooltip belongs to the application, not to this view, and could otherwise linger into
    // the next test.
    QToolTip::hideText();
}

TEST_F(FileTreeViewTest, ReloadRereadsTheWorkingCopyAndBacksItUp)
{
    loadFromDisk({u"lib/main.dart"_s});
    // Written behind the store's back, so only a reread of the disk can find it.
    putFile(root, u"lib/added.dart"_s);
    view->findChild<QToolButton *>(u"reload"_s)->click();
    // The upload follows the reread, so once it is seen the new row must be there too.
    ASSERT_TRUE(waitUntil([this] { return count(kUpload) > 0; }));
    EXPECT_TRUE(rowOf(u"lib/added.dart"_s).isValid());
    EXPECT_EQ(sentPaths(requestsOf(kUpload).constLast()), (QStringList{u"lib/added.dart"_s, u"lib/main.dart"_s}));
}

TEST_P(FileTreeDeleteTest, DeleteFromTheRowsMenuRemovesTheEntryInMemoryAndOnDisk)
{
    loadFromDisk(
        {u"lib/main.dart"_s, u"lib/src/app.dart"_s, u"ios/Runner.xcodeproj/project.pbxproj"_s, u"pubspec.yaml"_s});
    // Opens lib and ios so that the row of each case is on show: lib/main.dart needs the first,
    // ios/Runner.xcodeproj the second.
    store->setExpandedFolders({u"lib"_s, u"ios"_s});
    const QRect row = rectOf(GetParam().path);
    ASSERT_TRUE(row.isValid());

    QContextMenuEvent click(QContextMenuEvent::Mouse, row.center(), outline().viewport()->mapToGlobal(row.center()));
    QApplication::sendEvent(outline().viewport(), &click);
    // sendEvent must come back with the menu still open, as a child of the outline; a menu run
    // with exec() would hold the test here until closed.
    auto *menu = outline().findChild<QMenu *>();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().constFirst()->text(), GetParam().action);
    menu->actions().constFirst()->trigger();

    // The deletion runs on after the trigger; its status tells when list and disk are done.
    ASSERT_TRUE(waitUntil([this] { return store->status().startsWith(u"Deleted "_s + GetParam().path); }));
    EXPECT_EQ(pathsOf(store->files()), GetParam().remaining);
    EXPECT_FALSE(rowOf(GetParam().path).isValid());
    for (const QString &gone : GetParam().goneFromDisk)
        EXPECT_FALSE(existsAt(root, gone)) << gone.toStdString();
}

// Deleting a folder takes its files along: lib removes lib/main.dart and lib/src/app.dart, which
// leaves project.pbxproj and pubspec.yaml.
INSTANTIATE_TEST_SUITE_P(FileTreeView, FileTreeDeleteTest,
                         ::testing::Values(DeleteCase{"File",
                                                      u"lib/main.dart"_s,
                                                      u"Delete file"_s,
                                                      {u"ios/Runner.xcodeproj/project.pbxproj"_s, u"lib/src/app.dart"_s,
                                                       u"pubspec.yaml"_s},
                                                      {u"lib/main.dart"_s}},
                                           DeleteCase{"Folder",
                                                      u"lib"_s,
                                                      u"Delete folder"_s,
                                                      {u"ios/Runner.xcodeproj/project.pbxproj"_s, u"pubspec.yaml"_s},
                                                      {u"lib"_s}},
                                           // A dot in a folder's name does not make it a file.
                                           DeleteCase{"FolderWithADot",
                                                      u"ios/Runner.xcodeproj"_s,
                                                      u"Delete folder"_s,
                                                      {u"lib/main.dart"_s, u"lib/src/app.dart"_s, u"pubspec.yaml"_s},
                                                      {u"ios/Runner.xcodeproj"_s}}),
                         CaseName());
