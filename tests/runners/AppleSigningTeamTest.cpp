/*
 * Checks how a signing team is settled: a saved one wins, one found in the Xcode project file is
 * saved for the next build, and with neither the identity listing of the security tool is read. A
 * fake tool stands in for the real one and takes its listing from an environment variable. The
 * saved team outlasts a single call, so a test can resolve twice and see the first result come
 * back as the saved one.
 */
#include "workspace/runners/AppleSigningTeam.h"

#include "IosProjectFixture.h"
#include "support/TestCases.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const QString kNoTeamLine = u"[qel] No Apple Development Team found — open Xcode → Settings → Accounts and sign in"_s;

class AppleSigningTeamTest : public IosProjectTest
{
protected:
    // The listing's limit is generous here: on a loaded machine even a fake tool starts slowly.
    std::optional<QString> resolve(std::optional<QString> projectRoot = std::nullopt,
                                   std::chrono::milliseconds limit = std::chrono::minutes(1))
    {
        return awaitTask(AppleSigningTeam::resolve(std::move(projectRoot), collect(), limit), kRepairBound);
    }
    static QString remembered() { return RememberedTeamCleared::value(); }

    // The IdentityListing rows need to start with no saved team, since a valid leftover would win
    // over their listing and change both the result and the line.
    RememberedTeamCleared m_team;
};

struct TeamIdCase {
    const char *name;
    QString candidate;
    bool valid;
};

class TeamIdTest : public ::testing::TestWithParam<TeamIdCase>
{
};

TEST_P(TeamIdTest, TenUpperCaseLettersOrDigits)
{
    EXPECT_EQ(AppleSigningTeam::isValidTeamId(GetParam().candidate), GetParam().valid);
}

// Blanks around the identifier don't count towards its length: " AB12CD34EF\n" is twelve
// characters long and passes, as ten remain between the blanks. The refused rows each break one
// rule, so a failing row names the rule that gave way.
INSTANTIATE_TEST_SUITE_P(Cases, TeamIdTest,
                         ::testing::Values(TeamIdCase{"Plain", u"AB12CD34EF"_s, true},
                                           TeamIdCase{"BlanksAround", u" AB12CD34EF\n"_s, true},
                                           TeamIdCase{"LowerCase", u"ab12cd34ef"_s, false},
                                           TeamIdCase{"NineCharacters", u"AB12CD34E"_s, false},
                                           TeamIdCase{"ElevenCharacters", u"AB12CD34EFG"_s, false},
                                           TeamIdCase{"Punctuation", u"AB12-D34EF"_s, false}),
                         CaseName());

TEST_F(AppleSigningTeamTest, RememberKeepsOnlyValidIdentifiersAsGiven)
{
    AppleSigningTeam::remember(u" AB12CD34EF"_s);
    EXPECT_EQ(remembered(), u" AB12CD34EF"_s);
    AppleSigningTeam::remember(u"AB12CD34E"_s);
    EXPECT_EQ(remembered(), u" AB12CD34EF"_s);
}

TEST_F(AppleSigningTeamTest, RememberedTeamWinsAndKeepsItsBlanks)
{
    AppleSigningTeam::remember(u" AB12CD34EF "_s);
    // The listing offers a Distribution identity with a valid team, the kind the listing rows
    // below prefer, so a result of ZZ99ZZ99ZZ would mean that the saved value had been passed
    // over.
    const ScopedEnv listing("QEL_FAKE_SECURITY_LISTING", "  1) 0A \"Apple Distribution: Someone (ZZ99ZZ99ZZ)\"");
    EXPECT_EQ(resolve(root()), u" AB12CD34EF "_s);
    EXPECT_EQ(lines(), QStringList{u"[qel] Using saved Development Team:  AB12CD34EF "_s});
}

TEST_F(AppleSigningTeamTest, ProjectFileTeamIsRememberedForTheNextBuild)
{
    QSettings().setValue(AppleSigningTeam::kRememberedTeamKey, u"ab12cd34ef"_s); // invalid: ignored, left in place
    // Of the four entries the first is in quotes and the second in lower case, so neither counts.
    // The third is the first usable one and wins over the equally valid fourth.
    write(u"ios/Runner.xcodeproj/project.pbxproj"_s,
          "DEVELOPMENT_TEAM = \"QUOTED0001\";\nDEVELOPMENT_TEAM = lower00001;\n"
          "DEVELOPMENT_TEAM = FIRST00001;\nDEVELOPMENT_TEAM = SECOND0001;\n");

    EXPECT_EQ(resolve(root()), u"FIRST00001"_s);
    EXPECT_EQ(lines(), QStringList{u"[qel] Development Team from Xcode project: FIRST00001"_s});
    EXPECT_EQ(remembered(), u"FIRST00001"_s);

    // The project file still names the team, yet the second call reports it as saved: the store is
    // looked at before the file.
    EXPECT_EQ(resolve(root()), u"FIRST00001"_s);
    EXPECT_EQ(lines().last(), u"[qel] Using saved Development Team: FIRST00001"_s);
}

