/*
 * Signs a temporary Flutter project and prepares its Podfile, then checks what is left on disk,
 * what was logged and which team was remembered. The signing tests go through sign(), whose result
 * lists project-relative paths: the xcconfig files in a fixed order, then the project file if it
 * changed. The remembered team lives in QSettings, outside the temporary project, so the signing
 * fixture clears it on both sides of a test. The Podfile tests call ensureFlutterPodfile directly;
 * its bool tells whether the file was written.
 */
#include "workspace/runners/LocalXcodeRunnerInternal.h"

#include "IosProjectFixture.h"
#include "support/TestCases.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace qel::LocalXcodeRunner;
using namespace Qt::StringLiterals;

namespace {

// Ten capital letters and digits, the form the policy accepts. The expected project texts below
// spell this value out, so it cannot change alone.
const QString kTeam = u"Z9Y8X7W6V5"_s;
const QString kDebug = u"ios/Flutter/Debug.xcconfig"_s;
const QString kPbxproj = u"ios/Runner.xcodeproj/project.pbxproj"_s;
// The order matters: the lists are compared element by element, and mid(1) stands for all but the
// Debug file.
const QStringList kConfigurations{kDebug, u"ios/Flutter/Release.xcconfig"_s, u"ios/Flutter/Profile.xcconfig"_s};

QString signedLine(const QString &team, qsizetype files)
{
    return u"[qel] Applied device signing · team %1 · Automatic · Apple Development (%2 file(s))"_s.arg(
        team, QString::number(files));
}

class SigningPolicy : public IosProjectTest
{
protected:
    static QString remembered() { return RememberedTeamCleared::value(); }
    QStringList sign(const QString &team = kTeam) { return applyDeviceSigningPolicy(root(), team, collect()); }

