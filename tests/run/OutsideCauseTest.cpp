/*
 * Checks how a line of tool output is matched to a cause that lies outside the project's code, and
 * how a list of such lines is reduced to one finding and worded for the user. One table feeds
 * single lines to the classifier and also holds lookalikes that must yield no cause. A second
 * table feeds ready-made findings to the step that adds the folder. Plain tests cover the choice
 * among several lines and the advice given for a kind. Everything here is text in and a kind or
 * text out, so no tool, disk or network is needed to run it.
 */
#include "workspace/run/OutsideCause.h"
#include "workspace/run/BuildLogClassifier.h"

#include "support/TestCases.h"

#include <gtest/gtest.h>

#include <optional>

using namespace qel;
using namespace Qt::StringLiterals;
using Kind = OutsideCause::Kind;

namespace {

// One line of output with the cause it must give. An empty kind means that the line must not be
// taken for an outside cause. Such rows matter as much as the others, because a false match would
// blame the computer for a fault in the project.
struct CauseCase {
    std::string name;
    QString line;
    std::optional<Kind> kind;
};

class OutsideCauseTest : public ::testing::TestWithParam<CauseCase>
{
};

// A cause outside the code is also a real error: error lists keep it, so a failure names it.
TEST_P(OutsideCauseTest, NamesTheToolThatIsMissing)
{
    // Both sides of the comparison are optionals, so a row with an empty kind fails as soon as any
    // cause is returned, and a row with a kind fails when none is.
    const CauseCase &c = GetParam();
    EXPECT_EQ(OutsideCause::of(c.line), c.kind);
    // The check runs one way only. A line without an outside cause may still be a real error of
    // the project, such as "Error: Cannot find module 'node-fetch'", so nothing is claimed about
    // it here.
    if (c.kind) {
        EXPECT_TRUE(BuildLogClassifier::isRealError(c.line));
    }
}

// Many rows work as pairs that mark a boundary, so a looser match for one breaks its partner. "npm
// error code EACCES" is Permission, but "Error: EACCES: permission denied, open 'data.json'" is
// the app's own and gives nothing. Registry status 503 is Network, while 404 is not a cause. A
// missing file under ".next/" is OtherBuild, yet one in "data/next/" is not. "npm: command not
// found" is Node, but "mynpm: not found" is just Command, since a tool's name counts only as a
// whole word. Add a new pattern together with its nearest lookalike.
INSTANTIATE_TEST_SUITE_P(
    Lines, OutsideCauseTest,
    ::testing::Values(
        CauseCase{"flutter_runner", u"Flutter SDK not found on this computer. Install Flutter, then retry Run."_s,
                  Kind::Flutter},
        CauseCase{"flutter_devices", u"Flutter not found. Install Flutter and ensure it is on PATH."_s, Kind::Flutter},
        CauseCase{"flutter_ios", u"Flutter SDK not found — install Flutter, then retry iOS build."_s, Kind::Flutter},
        CauseCase{"npm_build", u"npm not found — install Node.js from https://nodejs.org"_s, Kind::Node},
        CauseCase{"npm_typecheck", u"npm not found — install Node.js"_s, Kind::Node},
        CauseCase{"sh_flutter", u"sh: 1: flutter: not found"_s, Kind::Flutter},
        CauseCase{"bash_npm", u"bash: line 1: npm: command not found"_s, Kind::Node},
        CauseCase{"zsh_pod", u"zsh: command not found: pod"_s, Kind::CocoaPods},
        CauseCase{"env_node_linux", u"/usr/bin/env: ‘node’: No such file or directory"_s, Kind::Node},
        CauseCase{"env_node_mac", u"env: node: No such file or directory"_s, Kind::Node},
        CauseCase{"xcodebuild", u"xcodebuild not found — install Xcode from the Mac App Store, then open it once."_s,
                  Kind::Xcode},
        CauseCase{"swift", u"swift not found — install Xcode"_s, Kind::Xcode},
        CauseCase{"ios_here", u"iOS builds need a Mac with Xcode — not available on this computer"_s, Kind::Xcode},
        CauseCase{"xcode_select",
                  u"xcode-select: error: tool 'xcodebuild' requires Xcode, but active developer directory "
                  "'/Library/Developer/CommandLineTools' is a command line tools instance"_s,
                  Kind::Xcode},
        CauseCase{"cocoapods", u"CocoaPods not installed. Skipping pod install."_s, Kind::CocoaPods},
        CauseCase{"live_server", OutsideCause::kLiveServerNothingToCheck, Kind::LiveDevServer},
        CauseCase{"no_server_address", OutsideCause::kNoServerAddress, Kind::NoServerAddress},
        CauseCase{"npm_offline_code", u"npm error code EAI_AGAIN"_s, Kind::Network},
        CauseCase{"npm_offline_request",
                  u"npm error request to https://registry.npmjs.org/next failed, reason: getaddrinfo EAI_AGAIN "
                  "registry.npmjs.org"_s,
                  Kind::Network},
        CauseCase{"npm6_timed_out", u"npm ERR! code ETIMEDOUT"_s, Kind::Network},
        CauseCase{"pub_offline", u"Got socket error trying to find package http at https://pub.dev."_s, Kind::Network},
        CauseCase{"npm_connection_reset", u"npm error network read ECONNRESET"_s, Kind::Network},
        CauseCase{"npm_host_unreachable", u"npm ERR! errno EHOSTUNREACH"_s, Kind::Network},
        CauseCase{"registry_503_code", u"npm error code E503"_s, Kind::Network},
        CauseCase{"registry_502_status", u"npm error 502 Bad Gateway - GET https://registry.npmjs.org/next"_s,
                  Kind::Network},
        CauseCase{"npm_not_cached", u"npm error code ENOTCACHED"_s, Kind::NpmCache},
        CauseCase{"npm_not_cached_request",
                  u"npm ERR! request to https://registry.npmjs.org/next failed: cache mode is 'only-if-cached' but "
                  "no cached response is available."_s,
                  Kind::NpmCache},
        CauseCase{"npm_permission", u"npm error code EACCES"_s, Kind::Permission},
        CauseCase{"npm_permission_path", u"npm error Error: EACCES: permission denied, mkdir '/root/.npm'"_s,
                  Kind::Permission},
        CauseCase{"npm_not_permitted", u"npm ERR! code EPERM"_s, Kind::Permission},
        CauseCase{"npm_disk_full", u"npm error nospc ENOSPC: no space left on device, write"_s, Kind::Disk},
        CauseCase{"npm_read_only", u"npm error code EROFS"_s, Kind::Disk},
        // npm's warnings that it could not write: it may exit 0 after them.
        CauseCase{"npm_warns_disk_full", u"npm warn tar TAR_ENTRY_ERROR ENOSPC: no space left on device, write"_s,
                  Kind::Disk},
        CauseCase{"npm6_warns_read_only",
                  u"npm WARN tar EROFS: read-only file system, open '/home/u/QEL-Projects/p1/node_modules/a/x.js'"_s,
                  Kind::Disk},
        CauseCase{"npm_warns_permission",
                  u"npm warn tar TAR_ENTRY_ERROR EACCES: permission denied, open "
                  "'/home/u/QEL-Projects/p1/node_modules/next/dist/index.js'"_s,
                  Kind::Permission},
        // npm retries a registry it cannot reach and may install from its cache after all.
        CauseCase{"npm_warns_of_a_retry",
                  u"npm warn fetch request to https://registry.npmjs.org/next failed, reason: getaddrinfo EAI_AGAIN "
                  "registry.npmjs.org"_s,
                  std::nullopt},
        CauseCase{"npm_warns_of_something_else", u"npm warn deprecated inflight@1.0.6: This module is not supported"_s,
                  std::nullopt},
        // A full or read-only disk, in any tool's words.
        CauseCase{"next_disk_full", u"Error: ENOSPC: no space left on device, write"_s, Kind::Disk},
        CauseCase{"dart_disk_full",
                  u"FileSystemException: Cannot write to file, path = 'build/app.dill' (OS Error: No space left on "
                  "device, errno = 28)"_s,
                  Kind::Disk},
        CauseCase{"cp_read_only", u"cp: cannot create regular file 'ios/Podfile': Read-only file system"_s, Kind::Disk},
        CauseCase{"code_that_names_the_code", u"  12 |   if (error.code === 'ENOSPC') return;"_s, std::nullopt},
        CauseCase{"output_taken_by_another_build",
                  u"Error: ENOENT: no such file or directory, rename '/home/u/QEL-Projects/p1/.next/export/500.html' "
                  "-> '/home/u/QEL-Projects/p1/.next/server/pages/500.html'"_s,
                  Kind::OtherBuild},
        CauseCase{"output_taken_relative", u"[Error: ENOENT: no such file or directory, open '.next/BUILD_ID']"_s,
                  Kind::OtherBuild},
        CauseCase{"script_command", u"sh: 1: zork: not found"_s, Kind::Command},
        CauseCase{"script_command_bash", u"/bin/bash: line 1: zork: command not found"_s, Kind::Command},
        CauseCase{"script_command_zsh", u"zsh: command not found: zork"_s, Kind::Command},
        CauseCase{"runner_not_installed",
                  u"zork is not installed — npm install ran, and neither the project's packages nor this computer "
                  "provide it"_s,
                  Kind::Command},
        CauseCase{"project_dependency", u"sh: 1: next: not found"_s, Kind::Command},
        CauseCase{"tool_word_inside_a_name", u"sh: 1: mynpm: not found"_s, Kind::Command},
        CauseCase{"npm_package_missing", u"npm error code E404"_s, std::nullopt},
        CauseCase{"npm_package_missing_status", u"npm error 404 Not Found - GET https://registry.npmjs.org/nope"_s,
                  std::nullopt},
        CauseCase{"the_apps_own_request", u"Error: getaddrinfo ENOTFOUND api.example.test"_s, std::nullopt},
        CauseCase{"the_apps_own_permission", u"Error: EACCES: permission denied, open 'data.json'"_s, std::nullopt},
        CauseCase{"module", u"Module not found: Can't resolve '../components/Widget'"_s, std::nullopt},
        CauseCase{"import", u"Error: Cannot find module 'node-fetch'"_s, std::nullopt},
        CauseCase{"project_file", u"lib/main.dart: No such file or directory"_s, std::nullopt},
        CauseCase{"the_apps_own_file", u"Error: ENOENT: no such file or directory, open 'data/next/todos.json'"_s,
                  std::nullopt},
        CauseCase{"compiler_not_installed",
                  u"TypeScript compiler not installed in the project — run npm install, then retry"_s, std::nullopt}),
    CaseName());

// Follows one finding from the error list to the words shown to the user: the search picks the
// line, and the explanation is built on that same line.
TEST(OutsideCauseTest, FindsTheFirstLineAndSaysHowToGetTheTool)
{
    // The compile error comes first, so the search has to pass over a line that has no outside
    // cause instead of stopping there. The second line has blanks at both ends, and the expected
    // finding below has none, which shows that a finding holds the trimmed line.
    const QStringList errors{u"lib/main.dart:3:1: Error: Expected ';'"_s,
                             u"  npm not found — install Node.js from https://nodejs.org "_s};
    const std::optional<OutsideCause::Finding> found = OutsideCause::find(errors);
    // Stops the test here if nothing was found, because the finding is dereferenced from here on.
    ASSERT_TRUE(found);
    EXPECT_EQ(*found,
              (OutsideCause::Finding{Kind::Node, u"npm not found — install Node.js from https://nodejs.org"_s}));

    // The explanation must open with the line as found, so the user sees the tool's own words
    // before any advice.
    const QString said = OutsideCause::explanation(*found);
    EXPECT_TRUE(said.startsWith(found->line)) << said.toStdString();
    EXPECT_TRUE(said.contains(u"changed no file"_s)) << said.toStdString();
    EXPECT_TRUE(said.contains(u"install Node.js"_s)) << said.toStdString();
    // A list with no outside cause gives an empty optional, not a finding with some default kind.
    EXPECT_FALSE(OutsideCause::find({u"Type error: Type 'string' is not assignable to type 'number'."_s}));
}

// A fault of this computer wins over the "not found" it caused, wherever it stands; without one the
// first cause is the finding.
TEST(OutsideCauseTest, AFaultOfThisComputerWinsOverTheNotFoundItCaused)
{
    // The first line alone would be Command, and the two after it are both Permission. The
    // expected finding is the second line, so a Permission line beats an earlier Command line, and
    // among the Permission lines the earlier one is kept even though the later one names a path.
    const QStringList lines{u"sh: 1: next: not found"_s, u"npm error code EACCES"_s,
                            u"npm error Error: EACCES: permission denied, mkdir '/p1/node_modules/next'"_s};
    EXPECT_EQ(OutsideCause::find(lines), (OutsideCause::Finding{Kind::Permission, u"npm error code EACCES"_s}));
    // With only the first line left there is no fault of the computer to prefer, so the same "not
    // found" line that lost above is now the finding. This shows that it was outranked, not
    // ignored.
    EXPECT_EQ(OutsideCause::find(lines.first(1)), (OutsideCause::Finding{Kind::Command, u"sh: 1: next: not found"_s}));
    // npm's cache-only mode names a tool the project lacks too: the first cause stays the finding.
    const QStringList cacheOnly{u"sh: 1: next: not found"_s, u"npm error code ENOTCACHED"_s};
    EXPECT_EQ(OutsideCause::find(cacheOnly)->kind, Kind::Command);
}

// A finding and the complete text expected once the folder has been offered for it. Because the
// whole text is compared, a folder added where none belongs fails the case just as a missing one
// does.
struct PathCase {
    std::string name;
    OutsideCause::Finding finding;
    QString said;

