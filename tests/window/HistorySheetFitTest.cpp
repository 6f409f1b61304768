#include "WindowTestSupport.h"

#include "widgets/ElidedLabel.h"
#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/orchestration/RevertOutlook.h"
#include "workspace/orchestration/SheetRules.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using standin::ScriptedReply;

namespace {

// This has to stay too long for its row at both window sizes, because the rows that carry it are
// expected to end in "…".
const QString kLongLabel = u"Before revert to Not written to disk when the window closed, 2026-12-16 21:40:12 · "
                           "Before revert to Manual snapshot, 2026-12-16 21:38:02 · After user Vercel deploy"_s;
// Sent as the error of a refused revert and compared word for word with the status shown. It must
// need more than two lines at both sizes.
const QString kLongReason =
    u"Not reverted — the files a snapshot cannot hold could not be copied to .qel/backup in the project's folder: "
    "No space left on device. The project's files on this computer and at the service are as they were."_s;

// A long list of files a revert set aside, one line per place they went.
QString longNote()
{
    // arg() fills both places marked %1, so i = 7 gives "screen_7/widgets/panel_7.dart".
    QStringList paths;
    for (int i = 0; i < 40; ++i)
        paths.append(u"lib/features/screen_%1/widgets/panel_%1.dart"_s.arg(i));
    // The second line names the first 8 of the 40 paths, which leaves the 32 it counts at its end.
    return u"Copied before the revert, as a snapshot cannot hold them, to .qel/backup/20261216-214012: "_s
           + paths.join(u", "_s) + u"\nRemoved from disk, kept in .qel/backup/20261216-214012: "_s
           + paths.mid(0, 8).join(u", "_s) + u", +32 more"_s;
}

// The history sheet of a project with long snapshot labels, over a window of each size.
class HistorySheetFitTest : public WorkspaceViewTest, public ::testing::WithParamInterface<QSize>
{
protected:
    void SetUp() override
    {
        WorkspaceViewTest::SetUp();
        // The files and snapshots are at the service before the window opens, so the sheet finds
        // them when it loads. Two of the three labels are too long; "Manual snapshot" stays as the
        // short one.
        setCloudFiles({{u"lib/main.dart"_s, u"void main() {}"_s}, {u"pubspec.yaml"_s, u"name: app"_s}});
        standIn().state().takeSnapshot(u"p1"_s, u"Manual snapshot"_s, cloudFiles());
        standIn().state().takeSnapshot(u"p1"_s, kLongLabel, cloudFiles());
        standIn().state().takeSnapshot(u"p1"_s, kLongLabel + u" · once more"_s, {});
        showView();
        view->resize(GetParam());
        ASSERT_TRUE(waitUntil([this] { return workspace->orchestrator().isPolling(); }));
        sheets().setShown(WorkspaceSheet::History, true);
        // child() and the measuring helpers dereference the frame, so the test stops here if the
        // sheet did not open.
        ASSERT_TRUE(frame());
        ASSERT_TRUE(waitUntil([this] { return workspace->history().snapshots().size() == 3; }));
        settle();
    }

    WorkspaceSheets &sheets() const { return state().sheets(); }
    SheetFrame *frame() const { return sheet(WorkspaceSheet::History); }

    // An ASSERT needs a function that returns void, and this one returns a reference. It throws
    // instead, and GoogleTest reports the exception as a failure that names the widget.
    template <typename Widget = QWidget>
    Widget &child(const QString &name) const
    {
        auto *found = frame()->findChild<Widget *>(name);
        if (!found)
            throw std::runtime_error("no " + name.toStdString());
        return *found;
    }

    QPushButton &closeButton() const { return *named<QPushButton>(*frame(), u"Close"_s); }

    // Where a widget lies in the sheet.
    QRect inSheet(const QWidget &widget) const { return QRect(widget.mapTo(frame(), QPoint()), widget.size()); }