    RememberedTeamCleared m_team;
};

struct DeviceFileCase {
    const char *name;
    std::optional<QString> fixture; // the configuration file before; none: missing
    // Whether ios/Podfile exists before signing. It decides the result: the same
    // user-edited.xcconfig has one golden text with it and another without.
    bool podfile;
    QString expected;
};

class DeviceSigningFiles : public SigningPolicy, public ::testing::WithParamInterface<DeviceFileCase>
{
};

TEST_P(DeviceSigningFiles, BecomeTheGoldenTextAndStayByteIdenticalOnASecondApply)
{
    const DeviceFileCase &policy = GetParam();
    // Only ios/ is made here. Without a fixture or a Flutter folder, the policy has to create
    // ios/Flutter itself.
    makeFolder(u"ios"_s);
    if (policy.podfile)
        write(u"ios/Podfile"_s, "target 'Runner'");
    if (policy.fixture)
        write(kDebug, golden(*policy.fixture));

    EXPECT_EQ(sign(), kConfigurations);
    EXPECT_EQ(read(kDebug), golden(policy.expected));
    // The second apply changes no byte of the Debug file, yet the three configurations are listed
    // and counted again.
    EXPECT_EQ(sign(), kConfigurations);
    EXPECT_EQ(read(kDebug), golden(policy.expected));
    EXPECT_EQ(lines(), (QStringList{signedLine(kTeam, 3), signedLine(kTeam, 3)}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceSigningFiles,
    ::testing::Values(
        DeviceFileCase{"MissingWithPodfile", {}, true, u"device-signed-fresh-debug-with-podfile.xcconfig"_s},
        DeviceFileCase{"MissingWithoutPodfile", {}, false, u"device-signed-fresh.xcconfig"_s},
        DeviceFileCase{"NoSigningFormIsConverted", u"no-pods.xcconfig"_s, false, u"device-signed-fresh.xcconfig"_s},
        DeviceFileCase{"UserFileWithoutPodfileLosesThePodsInclude", u"user-edited.xcconfig"_s, false,
                       u"device-signed-user-edited.xcconfig"_s},
        DeviceFileCase{"UserFileWithPodfileKeepsItsIncludes", u"user-edited.xcconfig"_s, true,
                       u"device-signed-user-edited-with-podfile.xcconfig"_s}),
    CaseName());

TEST_F(SigningPolicy, AnotherTeamRewritesEveryTeamLine)
{
    makeFolder(u"ios"_s);
    sign(u"AB12CD34EF"_s);
    sign();
    EXPECT_EQ(read(kDebug), golden(u"device-signed-fresh.xcconfig"_s));
    EXPECT_EQ(remembered(), kTeam);
}

TEST_F(SigningPolicy, WithoutIosFolderNothingIsWrittenLoggedOrRemembered)
{
    EXPECT_TRUE(sign().isEmpty());
    EXPECT_FALSE(exists(u"ios"_s));
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_TRUE(remembered().isEmpty());
}

TEST_F(SigningPolicy, TeamIsRememberedTrimmed)
{
    makeFolder(u"ios"_s);
    // Two spaces, ten characters and a newline make 13, so the team passes the length rule only if
    // it is trimmed first.
    EXPECT_EQ(sign(u"  "_s + kTeam + u"\n"_s), kConfigurations);
    EXPECT_EQ(remembered(), kTeam);
    EXPECT_EQ(read(kDebug), golden(u"device-signed-fresh.xcconfig"_s));
    EXPECT_EQ(lines(), QStringList{signedLine(kTeam, 3)});
}

class RefusedTeam : public SigningPolicy, public ::testing::WithParamInterface<QString>
{
};

// A team goes into build settings: text that could add a setting or expand is never written.
TEST_P(RefusedTeam, LeavesEveryFileAsItWas)
{
    // An accepted team would fill the empty DEVELOPMENT_TEAM and create Release.xcconfig. Finding
    // neither shows that the refusal comes before the first write.
    write(kDebug, "#include \"Generated.xcconfig\"\n");
    write(kPbxproj, "DEVELOPMENT_TEAM = ;\n");

    EXPECT_TRUE(sign(GetParam()).isEmpty());
    EXPECT_EQ(read(kDebug), "#include \"Generated.xcconfig\"\n");
    EXPECT_EQ(read(kPbxproj), "DEVELOPMENT_TEAM = ;\n");
    EXPECT_FALSE(exists(u"ios/Flutter/Release.xcconfig"_s));
    EXPECT_TRUE(remembered().isEmpty());
    EXPECT_EQ(lines(),
              QStringList{u"[qel] Development Team is not a 10-character team id — device signing left as it is"_s});
}

// Length alone would let three of these through: $(TEAM_ID), the lower-case team and the five \1
// pairs are exactly ten characters long. The first would expand as a build setting, and \1 is a
// back-reference in a regular expression replacement.
INSTANTIATE_TEST_SUITE_P(Hostile, RefusedTeam,
                         ::testing::Values(u""_s, u"AB12CD34EF\nCODE_SIGN_IDENTITY=Other"_s, u"$(TEAM_ID)"_s,
                                           u"AB12CD34EF;"_s, u"ab12cd34ef"_s, u"AB12CD34E"_s, u"\\1\\1\\1\\1\\1"_s));

struct ProjectCase {
    const char *name;
    QByteArray before;
    QByteArray after; // equal to before: the project file is left alone and not listed
};

class DeviceSignedProject : public SigningPolicy, public ::testing::WithParamInterface<ProjectCase>
{
};

TEST_P(DeviceSignedProject, GetsTheTeamAndAutomaticSigning)
{
    const ProjectCase &project = GetParam();
    write(kPbxproj, project.before);
    const bool changes = project.before != project.after;

    EXPECT_EQ(sign(), changes ? kConfigurations + QStringList{kPbxproj} : kConfigurations);
    EXPECT_EQ(read(kPbxproj), project.after);
    EXPECT_EQ(lines(), QStringList{signedLine(kTeam, changes ? 4 : 3)});

    // Empties the list that collect() shares, so only the second apply is counted. The project
    // file is in its final form by then and is not listed.
    m_lines->clear();
    EXPECT_EQ(sign(), kConfigurations);
    EXPECT_EQ(lines(), QStringList{signedLine(kTeam, 3)});
}

// A team is replaced only when it is empty or ten capitals and digits. Spacing is normalized with
// it: "=\t;" becomes "= Z9Y8X7W6V5;". The last case has no team line and gets none added.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceSignedProject,
    ::testing::Values(
        ProjectCase{"EmptyTeam", "DEVELOPMENT_TEAM = ;\nDEVELOPMENT_TEAM=\t;\n",
                    "DEVELOPMENT_TEAM = Z9Y8X7W6V5;\nDEVELOPMENT_TEAM = Z9Y8X7W6V5;\n"},
        ProjectCase{"OtherAccountsTeam", "DEVELOPMENT_TEAM = AB12CD34EF ;\n", "DEVELOPMENT_TEAM = Z9Y8X7W6V5;\n"},
        ProjectCase{"LowerCaseTeamStays", "DEVELOPMENT_TEAM = ab12cd34ef;\n", "DEVELOPMENT_TEAM = ab12cd34ef;\n"},
        ProjectCase{"OtherLengthStays", "DEVELOPMENT_TEAM = AB12CD34E;\n", "DEVELOPMENT_TEAM = AB12CD34E;\n"},
        ProjectCase{"QuotedEmptyStays", "DEVELOPMENT_TEAM = \"\";\n", "DEVELOPMENT_TEAM = \"\";\n"},
        ProjectCase{"EveryConfiguration",
                    "CODE_SIGN_STYLE = Manual;\nCODE_SIGNING_ALLOWED = NO;\n"
                    "CODE_SIGN_STYLE = Manual;\nCODE_SIGNING_ALLOWED = NO;\n",
                    "CODE_SIGN_STYLE = Automatic;\nCODE_SIGNING_ALLOWED = YES;\n"
                    "CODE_SIGN_STYLE = Automatic;\nCODE_SIGNING_ALLOWED = YES;\n"}),
    CaseName());

TEST_F(SigningPolicy, ConfigurationThatCannotBeWrittenIsNotListed)
{
    makeFolder(kDebug); // a folder where the file should be
    // One configuration that fails does not stop the others: Release and Profile are still listed,
    // hence the count of 2 below.
    EXPECT_EQ(sign(), kConfigurations.mid(1));
    EXPECT_TRUE(QFileInfo(path(kDebug)).isDir());
    EXPECT_TRUE(logged(signedLine(kTeam, 2)));
}

TEST_F(SigningPolicy, NeverWritesThroughASymlinkThatLeadsOutside)
{
    writeAt(outside(u"Debug.xcconfig"_s), "KEEP=1\n");
    makeFolder(u"ios/Flutter"_s);
    ASSERT_TRUE(QFile::link(outside(u"Debug.xcconfig"_s), path(kDebug)));

    EXPECT_EQ(sign(), kConfigurations.mid(1));
    // Opened at its outside path, so the check holds even if the link in the project had been
    // replaced by a file.
    QFile kept(outside(u"Debug.xcconfig"_s));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "KEEP=1\n");
}

using FlutterPodfile = IosProjectTest;

TEST_F(FlutterPodfile, WithoutIosFolderNothingIsWritten)
{
    EXPECT_FALSE(ensureFlutterPodfile(root(), fakeTool(u"flutter"_s), collect()));
    EXPECT_FALSE(exists(u"ios"_s));
}

TEST_F(FlutterPodfile, MissingPodfileIsWritten)
{
    makeFolder(u"ios"_s);
    EXPECT_TRUE(ensureFlutterPodfile(root(), fakeTool(u"flutter"_s), collect()));
    EXPECT_EQ(read(u"ios/Podfile"_s), golden(u"Podfile-runner-only"_s));
}

TEST_F(FlutterPodfile, ExistingPodfileIsOnlyHealed)
{
    const QByteArray plain = "platform :ios, '13.0'\ntarget 'Runner' do\n  use_frameworks!\nend\n";
    write(u"ios/Podfile"_s, plain);
    EXPECT_FALSE(ensureFlutterPodfile(root(), fakeTool(u"flutter"_s), collect()));
    EXPECT_EQ(read(u"ios/Podfile"_s), plain);

    write(u"ios/Podfile"_s, "target 'Runner' do\n  use_frameworks!\n  target 'RunnerTests' do\n    inherit! "
                            ":search_paths\n  end\nend\n");
    // The nested RunnerTests target is cut out together with its own end, and the outer end stays.
    // The plain Podfile above has no such target, so it gave false.
    EXPECT_TRUE(ensureFlutterPodfile(root(), fakeTool(u"flutter"_s), collect()));
    EXPECT_EQ(read(u"ios/Podfile"_s), "target 'Runner' do\n  use_frameworks!\nend\n");
}

} // namespace