    // GoogleTest finds this overload through the argument's type and uses it when it prints the
    // parameter. Without it a failure would show the struct as raw bytes.
    friend void PrintTo(const PathCase &c, std::ostream *out) { *out << c.name; }
};

class OutsideCausePathTest : public ::testing::TestWithParam<PathCase>
{
};

// A disk or permission fault is said with where it struck: the line's own path, else the folder the
// tool wrote in.
TEST_P(OutsideCausePathTest, ADiskOrPermissionFaultNamesWhere)
{
    // The folder is the same for all the cases, so whether it appears in the result depends only
    // on the finding's kind and on its line.
    EXPECT_EQ(OutsideCause::withPath(GetParam().finding, u"/home/u/QEL-Projects/p1"_s), GetParam().said);
}

// Names no path, as it ends with the failed call, "write". The folder is therefore added behind
// it, giving "... device, write (in /home/u/QEL-Projects/p1)".
const QString kFullDisk = u"npm warn tar TAR_ENTRY_ERROR ENOSPC: no space left on device, write"_s;
// Already says where it struck, so it must come back unchanged. Its path begins with the very
// folder that is passed in, and adding that folder again would only repeat it.
const QString kDenied = u"npm error Error: EACCES: permission denied, mkdir '/home/u/QEL-Projects/p1/node_modules'"_s;
// Holds an address with slashes but no path on this computer. Being a Network finding, it gets no
// folder either.
const QString kOffline = u"npm error request to https://registry.npmjs.org/next failed"_s;

// The constants serve both as the finding's line and as the expected text, so "unchanged" means
// exactly equal. The Network and Command rows name no path, like the first row, and still get no
// folder: the kind is what decides there.
INSTANTIATE_TEST_SUITE_P(Findings, OutsideCausePathTest,
                         ::testing::Values(PathCase{"disk_without_a_path",
                                                    {Kind::Disk, kFullDisk},
                                                    kFullDisk + u" (in /home/u/QEL-Projects/p1)"_s},
                                           PathCase{"permission_with_its_path", {Kind::Permission, kDenied}, kDenied},
                                           PathCase{"network_has_no_folder", {Kind::Network, kOffline}, kOffline},
                                           PathCase{"missing_tool_has_no_folder",
                                                    {Kind::Command, u"sh: 1: zork: not found"_s},
                                                    u"sh: 1: zork: not found"_s}),
                         CaseName());

// Each cause is said with what to do about it, and none asks for an install the app has just run.
TEST(OutsideCauseTest, EachCauseSaysWhatToDo)
{
    // Pairs a kind with a fragment that its advice must contain. Only the fragment is fixed, so
    // the sentence around it can be reworded without touching this list.
    const std::vector<std::pair<Kind, QString>> advice{
        {Kind::Command, u"Install that command on this computer"_s},
        {Kind::Network, u"network connection"_s},
        {Kind::NpmCache, u"npm config delete offline"_s},
        {Kind::Permission, u"writable"_s},
        {Kind::Disk, u"Free some space"_s},
        {Kind::OtherBuild, u"Let the other build end"_s},
    };
    for (const auto &[kind, words] : advice) {
        // The line is the same for every kind and contains none of the expected fragments. The
        // advice can therefore come only from the kind, not from the line's own wording.
        const QString said = OutsideCause::explanation({kind, u"npm error code X"_s});
        EXPECT_TRUE(said.contains(words)) << said.toStdString();
        // Whatever the kind, the user is also told that the failure led to no edit and no request
        // for a fix.
        EXPECT_TRUE(said.contains(u"changed no file and asked for no fix"_s)) << said.toStdString();
        EXPECT_FALSE(said.contains(u"run npm install"_s)) << said.toStdString();
    }
}

} // namespace