struct ListingCase {
    const char *name;
    QByteArray listing;
    std::optional<QString> team;
    QString line;
};

class IdentityListing : public AppleSigningTeamTest, public ::testing::WithParamInterface<ListingCase>
{
};

TEST_P(IdentityListing, PicksTheTeamOfTheBestIdentity)
{
    const ScopedEnv listing("QEL_FAKE_SECURITY_LISTING", GetParam().listing);
    EXPECT_EQ(resolve(), GetParam().team);
    EXPECT_EQ(lines(), QStringList{GetParam().line});
    // Whatever is found is saved, the fallback team included. QString() compares equal to an empty
    // string, so the rows without a team check that nothing was stored.
    EXPECT_EQ(remembered(), GetParam().team.value_or(QString()));
}

// DIST000001 wins from the middle of its list: the Development line before it ranks lower, and the
// Developer ID line after it doesn't count. Between two Development lines the later one wins. The
// team is the text in the last pair of parentheses, and a line whose last closing one comes before
// its last opening one gives none. The row with (not-an-id) expects a team that its listing
// doesn't contain, with a line of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityListing,
    ::testing::Values(ListingCase{"DistributionAfterDevelopmentWins",
                                  "  1) 1A \"Apple Development: Ann Lee (DEV0000001)\"\n"
                                  "  2) 2B \"Apple Distribution: Halvorn Co. (DIST000001)\"\n"
                                  "  3) 3C \"Developer ID Application: Halvorn Co. (DIST000002)\"\n"
                                  "     3 valid identities found",
                                  u"DIST000001"_s, u"[qel] Development Team from Apple certificates: DIST000001"_s},
                      ListingCase{"LastDevelopmentWins",
                                  "  1) 1A \"Apple Development: Ann Lee (DEV0000001)\"\n"
                                  "  2) 2B \"Apple Development: Bo Lee (DEV0000002)\"",
                                  u"DEV0000002"_s, u"[qel] Development Team from Apple certificates: DEV0000002"_s},
                      ListingCase{"NestedParenthesesTakeTheLastPair",
                                  "  1) 1A \"Apple Development: Ann (Annie) Lee (DEV0000003)\"", u"DEV0000003"_s,
                                  u"[qel] Development Team from Apple certificates: DEV0000003"_s},
                      ListingCase{"ClosingBeforeOpeningIsSkipped",
                                  "  1) 1A \"Apple Development: DEV0000004) broken (\"\n"
                                  "  2) 2B \"iPhone Developer: Old Kind (OLD0000001)\"",
                                  std::nullopt, kNoTeamLine},
                      ListingCase{"MakersOwnCertificateFallsBack",
                                  "  1) 1A \"Apple Development: Tovrin Halvorn (not-an-id)\"", u"T5QW9LB3HN"_s,
                                  u"[qel] Development Team: T5QW9LB3HN (Tovrin)"_s},
                      ListingCase{"NoIdentities", "     0 valid identities found", std::nullopt, kNoTeamLine}),
    CaseName());

TEST_F(AppleSigningTeamTest, MissingSecurityToolFindsNoTeam)
{
    QTemporaryDir noTools;
    ToolPaths::Testing::setFakeFolder(noTools.path());
    EXPECT_EQ(resolve(), std::nullopt);
    EXPECT_EQ(lines(), QStringList{kNoTeamLine});
}

TEST_F(AppleSigningTeamTest, SecurityThatNeverEndsFindsNoTeamWithinItsBound)
{
    const ScopedEnv hang("QEL_FAKE_SECURITY_HANG", "1");
    // The 300 ms are the listing's own limit; with the helper's default the test would sit through
    // a full minute for the same result.
    EXPECT_EQ(resolve(std::nullopt, 300ms), std::nullopt);
    EXPECT_EQ(lines(), QStringList{kNoTeamLine});
}

TEST_F(AppleSigningTeamTest, WithoutLineHandlerTheResultIsTheSame)
{
    const ScopedEnv listing("QEL_FAKE_SECURITY_LISTING", "  1) 1A \"Apple Development: Ann Lee (DEV0000001)\"");
    EXPECT_EQ(awaitTask(AppleSigningTeam::resolve(std::nullopt, LineHandler(), std::chrono::minutes(1)), kRepairBound),
              u"DEV0000001"_s);
}

} // namespace
