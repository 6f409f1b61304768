/*
 * Checks that the sheet flags in the workspace state and the frames on screen follow each other in
 * both directions. The fixture puts a presenter over a plain window; tests set a flag through
 * sheets() and ask frame() for the result, or dismiss the frame and read the flag back. Further
 * tests cover when a frame's content is built and what dismissing the deploy sheet clears.
 */
#include "WindowTestSupport.h"

#include "support/TestCases.h"
#include "workspace/files/FilesStore.h"
#include "workspace/window/SheetFrame.h"
#include "workspace/window/WorkspaceSheetsPresenter.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

class WorkspaceSheetsTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        presenter = new WorkspaceSheetsPresenter(sheets(), *window);
        window->show();
    }

    void TearDown() override
    {
        // The window goes first, while the workspace whose sheet flags the presenter was given
        // still exists; the base fixture then destroys that workspace.
        window.reset();
        WindowTest::TearDown();
    }

    WorkspaceSheets &sheets() const { return state().sheets(); }
    SheetFrame *frame(WorkspaceSheet sheet) const { return presenter->frame(sheet); }

    std::unique_ptr<QWidget> window;
    // A plain pointer that the fixture does not delete. It is not to be used once TearDown has
    // begun.
    WorkspaceSheetsPresenter *presenter = nullptr;
};

struct FrameCase {
    std::string name;
    WorkspaceSheet sheet;
    int width;
    int height; // 0: from the content
    int spacing;
    // Applied to all four sides.
    int inset;
};

class SheetFrameTest : public WorkspaceSheetsTest, public ::testing::WithParamInterface<FrameCase>
{
};

TEST_P(SheetFrameTest, EachSheetOpensInItsFrameWhileItsFlagIsSet)
{
    const FrameCase &c = GetParam();
    sheets().setShown(c.sheet, true);
    SheetFrame *shown = frame(c.sheet);
    // The frame has to exist as soon as the flag is set; nothing runs the event loop in between.
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->windowModality(), Qt::WindowModal);
    EXPECT_EQ(shown->width(), c.width);
    if (c.height > 0) {
        EXPECT_EQ(shown->height(), c.height);
    }
    EXPECT_EQ(shown->column().spacing(), c.spacing);
    EXPECT_EQ(shown->column().contentsMargins(), QMargins(c.inset, c.inset, c.inset, c.inset));

    // Clearing the flag closes it; dismissing it clears the flag.
    QPointer<SheetFrame> closing = shown;
    sheets().setShown(c.sheet, false);
    // The presenter forgets the frame at once, but the object may live until the event loop runs.
    // The QPointer turns null when it is really deleted, so that part is waited for.
    EXPECT_FALSE(frame(c.sheet));
    EXPECT_TRUE(waitUntil([&] { return closing.isNull(); }));

    sheets().setShown(c.sheet, true);
    // The other direction: reject() closes the frame as a dismissing user would, and the flag must
    // follow.
    frame(c.sheet)->reject();
    EXPECT_FALSE(sheets().isShown(c.sheet));
}

INSTANTIATE_TEST_SUITE_P(Sheets, SheetFrameTest,
                         ::testing::Values(FrameCase{"new_file", WorkspaceSheet::NewFile, 420, 0, 16, 24},
                                           FrameCase{"new_folder", WorkspaceSheet::NewFolder, 420, 0, 16, 24},
                                           FrameCase{"framework_picker", WorkspaceSheet::FrameworkPicker, 460, 0, 16,
                                                     24},
                                           FrameCase{"deploy_choice", WorkspaceSheet::DeployChoice, 480, 0, 14, 24},
                                           FrameCase{"history", WorkspaceSheet::History, 520, 420, 12, 20}),
                         CaseName());

TEST_F(WorkspaceSheetsTest, AFrameIsFilledByItsContentEachTimeItOpens)
{
    // Counts the calls of the content builder: 1 after opening, still 1 after setting the set flag
    // again, 2 after closing and reopening. A reopened frame is therefore filled anew.
    int filled = 0;
    presenter->setContent(WorkspaceSheet::History, [&filled](SheetFrame &frame) {
        ++filled;
        frame.column().addWidget(new QLabel(u"History & revert"_s, &frame));
    });
    sheets().setShown(WorkspaceSheet::History, true);
    sheets().setShown(WorkspaceSheet::History, true);
    EXPECT_EQ(filled, 1);
    EXPECT_TRUE(frame(WorkspaceSheet::History)->findChild<QLabel *>());
    sheets().setShown(WorkspaceSheet::History, false);
    sheets().setShown(WorkspaceSheet::History, true);
    EXPECT_EQ(filled, 2);
}

TEST_F(WorkspaceSheetsTest, DismissingTheDeploySheetForgetsTheToken)
{
    sheets().setShown(WorkspaceSheet::DeployChoice, true);
    // Written while the sheet is open, so that closing it with Escape is what has to empty the
    // draft.
    sheets().setVercelTokenDraft(u"vercel-secret"_s);
    QTest::keyClick(frame(WorkspaceSheet::DeployChoice), Qt::Key_Escape);
    EXPECT_FALSE(sheets().isShown(WorkspaceSheet::DeployChoice));
    EXPECT_EQ(sheets().vercelTokenDraft(), QString());
}

} // namespace
