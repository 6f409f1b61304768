/*
 * Checks the small value types that the chat passes around: lines, activity entries, pending plans
 * and build actions. No server or store is involved; each test builds values directly and compares
 * them. Equality is the common thread, because it has to cover identity, nested content and
 * payload alike. The last test ties the actions that generate code first to the build that follows
 * them.
 */
#include "ChatTestSupport.h"

#include "workspace/chat/ChatActivity.h"
#include "workspace/chat/ChatBuildAction.h"
#include "workspace/chat/ChatLine.h"
#include "workspace/chat/ProductPlanPending.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

TEST(ChatLineTest, AMadeLineHasAFreshUpperCaseUuidAndEmptyDefaults)
{
    const ChatLine line = ChatLine::make(u"user"_s, u"Hello"_s);
    EXPECT_TRUE(isUpperCaseUuid(line.id)) << line.id.toStdString();
    EXPECT_EQ(line.role, u"user"_s);
    EXPECT_EQ(line.text, u"Hello"_s);
    EXPECT_EQ(line.agent, QString());
    EXPECT_EQ(line.model, QString());
    EXPECT_EQ(line.filesChanged, 0);
    EXPECT_FALSE(line.isStreaming);

    const ChatLine again = ChatLine::make(u"user"_s, u"Hello"_s);
    // Role and text are the same in both, so the fresh id alone makes the two lines unequal.
    EXPECT_NE(again.id, line.id);
    EXPECT_NE(again, line);
}

TEST(ChatLineTest, AMadeLineTakesEveryFieldGiven)
{
    const ChatLine line = ChatLine::make(u"assistant"_s, u"Done"_s, u"Builder"_s, u"m-1"_s, 3, true);
    // The id is random, so the expected line borrows it and the comparison tests the six other
    // fields.
    EXPECT_EQ(line, (ChatLine{line.id, u"assistant"_s, u"Done"_s, u"Builder"_s, u"m-1"_s, 3, true}));
}

TEST(ChatLineTest, LinesWithEqualTextButOtherIdsDiffer)
{
    EXPECT_NE((ChatLine{u"a"_s, u"user"_s, u"Hi"_s}), (ChatLine{u"b"_s, u"user"_s, u"Hi"_s}));
    EXPECT_EQ((ChatLine{u"a"_s, u"user"_s, u"Hi"_s}), (ChatLine{u"a"_s, u"user"_s, u"Hi"_s}));
}

TEST(ChatActivityTest, AnEntryIsMadeNowWithAFreshId)
{
    // Taken before the entry is made; together with the upper bound read afterwards it brackets
    // the entry's time without assuming a resolution.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const ChatActivity first = ChatActivity::make(u"Build queued…"_s, u"build"_s);
    const ChatActivity second = ChatActivity::make(u"Build queued…"_s, u"build"_s);
    EXPECT_TRUE(isUpperCaseUuid(first.id));
    EXPECT_EQ(first.text, u"Build queued…"_s);
    EXPECT_EQ(first.kind, u"build"_s);
    EXPECT_GE(first.at, before);
    EXPECT_LE(first.at, QDateTime::currentDateTimeUtc());
    // Both entries may fall on the same instant with equal text and kind, so the id has to tell
    // them apart.
    EXPECT_NE(first, second);
}

TEST(ProductPlanTest, APlanThatDoesNotSayItIsClearIsNot)
{
    // The default matters because a plan that is not clear cannot be approved until its questions
    // are answered.
    EXPECT_FALSE(ProductPlanPending{}.clear);
}

TEST(ProductPlanTest, PlansDifferingInOneOptionOfOneQuestionDiffer)
{
    ProductPlanPending plan{u"A notes app"_s,
                            u"Flutter"_s,
                            {u"Scaffold"_s, u"Screens"_s},
                            {u"Offline first"_s},
                            {{u"lib/main.dart"_s, u"entry"_s}},
                            {{u"q1"_s, u"Theme?"_s, {u"Dark"_s, u"Light"_s}}, {u"q2"_s, u"Sync?"_s, {}}},
                            true,
                            u"make a notes app"_s};
    // The copy is first shown to be equal, so the later difference can come from nothing but the
    // one option changed two levels down.
    ProductPlanPending changed = plan;
    EXPECT_EQ(changed, plan);
    changed.questions[0].options[1] = u"System"_s;
    EXPECT_NE(changed, plan);
}

TEST(ChatBuildActionTest, EqualityComparesTheKindAndThePayload)
{
    EXPECT_EQ(ChatBuildAction::nextBuild(false), ChatBuildAction::nextBuild(false));
    EXPECT_NE(ChatBuildAction::nextBuild(false), ChatBuildAction::nextBuild(true));
    // The payload is false on both sides here, so the kind alone must make them differ; the same
    // holds for the two "go" repairs below.
    EXPECT_NE(ChatBuildAction::nextBuild(false), ChatBuildAction::codegenThenNext(false));
    EXPECT_EQ(ChatBuildAction::universalRepair(u"go"_s), ChatBuildAction::universalRepair(u"go"_s));
    EXPECT_NE(ChatBuildAction::universalRepair(u"go"_s), ChatBuildAction::universalRepair(u"rust"_s));
    EXPECT_NE(ChatBuildAction::universalRepair(u"go"_s), ChatBuildAction::codegenThenRepair(u"go"_s));
    EXPECT_NE(ChatBuildAction::clarifyTargets(u"a"_s), ChatBuildAction::clarifyTargets(u"b"_s));
    EXPECT_NE(ChatBuildAction::flutterBuild(), ChatBuildAction::codegenThenFlutter());
}

TEST(ChatBuildActionTest, OnlyTheGenerateFirstKindsHandOverABuild)
{
    using Action = ChatBuildAction;
    // The payload travels along: true stays true for the Next build, and "python" stays the
    // repair's stack.
    EXPECT_EQ(Action::codegenThenNext(true).buildAfterGeneration(), Action::nextBuild(true));
    EXPECT_EQ(Action::codegenThenRepair(u"python"_s).buildAfterGeneration(), Action::universalRepair(u"python"_s));
    EXPECT_EQ(Action::codegenThenFlutter().buildAfterGeneration(), Action::flutterBuild());
    // Kinds that start without generating have no follow-up, so asking for one gives no value
    // instead of the action itself.
    for (const Action &direct :
         {Action::nextBuild(false), Action::universalRepair(u"app"_s), Action::clarifyTargets(u"?"_s),
          Action::flutterBuild(), Action::offerDeploy(), Action::buildBoth()}) {
        EXPECT_FALSE(direct.generatesFirst());
        EXPECT_EQ(direct.buildAfterGeneration(), std::nullopt);
    }
    EXPECT_TRUE(Action::codegenThenFlutter().generatesFirst());
}
