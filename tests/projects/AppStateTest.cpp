/*
 * Checks the state that carries a chosen project, and possibly a first prompt, from openProject to
 * whoever consumes that prompt. Opening writes both fields, consuming empties the prompt alone,
 * and closing empties both. Each test gets a fresh state with a spy on each field's signal, so
 * signal counts start at zero.
 */
#include "projects/AppState.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

const ProjectItem kShop{u"p-1"_s, u"Shop"_s, u"nextjs"_s, u"2025-01-02T10:00:00Z"_s};
const ProjectItem kNotes{u"p-2"_s, u"Notes"_s, u"flutter"_s, QString()};

class AppStateTest : public ::testing::Test
{
protected:
    // Declared before the spies: members are built in order, and the spies connect to it.
    AppState state;
    QSignalSpy projectChanges{&state, &AppState::selectedProjectChanged};
    QSignalSpy promptChanges{&state, &AppState::pendingBootstrapPromptChanged};
};

} // namespace

TEST_F(AppStateTest, StartsWithNoProjectAndNoPrompt)
{
    EXPECT_FALSE(state.selectedProject());
    EXPECT_FALSE(state.pendingBootstrapPrompt());
}

TEST_F(AppStateTest, APendingPromptIsHandedOverOnce)
{
    state.openProject(kShop, u"Build a shop"_s);
    EXPECT_EQ(state.selectedProject(), kShop);

    EXPECT_EQ(state.consumeBootstrapPrompt(), u"Build a shop"_s);
    EXPECT_EQ(state.consumeBootstrapPrompt(), std::nullopt);
    EXPECT_EQ(state.selectedProject(), kShop);
}

TEST_F(AppStateTest, ClosingDropsAPromptTheWorkspaceDidNotTake)
{
    state.openProject(kShop, u"Build a shop"_s);
    state.closeProject();
    EXPECT_FALSE(state.selectedProject());

    // Reopened without a prompt, so one left over from the first opening would show here.
    state.openProject(kShop, std::nullopt);
    EXPECT_EQ(state.consumeBootstrapPrompt(), std::nullopt);
}

TEST_F(AppStateTest, OpeningAnotherProjectReplacesBothFields)
{
    state.openProject(kShop, u"Build a shop"_s);
    // The absent prompt has to overwrite the waiting one, not leave it.
    state.openProject(kNotes, std::nullopt);
    EXPECT_EQ(state.selectedProject(), kNotes);
    EXPECT_EQ(state.pendingBootstrapPrompt(), std::nullopt);

    state.openProject(kShop, u"Again"_s);
    EXPECT_EQ(state.pendingBootstrapPrompt(), u"Again"_s);
}

TEST_F(AppStateTest, EveryAssignmentIsAnnouncedEvenWhenNothingChanges)
{
    state.closeProject();
    EXPECT_EQ(projectChanges.count(), 1);
    EXPECT_EQ(promptChanges.count(), 1);

    // Touches the prompt alone: its count goes to 2, the project's stays at 1.
    state.consumeBootstrapPrompt();
    EXPECT_EQ(projectChanges.count(), 1);
    EXPECT_EQ(promptChanges.count(), 2);

    // Two equal openings still add two to each count: 1 + 2 = 3 and 2 + 2 = 4.
    state.openProject(kShop, std::nullopt);
    state.openProject(kShop, std::nullopt);
    EXPECT_EQ(projectChanges.count(), 3);
    EXPECT_EQ(promptChanges.count(), 4);
}

TEST(ProjectItemTest, EqualOnlyWhenAllFourFieldsAre)
{
    EXPECT_EQ(kShop, ProjectItem(u"p-1"_s, u"Shop"_s, u"nextjs"_s, u"2025-01-02T10:00:00Z"_s));
    EXPECT_NE(kShop, ProjectItem(u"p-1"_s, u"Shop 2"_s, u"nextjs"_s, u"2025-01-02T10:00:00Z"_s));
    EXPECT_NE(kShop, ProjectItem(u"p-1"_s, u"Shop"_s, u"nextjs"_s, QString()));
    // Equal items must hash alike, or hashed containers would miss them.
    EXPECT_EQ(qHash(kShop), qHash(ProjectItem(kShop)));
}
