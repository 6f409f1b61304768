#include "WindowTestSupport.h"

#include "widgets/ElidedLabel.h"
#include "workspace/files/FileTreeView.h"
#include "workspace/files/FilesStore.h"
#include "workspace/window/ChatPane.h"
#include "workspace/window/PaneBounds.h"
#include "workspace/window/PaneSlot.h"
#include "workspace/window/SheetFrame.h"
#include "workspace/window/WorkspaceSheetsPresenter.h"
#include "workspace/window/WorkspaceSplitArea.h"
#include "workspace/window/WorkspaceToolbar.h"
#include "workspace/window/WorkspaceView.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

TEST_F(WorkspaceViewTest, TheWindowIsAToolbarOverTheActivityBarAndTheSplitArea)
{
    showView();
    EXPECT_EQ(view->activityBar().width(), PaneBounds::activityBarWidth);
    EXPECT_LT(view->toolbar().geometry().bottom(), view->splitArea().mapTo(view.get(), QPoint(0, 0)).y());
    EXPECT_EQ(&view->sidePanel(), &view->splitArea().sidePanel());
    EXPECT_TRUE(view->sidePanel().findChild<FileTreeView *>()) << "the explorer sits in the side panel";
    EXPECT_TRUE(qobject_cast<ChatPane *>(view->chatPane().content())) << "the chat pane fills the chat slot";
    for (PaneSlot *slot : {&view->editorPane(), &view->bottomPane(), &view->chatPane()})
        EXPECT_TRUE(slot->isVisible()) << slot->objectName().toStdString();

    // Under any focus the split area keeps the window's whole width, also where no pane may fill it.
    const int areaWidth = view->splitArea().width();
    layout().applyFocus(LayoutFocus::Chat);
    EXPECT_EQ(view->splitArea().width(), areaWidth);
    EXPECT_LE(view->chatPane().mapTo(&view->splitArea(), QPoint(0, 0)).x(), 2) << "the chat stands at the leading edge";
}

TEST_F(WorkspaceViewTest, ShowingOpensTheWorkspaceAndHidingLeavesIt)
{
    showView();
    EXPECT_TRUE(workspace->isOpen());
    ASSERT_TRUE(waitUntil([this] { return workspace->orchestrator().isPolling(); }));
    view->hide();
    EXPECT_FALSE(workspace->isOpen());
    EXPECT_FALSE(workspace->orchestrator().isPolling());
}

TEST_F(WorkspaceViewTest, TheExplorersNewFileOpensThePathSheetThatCreatesTheFile)
{
    showView();
    ASSERT_TRUE(waitUntil([this] { return workspace->files().files().size() == 1; }));
    state().sheets().setNewPath(u"left over"_s);
    Q_EMIT view->sidePanel().findChild<FileTreeView *>()->newFileRequested();
    SheetFrame *frame = sheet(WorkspaceSheet::NewFile);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 420);
    auto *field = frame->findChild<QLineEdit *>(u"path"_s);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QString()) << "the explorer opens it empty";
    EXPECT_EQ(field->placeholderText(), u"lib/main.dart"_s);
    QStringList labels;
    for (const QLabel *label : frame->findChildren<QLabel *>())
        labels.append(label->text());
    EXPECT_TRUE(labels.contains(u"New file"_s));
    QPushButton *create = nullptr;
    for (QPushButton *button : frame->findChildren<QPushButton *>()) {
        if (button->text() == u"Create"_s)
            create = button;
        EXPECT_FALSE(button->autoDefault()) << "Return submits nothing";
    }
    ASSERT_TRUE(create);

    QTest::keyClicks(field, u" \t "_s);
    EXPECT_FALSE(create->isEnabled());
    field->clear();
    QTest::keyClicks(field, u"lib/widgets/card.dart"_s);
    EXPECT_EQ(state().sheets().newPath(), u"lib/widgets/card.dart"_s);
    ASSERT_TRUE(create->isEnabled());
    create->click();
    ASSERT_TRUE(waitUntil([this] { return !state().sheets().isShown(WorkspaceSheet::NewFile); }));
    EXPECT_EQ(workspace->files().selectedPath(), u"lib/widgets/card.dart"_s);
    EXPECT_EQ(state().sheets().newPath(), QString());
    EXPECT_FALSE(sheet(WorkspaceSheet::NewFile));
}

TEST_F(WorkspaceViewTest, CancelClosesBothPathSheetsAndKeepsTheTypedPath)
{
    showView();
    Q_EMIT view->sidePanel().findChild<FileTreeView *>()->newFolderRequested();
    SheetFrame *frame = sheet(WorkspaceSheet::NewFolder);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->findChild<QLineEdit *>(u"path"_s)->placeholderText(), u"lib/features/home"_s);
    QTest::keyClicks(frame->findChild<QLineEdit *>(u"path"_s), u"lib/feature"_s);
    for (QPushButton *button : frame->findChildren<QPushButton *>()) {
        if (button->text() == u"Cancel"_s)
            button->click();
    }
    EXPECT_FALSE(state().sheets().isShown(WorkspaceSheet::NewFolder));
    EXPECT_EQ(state().sheets().newPath(), u"lib/feature"_s);
    // Nothing was created.
    EXPECT_FALSE(QFileInfo::exists(root + u"/lib/feature"_s));
    for (const WorkspaceFileItem &file : workspace->files().files())
        EXPECT_FALSE(file.path().startsWith(u"lib/feature"_s)) << file.path().toStdString();
}

TEST_F(WorkspaceViewTest, TextFromTheServiceIsShownAsPlainText)
{
    project = ProjectItem(u"p1"_s, u"<b>Bold</b> & <i>co</i>"_s, u"<u>next</u>"_s, QString());
    workspace = std::make_unique<Workspace>(project, APIClient::shared(), uploads);
    showView();
    auto *title = view->toolbar().findChild<ElidedLabel *>(u"title"_s);
    EXPECT_EQ(title->text(), u"<b>Bold</b> & <i>co</i>"_s);
    QTextDocument tip;
    tip.setHtml(title->toolTip());
    EXPECT_EQ(tip.toPlainText(), u"<b>Bold</b> & <i>co</i>"_s) << "the tooltip shows the tags as typed";
    auto *badge = view->toolbar().findChild<QLabel *>(u"frameworkBadge"_s);
    EXPECT_EQ(badge->textFormat(), Qt::PlainText);
    EXPECT_EQ(badge->text(), u"<u>next</u>"_s);
}

} // namespace
