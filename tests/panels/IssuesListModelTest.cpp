/*
 * Checks that IssuesListModel updates its rows in place when a new panel state is shown. The tests
 * pass an IssuesPanelModel to show(), then read the rows back or count the signals it caused. The
 * fixture attaches its spies before a test body runs, so they also record the first show(); tests
 * that measure a single update clear them in between.
 */
#include "workspace/panels/IssuesListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

using Kind = IssuesListModel::Entry::Kind;

BuildIssueItem issue(const QString &id, bool fixing = false)
{
    return {.id = id, .source = u"flutter"_s, .severity = u"error"_s, .message = u"Error in "_s + id, .fixing = fixing};
}

// Puts a fix entry ahead of the given texts, because IssuesPanelModel shows a timeline only if it
// holds a fix. One text therefore gives three rows after the issues: the caption, the fix and the
// text. An empty list gives none.
IssuesPanelModel panel(const QList<BuildIssueItem> &issues, const QStringList &timeline = {})
{
    QList<BuildTimelineEntry> entries;
    if (!timeline.isEmpty())
        entries.append({u"fix"_s, {}, u"fix"_s, u"ai"_s, u"Patched"_s});
    for (const QString &text : timeline)
        entries.append({text, {}, u"error"_s, u"flutter"_s, text});
    return IssuesPanelModel::make({.sessionIssues = issues, .timeline = entries});
}

QStringList shown(const IssuesListModel &model)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts.append(model.index(row).data().toString());
    return texts;
}

class IssuesListModelTest : public ::testing::Test
{
protected:
    // Declared first because the tester and the spies take its address, and members are destroyed
    // in reverse order, so those go before the model does.
    IssuesListModel model;
    // Fatal mode aborts the run as soon as the model breaks an item model rule, for instance when
    // its signals don't match its row count.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QSignalSpy inserted{&model, &QAbstractItemModel::rowsInserted};
    QSignalSpy removed{&model, &QAbstractItemModel::rowsRemoved};
    QSignalSpy changed{&model, &QAbstractItemModel::dataChanged};
    QSignalSpy reset{&model, &QAbstractItemModel::modelReset};

    // Leaves the reset spy alone, so its count covers the whole life of the model.
    void clearSpies()
    {
        inserted.clear();
        removed.clear();
        changed.clear();
    }
};

TEST_F(IssuesListModelTest, ListsTheEmptyTextOrTheIssuesThenTheTimeline)
{
    model.show(IssuesPanelModel::make({}));
    EXPECT_EQ(shown(model), QStringList{IssuesPanelModel::kEmptyText});
    EXPECT_EQ(model.entry(0).kind, Kind::EmptyText);

    model.show(panel({issue(u"a"_s), issue(u"b"_s)}, {u"Build failed"_s}));
    EXPECT_EQ(shown(model), (QStringList{u"Error in a"_s, u"Error in b"_s, u"FIX TIMELINE"_s, u"[ai] Patched"_s,
                                         u"[flutter] Build failed"_s}));
    EXPECT_EQ(model.entry(2).kind, Kind::TimelineCaption);
    EXPECT_TRUE(model.entry(4).error);
    // Going from one placeholder row to five rows must not reset the model, since a reset makes
    // views drop their selection and current item.
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(IssuesListModelTest, TheSameIssuesAgainChangeNothing)
{
    model.show(panel({issue(u"a"_s), issue(u"b"_s)}));
    clearSpies();
    model.show(panel({issue(u"a"_s), issue(u"b"_s)}));
    EXPECT_EQ(inserted.count() + removed.count() + changed.count(), 0);
}

TEST_F(IssuesListModelTest, AChangedStateChangesOnlyItsRow)
{
    model.show(panel({issue(u"a"_s), issue(u"b"_s), issue(u"c"_s)}));
    clearSpies();
    model.show(panel({issue(u"a"_s), issue(u"b"_s, true), issue(u"c"_s)}));
    EXPECT_EQ(inserted.count() + removed.count(), 0);
    // Issue b keeps its id and place and differs just in its fixing flag, so one dataChanged is
    // expected, with the changed index as argument 0.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_TRUE(model.entry(1).issue.fixing);
}

TEST_F(IssuesListModelTest, NewAndGoneIssuesInsertAndRemoveTheirRows)
{
    model.show(panel({issue(u"a"_s), issue(u"b"_s)}, {u"one"_s}));
    clearSpies();
    model.show(panel({issue(u"a"_s), issue(u"x"_s), issue(u"b"_s)}, {u"one"_s}));
    // rowsInserted carries parent, first and last, so arguments 1 and 2 are the range. Here x
    // lands at row 1, and b moves down without a change signal.
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 1);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(changed.count(), 0);

    clearSpies();
    model.show(panel({issue(u"b"_s)}, {u"one"_s}));
    // Rows 0 and 1, a and x, are neighbours, so their removal is expected as one range and not as
    // two signals.
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 1);
    EXPECT_EQ(shown(model), (QStringList{u"Error in b"_s, u"FIX TIMELINE"_s, u"[ai] Patched"_s, u"[flutter] one"_s}));

    model.show(IssuesPanelModel::make({}));
    EXPECT_EQ(shown(model), QStringList{IssuesPanelModel::kEmptyText});
}

TEST_F(IssuesListModelTest, IssueRowsAreNamedWithSourceStateMessageAndLocation)
{
    BuildIssueItem located = issue(u"a"_s);
    located.path = u"lib/main.dart"_s;
    located.line = 12;
    located.fixed = true;
    // The state word follows the capitalised source, and the location is added for the row that
    // has a path; the second row ends after its message.
    model.show(panel({located, issue(u"b"_s, true)}));
    EXPECT_EQ(model.index(0).data(Qt::AccessibleTextRole).toString(),
              u"FLUTTER fixed: Error in a, at lib/main.dart:12"_s);
    EXPECT_EQ(model.index(1).data(Qt::AccessibleTextRole).toString(), u"FLUTTER fixing: Error in b"_s);
}

} // namespace