    // The sheet once its layouts have taken what changed.
    void settle() const
    {
        // Layouts answer a change with a posted LayoutRequest, so sizes read right after the
        // change would still be the old ones.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }

    // A word-wrapped label shows its whole text: it is as tall as its text at its width, and
    // lies whole inside the sheet.
    void expectWhole(const QLabel &label) const
    {
        EXPECT_TRUE(label.isVisibleTo(frame())) << label.objectName().toStdString();
        // heightForWidth() is the height the wrapped text needs at the label's present width; a
        // lower label would cut lines off.
        EXPECT_GE(label.height(), label.heightForWidth(label.width())) << label.objectName().toStdString();
        EXPECT_TRUE(frame()->rect().contains(inSheet(label))) << label.objectName().toStdString();
    }

    // What the user sees: the window with the sheet over it, when QEL_SHEET_SHOTS names a folder.
    void keepShot(const QString &name) const
    {
        // With the variable unset or empty nothing is saved, so an ordinary run writes no
        // pictures.
        const QString folder = qEnvironmentVariable("QEL_SHEET_SHOTS");
        if (folder.isEmpty())
            return;
        // The sheet is grabbed on its own and painted centred, 60 pixels from the top, so the
        // picture does not prove where the sheet really lies. A file is called, for example,
        // history-long-labels-1100x700.png.
        QPixmap shot = view->grab();
        QPainter painter(&shot);
        const QPixmap sheetShot = frame()->grab();
        painter.drawPixmap((shot.width() - sheetShot.width()) / 2, 60, sheetShot);
        painter.end();
        shot.save(u"%1/history-%2-%3x%4.png"_s.arg(folder, name).arg(GetParam().width()).arg(GetParam().height()));
    }
};

TEST_P(HistorySheetFitTest, LongLabelsAreShortenedAndEveryRevertStaysInView)
{
    const auto &scroll = child<QScrollArea>(u"snapshots"_s);
    const QRect viewport = scroll.viewport()->rect();
    const QList<QPushButton *> reverts = frame()->findChildren<QPushButton *>(u"revert"_s);
    ASSERT_EQ(reverts.size(), 3);
    for (const QPushButton *revert : reverts) {
        // Each button is mapped into the viewport's own coordinates, so a row scrolled or pushed
        // out of sight falls outside the rectangle.
        const QRect place(revert->mapTo(scroll.viewport(), QPoint()), revert->size());
        EXPECT_TRUE(viewport.contains(place)) << revert->accessibleName().toStdString();
    }
    EXPECT_LE(scroll.widget()->width(), scroll.viewport()->width()) << "nothing to scroll sideways";
    for (const ElidedLabel *label : frame()->findChildren<ElidedLabel *>(u"snapshotLabel"_s)) {
        // The point at x = width lies one past the label's last pixel, so it may equal the
        // viewport's width but not exceed it.
        EXPECT_LE(label->mapTo(scroll.viewport(), QPoint(label->width(), 0)).x(), viewport.width());
        // Both long labels start with this text, the one ending in "once more" included; the short
        // one may be shown whole.
        if (label->text().startsWith(kLongLabel)) {
            EXPECT_TRUE(label->shownText().endsWith(u"…"_s)) << label->shownText().toStdString();
        }
    }
    keepShot(u"long-labels"_s);
}

TEST_P(HistorySheetFitTest, ARefusedRevertsReasonWrapsAndIsReadWhole)
{
    // The reply is queued before the click, so the revert request meets the 409. The row's button
    // only raises the question; the request follows from the confirm button.
    standIn().enqueue(kRevert, ScriptedReply::json(409, {{u"error"_s, kLongReason}}));
    frame()->findChildren<QPushButton *>(u"revert"_s).constFirst()->click();
    ASSERT_TRUE(waitUntil([this] { return sheets().revertAsked().has_value(); }));
    frame()->findChild<QPushButton *>(u"confirmRevert"_s)->click();
    ASSERT_TRUE(waitUntil([this] { return workspace->history().status() == kLongReason; }));
    // The status text can be set while the store is still busy, so the layout is measured after
    // both have come to rest.
    ASSERT_TRUE(waitUntil([this] { return !workspace->history().isBusy(); }));
    settle();

    const auto &status = child<QLabel>(u"status"_s);
    const auto &scroll = child<QScrollArea>(u"statusScroll"_s);
    EXPECT_EQ(status.text(), kLongReason);
    EXPECT_GT(status.height(), 2 * status.fontMetrics().height()) << "more than one line";
    expectWhole(status);
    EXPECT_LE(status.height(), scroll.viewport()->height()) << "no line out of view";
    EXPECT_FALSE(inSheet(scroll).intersects(inSheet(closeButton())));
    keepShot(u"long-status"_s);
}

TEST_P(HistorySheetFitTest, TheQuestionStaysWholeAboveItsButtonsBesideALongListOfSetAsideFiles)
{
    sheets().setHistoryNote(longNote());
    // Index 1 is the middle of three snapshots, the one labelled kLongLabel, whether the list runs
    // from oldest or newest.
    const ProjectSnapshotMeta asked = workspace->history().snapshots().at(1);
    RevertOutlook outlook;
    outlook.projectFiles = 260;
    outlook.pastSnapshot = 60;
    outlook.comingBack = 12;
    outlook.comingBackFrom = u".qel/backup/20261216-214012"_s;
    // Asking through the sheets' state, not by a click, lets the test choose the figures the
    // explanation has to make room for.
    sheets().setRevertAsked(asked, outlook);
    settle();

    const auto &title = child<QLabel>(u"revertQuestionTitle"_s);
    const auto &text = child<QLabel>(u"revertQuestionText"_s);
    EXPECT_EQ(text.text(), SheetRules::revertExplanation(asked, outlook));
    expectWhole(title);
    expectWhole(text);
    // bottom() is the last pixel row inside the rectangle, so a button whose top is greater does
    // not overlap the text.
    const int textBottom = inSheet(text).bottom();
    for (const QString &name : {u"cancelRevert"_s, u"confirmRevert"_s}) {
        const QRect button = inSheet(child<QPushButton>(name));
        EXPECT_GT(button.top(), textBottom) << name.toStdString();
        EXPECT_TRUE(frame()->rect().contains(button)) << name.toStdString();
    }

    // The list of what was set aside scrolls in the room left, under the question, over the status.
    const auto &note = child<QScrollArea>(u"revertNoteScroll"_s);
    EXPECT_TRUE(note.isVisibleTo(frame()));
    EXPECT_LT(note.viewport()->height(), note.widget()->height()) << "the long list scrolls";
    // Scrolling alone is not enough: at least two lines of the note must stay visible in the room
    // that is left.
    EXPECT_GE(note.viewport()->height(), 2 * child<QLabel>(u"revertNote"_s).fontMetrics().height());
    EXPECT_GT(inSheet(note).top(), inSheet(child<QPushButton>(u"confirmRevert"_s)).bottom());
    EXPECT_LT(inSheet(note).bottom(), inSheet(closeButton()).top());
    keepShot(u"long-question"_s);
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, HistorySheetFitTest, ::testing::Values(QSize(1100, 700), QSize(1600, 1000)),
                         [](const ::testing::TestParamInfo<QSize> &info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and each must be unique: 1100 by 700 becomes "At1100x700".
                             return "At" + std::to_string(info.param.width()) + "x"
                                    + std::to_string(info.param.height());
                         });

} // namespace
