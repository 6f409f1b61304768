/*
 * Runs sample build log lines through the BuildLogClassifier predicates and compares the answers
 * with tables. rowsFor pairs one predicate with its rows, and the resulting cases all go through
 * the one body of LinePredicateTest, so a new sample needs only a new row. Predicates that take a
 * whole list go through ListCase and AnyLineTest, and lastFailureLines has a plain test. The
 * predicates are not exclusive: "** BUILD FAILED **" is expected to satisfy both isRealError and
 * isWrapperLine. The tests share no mutable state, so they can run in any order.
 */
#include "workspace/run/BuildLogClassifier.h"

#include "support/TestCases.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

using LinePredicate = bool (*)(QStringView);

// A table row before its predicate is attached. Rows are written as bare brace lists, so the field
// order is part of the table format: swapping or inserting a field changes what each existing row
// means or stops it compiling.
struct Row {
    // Becomes part of how a case is identified. gtest accepts only letters, digits and underscores
    // in a parameter name and wants each name once per instantiation, and the names in the tables
    // keep to that; the same name may recur under another instantiation.
    const char *name;
    QString line;
    // Rows with false matter as much as those with true: without them a predicate that accepted
    // any text would pass its whole table.
    bool expected;
};

// A Row together with the predicate it is meant for. Carrying the predicate in the parameter is
// what lets a single TEST_P body serve every per-line table instead of one fixture for each
// predicate.
struct LineCase {
    const char *name;
    // A plain function pointer, so it can hold a static member function or a free function but not
    // a non-static member function. The test calls it without a null check, so it must be set;
    // rowsFor fills it from its argument.
    LinePredicate predicate;
    QString line;
    bool expected;
};

// Lets a table name its predicate once rather than in each row. The array behind an
// initializer_list lives only until the end of the full expression that created it, so the rows
// are copied into a vector that owns its strings, and ValuesIn then copies that vector for gtest
// to keep. A row {"empty", u""_s, true} passed with isNoise becomes {"empty", &isNoise, "", true}.
std::vector<LineCase> rowsFor(LinePredicate predicate, std::initializer_list<Row> rows)
{
    std::vector<LineCase> cases;
    // Goes through the rows in the order written, which is also the order in which gtest numbers
    // and runs the cases. Duplicates are not removed here.
    for (const Row &row : rows)
        cases.push_back({row.name, predicate, row.line, row.expected});
    return cases;
}

// gtest finds this overload by argument-dependent lookup, so it has to stay in the same namespace
// as LineCase. Without it a failure message would show the parameter as raw bytes, since the
// struct has no stream operator. The line is put in quotes so that blank samples such as the
// tabs-and-spaces rows stay visible, and toStdString gives UTF-8, which keeps the dots, dashes and
// typographic quotes of the samples.
void PrintTo(const LineCase &c, std::ostream *out)
{
    *out << c.name << ": \"" << c.line.toStdString() << '"';
}

} // namespace

// Adds nothing to TestWithParam; it exists to give the per-line tables a suite name of their own
// and to fix the parameter type to LineCase.
class LinePredicateTest : public ::testing::TestWithParam<LineCase>
{
};

// The one body behind all the per-line instantiations. Each instantiation prefixes its own name,
// so a failing row is reported under, for example, Noise/LinePredicateTest, which tells the
// predicate at fault even though the body is shared.
TEST_P(LinePredicateTest, ClassifiesLine)
{
    // A reference is enough here, because gtest keeps the parameter alive for the whole run of the
    // test.
    const LineCase &c = GetParam();
    // The QString converts to a QStringView without a copy; the view stays valid because the
    // parameter outlives the call. Comparing with expected, rather than asserting true, lets
    // positive rows and near misses use the same statement.
    EXPECT_EQ(c.predicate(c.line), c.expected);
}

// One positive row for each term, in table order, each followed by a near miss that lacks part of
// the phrase, has it in the wrong place or only one half of a paired test.
INSTANTIATE_TEST_SUITE_P(
    Noise, LinePredicateTest,
    ::testing::ValuesIn(
        rowsFor(&BuildLogClassifier::isNoise,
                {
                    {"empty", u""_s, true},
                    {"blanks_and_tabs", u"  \t  "_s, true},
                    {"ordinary_output", u"Running Gradle task 'assembleDebug'..."_s, false},
                    {"t01_device_status", u"Scanning local devices…"_s, true},
                    {"t02_qel_tag", u"[qel] error: the build failed"_s, true},
                    {"t02_qel_tag_after_blanks", u"   [qel] error: the build failed"_s, true},
                    {"t02_qel_tag_in_capitals", u"[QEL] starting build"_s, false},
                    {"t02_qel_tag_inside", u"step [qel] starting build"_s, false},
                    {"t03_bridge_tag", u"[bridge] connected to device"_s, true},
                    {"t03_bridge_tag_in_capitals", u"[BRIDGE] connected to device"_s, false},
                    {"t04_resolving", u"Resolving dependencies..."_s, true},
                    {"t04_resolving_not_first", u"Now resolving dependencies"_s, false},
                    {"t05_downloading", u"  Downloading packages..."_s, true},
                    {"t05_downloading_not_first", u"Still downloading packages"_s, false},
                    {"t06_got", u"Got dependencies!"_s, true},
                    {"t06_got_not_first", u"We got dependencies"_s, false},
                    {"t07_newer_versions", u"12 packages have newer versions incompatible with constraints."_s, true},
                    {"t07_new_versions", u"12 packages have new versions"_s, false},
                    {"t08_outdated_backquotes", u"Try `flutter pub outdated` for more information."_s, true},
                    {"t09_outdated_apostrophes", u"Try 'flutter pub outdated' for more information."_s, true},
                    {"t09_outdated_unquoted", u"Try flutter pub outdated for more information."_s, false},
                    {"t10_codesigning_disabled", u"Building for device with codesigning disabled."_s, true},
                    {"t10_codesigning_enabled", u"Building for device with codesigning enabled."_s, false},
                    {"t11_manually_codesign", u"You will have to manually codesign before deploying."_s, true},
                    {"t11_codesign", u"You will have to codesign before deploying."_s, false},
                    {"t12_no_codesign_policy", u"Applied no-codesign policy to Runner"_s, true},
                    {"t12_codesign_policy", u"Applied codesign policy to Runner"_s, false},
                    {"t13_no_apple_team", u"Debug/simulator needs no Apple team"_s, true},
                    {"t13_debug_only", u"Debug needs no Apple team"_s, false},
                    {"t14_runner_present", u"ios/ Runner present"_s, true},
                    {"t14_runner_path", u"ios/Runner present"_s, false},
                    {"t15_flutter_echo", u"$ flutter pub get"_s, true},
                    {"t15_flutterfire_echo", u"$ flutterfire configure"_s, false},
                    {"t15_bare_flutter", u"$ flutter"_s, false},
                    {"t16_build_ios_echo", u"+ $ flutter build ios --release"_s, true},
                    {"t16_build_apk_echo", u"+ $ flutter build apk"_s, false},
                    {"t17_xcodebuild_echo", u"Running $ xcodebuild -workspace Runner.xcworkspace"_s, true},
                    {"t17_xcodebuild_no_prompt", u"Running xcodebuild -workspace Runner.xcworkspace"_s, false},
                    {"t18_invocation", u"Command line invocation:"_s, true},
                    {"t18_invocation_not_first", u"The command line invocation:"_s, false},
                    {"t19_build_settings", u"Build settings from command line:"_s, true},
                    {"t19_build_settings_not_first", u"Using build settings from command line:"_s, false},
                    {"t20_note", u"note: Using new build system"_s, true},
                    {"t20_note_capitals", u"NOTE: provisioning profile not needed"_s, true},
                    {"t20_note_not_first", u"Please note: using new build system"_s, false},
                    {"t21_info_bullet", u"info • Unused import • lib/a.dart:1:8 • unused_import"_s, true},
                    {"t21_info_bullet_capital", u"  Info • Unused import • lib/a.dart:1:8 • unused_import"_s, true},
                    {"t21_hint_bullet", u"hint • Unused import • lib/a.dart:1:8 • unused_import"_s, false},
                    {"t22_info_middle_dot", u"info · Prefer const constructors"_s, true},
                    {"t22_info_hyphen", u"info - Prefer const constructors"_s, false},
                    {"t23_nothing_captured", u"No Flutter compiler/analyzer lines were captured"_s, true},
                    {"t23_nothing", u"No Flutter lines were captured"_s, false},
                    {"t24_reconnect", u"Reconnect devices, run flutter doctor"_s, true},
                    {"t24_reconnect_and", u"Reconnect devices and run flutter doctor"_s, false},
                    {"t25_paste_logs", u"Paste output logs into chat"_s, true},
                    {"t25_paste", u"Paste logs into chat"_s, false},
                    {"t26_automation_prompt", u"Give access to control Xcode"_s, true},
                })),
    CaseName());

// Several of these terms need two parts at once. "Local · 2 devices" holds both the dotted prefix
// and the word device; "Local · 2 emulators" and "Local 2 devices" each lose one part and must
// fail. A count such as "3 device(s)" qualifies only with a source beside it, such as "via local
// scan", "no bridge" or "Mac native". Punctuation counts too: "Flutter ready" followed by an em
// dash passes and the same text with a hyphen does not. The Noise table repeats one such line,
// since isNoise has to accept device status as well.
INSTANTIATE_TEST_SUITE_P(
    DeviceStatusNoise, LinePredicateTest,
    ::testing::ValuesIn(rowsFor(&BuildLogClassifier::isDeviceStatusNoise,
                                {
                                    {"t01_scanning", u"Scanning local devices"_s, true},
                                    {"t01_single_device", u"Scanning local device list"_s, false},
                                    {"t02_rescanning", u"Rescanning local devices…"_s, true},
                                    {"t02_rescanning_devices", u"Rescanning devices"_s, false},
                                    {"t03_ready", u"Local devices ready"_s, true},
                                    {"t03_not_ready", u"Local devices not ready"_s, false},
                                    {"t04_local_dot_device", u"Local · 2 devices"_s, true},
                                    {"t04_local_dot_only", u"Local · 2 emulators"_s, false},
                                    {"t04_local_device_only", u"Local 2 devices"_s, false},
                                    {"t05_count_local", u"3 device(s) via local scan"_s, true},
                                    {"t05_count_no_bridge", u"3 device(s) — no bridge"_s, true},
                                    {"t05_count_mac_native", u"3 device(s) — Mac native"_s, true},
                                    {"t05_count_only", u"3 device(s) found"_s, false},
                                    {"t06_builds_folder", u"Builds use ~/QEL-Projects"_s, true},
                                    {"t06_other_folder", u"Builds use ~/Projects"_s, false},
                                    {"t07_flutter_ready", u"Flutter ready — start an emulator"_s, true},
                                    {"t07_hyphen", u"Flutter ready - start an emulator"_s, false},
                                    {"t08_offline", u"Offline — connect / rescan"_s, true},
                                    {"t08_offline_connect", u"Offline — connect"_s, false},
                                    {"t09_tools_running", u"Local tools running"_s, true},
                                    {"t09_tools_stopped", u"Local tools stopped"_s, false},
                                    {"t10_heartbeat", u"Waiting for cloud heartbeat…"_s, true},
                                    {"t10_heartbeat_only", u"Waiting for heartbeat"_s, false},
                                    {"t11_whole_line", u"Scanning devices on this Mac…"_s, true},
                                    {"t12_within_line", u"[env] scanning devices on this Mac, please wait"_s, true},
                                    {"t12_that_mac", u"Scanning devices on that Mac"_s, false},
                                    {"t13_no_bridge", u"2 device(s) · no bridge"_s, true},
                                    {"t14_mac_native", u"2 device(s) · Mac native"_s, true},
                                    {"t15_mac_build_no_bridge", u"Local Mac build, no bridge"_s, true},
                                    {"t15_mac_build_only", u"Local Mac build"_s, false},
                                })),
    CaseName());

// A phrase has to be complete before it counts as a prompt. "Privacy & Security" and "Automation"
// are each rejected alone and accepted together, and "taking longer than expected" needs the part
// about starting to debug the app. Both AppleEvent rows carry the same number, -1712, so the words
// "timed out" decide the answer, not the code. The Noise table uses the first line of this one, so
// dropping that phrase here can also change what isNoise answers.
INSTANTIATE_TEST_SUITE_P(
    XcodeAutomationPrompt, LinePredicateTest,
    ::testing::ValuesIn(rowsFor(&BuildLogClassifier::isXcodeAutomationPrompt,
                                {
                                    {"t1_control_xcode", u"Give access to control Xcode"_s, true},
                                    {"t1_access_xcode", u"Give access to Xcode"_s, false},
                                    {"t2_uses_xcode", u"Flutter uses Xcode to run your app"_s, true},
                                    {"t2_uses_xcode_only", u"Flutter uses Xcode"_s, false},
                                    {"t3_privacy_automation", u"Open Privacy & Security → Automation"_s, true},
                                    {"t3_privacy_only", u"Open Privacy & Security"_s, false},
                                    {"t3_automation_only", u"Automation settings"_s, false},
                                    {"t4_taking_longer",
                                     u"Xcode is taking longer than expected to start debugging the app"_s, true},
                                    {"t4_taking_longer_only", u"Xcode is taking longer than expected"_s, false},
                                    {"t5_appleevent", u"AppleEvent timed out. (-1712)"_s, true},
                                    {"t5_appleevent_failed", u"AppleEvent failed. (-1712)"_s, false},
                                })),
    CaseName());

// The rows near the end pin the noise test, which has to win over any signing phrase.
// "Provisioning profile" is enough in the t03 row, yet "note: provisioning profile not required"
// is false, and "No profiles for" fails once "[qel]" stands before it. A line saying codesigning
// is disabled is likewise rejected although it mentions a provisioning profile. Empty and blank
// lines are false here while isNoise calls them true. The row in capitals shows that the phrases
// match regardless of case, and "Signing for" needs "requires" as its partner.
INSTANTIATE_TEST_SUITE_P(
    SigningFailure, LinePredicateTest,
    ::testing::ValuesIn(rowsFor(
        &BuildLogClassifier::isSigningFailure,
        {
            {"t01_development_team", u"Runner requires a development team"_s, true},
            {"t01_team", u"Runner requires a team"_s, false},
            {"t02_no_profiles", u"No profiles for 'com.example.app' were found"_s, true},
            {"t02_no_profiles_capitals", u"NO PROFILES FOR 'com.example.app'"_s, true},
            {"t02_no_profile", u"No profile for 'com.example.app' was found"_s, false},
            {"t03_provisioning_profile", u"Provisioning profile \"iOS Team\" doesn't include the device"_s, true},
            {"t03_provisioning", u"Provisioning failed"_s, false},
            {"t04_failed_code_sign", u"Failed to code sign Runner.app"_s, true},
            {"t04_failed_sign", u"Failed to sign Runner.app"_s, false},
            {"t05_codesign_error", u"CodeSign error: code signing is required"_s, true},
            {"t05_codesign_warning", u"CodeSign warning: identity expires soon"_s, false},
            {"t06_code_sign_error", u"Code Sign error: No code signing identities found"_s, true},
            {"t06_code_sign_warning", u"Code Sign warning: identity expires soon"_s, false},
            {"t07_errsec", u"errSecInternalComponent"_s, true},
            {"t07_other_errsec", u"errSecAuthFailed"_s, false},
            {"t08_signing_for_requires", u"Signing for Runner requires selecting a team"_s, true},
            {"t08_signing_for_only", u"Signing for Runner succeeded"_s, false},
            {"t09_executable_not_codesigned", u"The executable is not codesigned"_s, true},
            {"t09_executable_signed", u"The executable is signed"_s, false},
            {"t10_not_codesigned", u"Runner.app is not codesigned"_s, true},
            {"t10_not_signed", u"Runner.app is not signed"_s, false},
            {"t11_launch_validation", u"LaunchExecutableValidationErrorDomain error 3"_s, true},
            {"t11_launch_domain", u"LaunchExecutableErrorDomain error 3"_s, false},
            {"t12_install_worker", u"IDEInstallCoreDeviceWorker failed"_s, true},
            {"t12_other_worker", u"IDEInstallWorker failed"_s, false},
            {"t13_valid_certificate", u"Please sign the executable with a valid certificate"_s, true},
            {"t13_sign_executable", u"Please sign the executable"_s, false},
            {"noise_note", u"note: provisioning profile not required"_s, false},
            {"noise_qel_tag", u"[qel] No profiles for 'com.example.app'"_s, false},
            {"signing_switched_off", u"Building for device with codesigning disabled; provisioning profile ignored"_s,
             false},
            {"empty", u""_s, false},
            {"blanks", u" \t "_s, false},
        })),
    CaseName());

// Unlike the signing predicate, this one does not apply the noise test: "[qel] Flutter has exited
// unexpectedly" is expected to be true. The RealError table has the same line as false, so the
// filtering belongs to isRealError, and adding it here would break the t5 tag row. For the t4 rows
// "xcodebuild -list" must come with exit code -11 or "abnormally"; exit code 65 fails, and so does
// -11 without the -list command. The file reference counts only when the name between the quotes
// is empty.
INSTANTIATE_TEST_SUITE_P(
    MalformedXcodeProject, LinePredicateTest,
    ::testing::ValuesIn(
        rowsFor(&BuildLogClassifier::isMalformedXcodeProject,
                {
                    {"t1_empty_file_reference", u"The file reference for \"\" is invalid"_s, true},
                    {"t1_named_file_reference", u"The file reference for \"Runner\" is invalid"_s, false},
                    {"t2_indicates_malformed",
                     u"Project Runner.xcodeproj cannot be opened because it indicates a malformed project"_s, true},
                    {"t2_malformed", u"Runner.xcodeproj is a malformed file"_s, false},
                    {"t3_multiple_groups", u"AppDelegate.swift is a member of multiple groups"_s, true},
                    {"t3_one_group", u"AppDelegate.swift is a member of group Runner"_s, false},
                    {"t4_list_exit_11", u"xcodebuild -list failed with exit code -11"_s, true},
                    {"t4_list_abnormally", u"xcodebuild -list exited abnormally"_s, true},
                    {"t4_list_exit_65", u"xcodebuild -list failed with exit code 65"_s, false},
                    {"t4_exit_11_only", u"process failed with exit code -11"_s, false},
                    {"t5_flutter_exited", u"Oops; FLUTTER HAS EXITED UNEXPECTEDLY."_s, true},
                    {"t5_flutter_exited_qel_tag", u"[qel] Flutter has exited unexpectedly"_s, true},
                    {"t5_flutter_exited_normally", u"Flutter has exited."_s, false},
                    {"t6_process_exception",
                     u"ProcessException: Process exited abnormally. Command: xcodebuild -version"_s, true},
                    {"t6_process_exception_only", u"ProcessException: No such file or directory"_s, false},
                })),
    CaseName());

// The module name is matched up to its closing quote, so 'FlutterMacOS' does not pass as
// 'Flutter', and Foundation is refused in each of the forms it appears in. The header path alone
// is not a failure, since an #import line holds it too; it needs "not found" or "fatal" beside it.
// The backquotes around RunnerTests keep the target Runner apart. Missing modules of other names
// can still be errors: "No such module 'Alamofire'" is true in the RealError table, so this
// predicate selects a narrower group.
INSTANTIATE_TEST_SUITE_P(
    MissingFlutterModule, LinePredicateTest,
    ::testing::ValuesIn(
        rowsFor(&BuildLogClassifier::isMissingFlutterModule,
                {
                    {"t1_resolve_flutter", u"Unable to resolve module dependency: 'Flutter'"_s, true},
                    {"t1_resolve_other", u"Unable to resolve module dependency: 'Foundation'"_s, false},
                    {"t2_no_such_module_quoted", u"No such module: 'Flutter'"_s, true},
                    {"t2_other_module", u"No such module 'FlutterMacOS'"_s, false},
                    {"t3_no_such_module_flutter", u"error: No such module 'Flutter'"_s, true},
                    {"t4_double_quotes", u"No such module \"Flutter\""_s, true},
                    {"t4_double_quotes_other", u"No such module \"Foundation\""_s, false},
                    {"t5_header_not_found", u"Flutter/Flutter.h file not found"_s, true},
                    {"t5_header_fatal", u"fatal error in Flutter/Flutter.h"_s, true},
                    {"t5_header_only", u"#import Flutter/Flutter.h"_s, false},
                    {"t6_quoted_header", u"'Flutter/Flutter.h' file not found"_s, true},
                    {"t7_bridging_header", u"Bridging header dependency scanning failure: Flutter"_s, true},
                    {"t7_bridging_header_other", u"Bridging header dependency scanning failure: Foundation"_s, false},
                    {"t8_runner_tests_target", u"Unable to find a target named `RunnerTests` in project"_s, true},
                    {"t8_runner_target", u"Unable to find a target named `Runner` in project"_s, false},
                    {"t9_pods_flutter_missing", u"Pods/Flutter is missing"_s, true},
                    {"t9_pods_flutter_present", u"Pods/Flutter is present"_s, false},
                })),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    DirectorySyncFailure, LinePredicateTest,
    ::testing::ValuesIn(
        rowsFor(&BuildLogClassifier::isDirectorySyncFailure,
                {
                    {"t1_typographic_apostrophe",
                     u"The file \u201cmain.dart\u201d couldn\u2019t be saved in the folder \u201clib\u201d."_s, true},
                    {"t1_opened", u"The file couldn\u2019t be opened"_s, false},
                    {"t2_plain_apostrophe", u"The file couldn't be saved"_s, true},
                    {"t2_could_not", u"The file could not be saved"_s, false},
                    {"t3_is_a_directory", u"ios: Is a directory"_s, true},
                    {"t3_is_a_file", u"ios: Is a file"_s, false},
                    {"t4_eisdir", u"EISDIR: illegal operation on a directory"_s, true},
                    {"t4_eexist", u"EEXIST: file already exists"_s, false},
                    {"t5_typographic_quotes", u"A file \u201cios\u201d exists"_s, true},
                    {"t5_other_path", u"A file \u201cios/Runner\u201d exists"_s, false},
                    {"t6_plain_quotes", u"A file \"ios\" exists"_s, true},
                    {"t6_other_path", u"A file \"ios/Runner\" exists"_s, false},
                    {"t7_the_file_plain", u"The file \"ios\" already exists"_s, true},
                    {"t8_the_file_typographic", u"The file \u201cios\u201d already exists"_s, true},
                })),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    RealError, LinePredicateTest,
    ::testing::ValuesIn(rowsFor(
        &BuildLogClassifier::isRealError,
        {
            {"directory_sync", u"ios: Is a directory"_s, true},
            {"missing_module", u"No such module: 'Flutter'"_s, true},
            {"malformed_project", u"Flutter has exited unexpectedly."_s, true},
            {"signing", u"No profiles for 'com.example.app' were found"_s, true},
            {"qel_tag", u"[qel] error: the build failed"_s, false},
            {"qel_tag_after_blanks", u"  [qel] error: the build failed"_s, false},
            {"qel_tag_in_capitals", u"[QEL] error: the build failed"_s, true},
            {"qel_tag_malformed", u"[qel] Flutter has exited unexpectedly"_s, false},
            {"note_signing", u"Note: provisioning profile not required"_s, false},
            {"info_line", u"INFO • error • lib/a.dart:1:1 • x"_s, false},
            {"empty", u""_s, false},
            {"blanks", u" \t "_s, false},
            {"t01_base_configuration", u"Unable to open base configuration reference file '/p/Generated.xcconfig'."_s,
             true},
            {"t01_open_file", u"Unable to open file '/p/Generated.xcconfig'."_s, false},
            {"t02_doubled_flutter", u"/p/ios/Flutter/Flutter/Debug.xcconfig"_s, true},
            {"t02_single_flutter", u"/p/ios/Flutter/Debug.xcconfig"_s, false},
            {"t03_build_failed_stars", u"** BUILD FAILED **"_s, true},
            {"t03_build_succeeded_stars", u"** BUILD SUCCEEDED **"_s, false},
            {"t04_build_failed", u"Build failed with 2 problems"_s, true},
            {"t04_build_succeeded", u"Build succeeded with 2 problems"_s, false},
            {"t05_fatal_error", u"Fatal error in compiler"_s, true},
            {"t05_fatal_warning", u"Fatal warning in compiler"_s, false},
            {"t06_error_colon", u"Error: Something broke"_s, true},
            {"t06_error_hyphen", u"Error - something broke"_s, false},
            {"t07_exception_colon", u"Exception: Unable to start"_s, true},
            {"t07_exception_thrown", u"Exception thrown"_s, false},
            {"t08_unhandled_exception", u"Unhandled exception"_s, true},
            {"t08_handled_exception", u"Handled exception"_s, false},
            {"t09_no_such_module", u"No such module 'Alamofire'"_s, true},
            {"t09_no_such_file", u"No such file 'Alamofire'"_s, false},
            {"t10_undefined_symbol", u"Undefined symbol _main"_s, true},
            {"t10_undefined_variable", u"Undefined variable _main"_s, false},
            {"t11_clang_error", u"clang: error linker command failed"_s, true},
            {"t11_clang_warning", u"clang: warning unused argument"_s, false},
            {"t12_swift_compiler_error", u"Swift Compiler Error (Xcode): Cannot find type"_s, true},
            {"t12_swift_compiler_warning", u"Swift Compiler Warning (Xcode): Unused value"_s, false},
            {"t13_cocoapods_failed", u"[!] CocoaPods failed to install"_s, true},
            {"t13_cocoapods_error", u"CocoaPods reported an error"_s, true},
            {"t13_cocoapods_installed", u"CocoaPods installed 3 pods"_s, false},
            {"t14_sandbox", u"The sandbox is not in sync with the Podfile.lock"_s, true},
            {"t14_sandbox_in_sync", u"The sandbox is in sync with the Podfile.lock"_s, false},
            {"t15_flutter_failed", u"Flutter failed to build"_s, true},
            {"t15_flutter_finished", u"Flutter finished"_s, false},
            {"t16_encountered_error", u"Encountered error while building for device."_s, true},
            {"t16_encountered_warning", u"Encountered warning while building for device."_s, false},
            {"t17_kernel_snapshot", u"Target kernel_snapshot_program failed"_s, true},
            {"t17_kelvin_sign", u"Target \u212Aernel_snapshot failed"_s, true},
            {"t17_kernel_snapshot_spaced", u"Target kernel snapshot done"_s, false},
            {"t18_gradle_failure", u"FAILURE: Build failed with an exception."_s, true},
            {"t19_dart_position_error", u"lib/main.dart:12:5 - error - missing semicolon"_s, true},
            {"t19_dart_position_warning", u"lib/main.dart:12:5 - warning - unused"_s, false},
            {"t20_error_bullet", u"error • Undefined name 'x'"_s, true},
            {"t20_error_hyphen", u"error - Undefined name 'x'"_s, false},
            {"t21_warning_dart_position", u"warning • Unused import • lib/main.dart:1:8 • unused_import"_s, true},
            {"t21_warning_uri", u"warning • Target of URI doesn't exist • uri_does_not_exist"_s, true},
            {"t21_warning_only", u"warning • Unused import • unused_import"_s, false},
            {"t22_bullet_error_dart", u"hint • error_prone • lib/a.dart:1:1"_s, true},
            {"t22_bullet_dart", u"hint • unused • lib/a.dart:1:1"_s, false},
            {"t23_failed_to_compile", u"Failed to compile application."_s, true},
            {"t23_compiled", u"Compiled successfully."_s, false},
            {"t24_module_not_found", u"Module not found: Can't resolve 'x'"_s, true},
            {"t24_module_found", u"Module found"_s, false},
            {"t25_cannot_find_module", u"Cannot find module 'next'"_s, true},
            {"t25_cannot_find_file", u"Cannot find file 'next'"_s, false},
            {"t26_missing_script", u"Missing script: build"_s, true},
            {"t26_long_s_is_not_folded", u"Mi\u017F\u017Fing script: build"_s, false},
            {"t26_missing_dependency", u"Missing dependency: next"_s, false},
            {"t27_npm_error", u"npm error code E404"_s, true},
            {"t27_npm_warn", u"npm warn deprecated inflight"_s, false},
            {"t28_npm_err", u"NPM ERR! code 1"_s, true},
            {"t28_npm_err_without_bang", u"npm WARN old lockfile"_s, false},
            {"t29_error_ts", u"Found error TS2307 in page"_s, true},
            {"t29_errors", u"Found errors in page"_s, false},
            {"t30_tsx_position", u"src/app/page.tsx(12,5): Type 'string' is not assignable"_s, true},
            {"t30_ts_position", u"src/lib/a.ts(3,1)"_s, true},
            {"t30_unicode_digits", u"src/lib/a.ts(\u0661\u0662,5)"_s, true},
            {"t30_letters", u"src/lib/a.ts(x,1)"_s, false},
            {"t30_js_position", u"src/lib/a.js(3,1)"_s, false},
            {"t30_no_comma", u"src/lib/a.ts(12)"_s, false},
            {"t31_type_error", u"Type error: Property 'x' does not exist"_s, true},
            {"t32_syntax_error", u"Syntax error: Unexpected token"_s, true},
            {"t33_elifecycle_build", u"ELIFECYCLE Command failed during build"_s, true},
            {"t33_elifecycle_dev", u"ELIFECYCLE in dev"_s, true},
            {"t33_elifecycle_only", u"ELIFECYCLE"_s, false},
            {"t34_gradle_failed", u"Gradle task assembleDebug failed with exit code 1"_s, true},
            {"t34_gradle_finished", u"Gradle task assembleDebug finished"_s, false},
            {"t35_execution_failed", u"Execution failed for task ':app:mergeDebugResources'."_s, true},
            {"t35_execution_finished", u"Execution finished for task ':app:mergeDebugResources'."_s, false},
            {"t36_aapt2_error", u"AAPT2 aapt2-7.3.0 Daemon #0: error"_s, true},
            {"t36_aapt2_started", u"AAPT2 aapt2-7.3.0 Daemon #0 started"_s, false},
        })),
    CaseName());

// One list predicate with a line that should tip it. There is no expected field, because the test
// body checks the negative and positive answers for each case itself.
struct ListCase {
    const char *name;
    // Takes the list by const reference, so its type differs from LinePredicate and these
    // functions cannot share the per-line tables.
    bool (*predicate)(const QStringList &);
    // Must satisfy the predicate on its own, because the other lines of the list are chosen to
    // satisfy none of the three.
    QString qualifying;
};

// Prints the name alone, which is enough to find the case, as the list contents are the same for
// each one apart from the qualifying line. It must stay beside ListCase, outside the unnamed
// namespace, for gtest to find it.
void PrintTo(const ListCase &c, std::ostream *out)
{
    *out << c.name;
}

// A second fixture is needed because TestWithParam fixes one parameter type for each suite, and
// here it is ListCase.
class AnyLineTest : public ::testing::TestWithParam<ListCase>
{
};

// Checks that a list form means "at least one line qualifies" by growing the input in three steps.
// EXPECT rather than ASSERT lets the later steps run after an earlier one fails, so one run shows
// whether the predicate answers too often or too seldom.
TEST_P(AnyLineTest, HoldsWhenSomeLineQualifies)
{
    const ListCase &c = GetParam();
    // Plain progress output that none of the predicates under test may accept. If a new phrase in
    // the classifier matched either line, the second expectation would fail before the qualifying
    // line came into play.
    const QStringList ordinary{u"Running pod install..."_s, u"Compiling Runner"_s};
    // An empty list has no line that qualifies, so the answer has to be false and not a default of
    // true.
    EXPECT_FALSE(c.predicate({}));
    EXPECT_FALSE(c.predicate(ordinary));
    // The qualifying line is added last, at index 2 of three, so a predicate that looked only at
    // the first line, or that required all lines to match, would fail. The addition builds a new
    // list and leaves ordinary as it was.
    EXPECT_TRUE(c.predicate(ordinary + QStringList{c.qualifying}));
}

// Two of the samples have "error: " in front of the phrase, so the list forms must find it inside
// a line and not only at its start.
INSTANTIATE_TEST_SUITE_P(ListForms, AnyLineTest,
                         ::testing::Values(ListCase{"signing", &BuildLogClassifier::looksLikeSigningFailure,
                                                    u"error: No profiles for 'com.example.app' were found"_s},
                                           ListCase{"malformed", &BuildLogClassifier::looksLikeMalformedXcodeProject,
                                                    u"Flutter has exited unexpectedly"_s},
                                           ListCase{"missing_module",
                                                    &BuildLogClassifier::looksLikeMissingFlutterModule,
                                                    u"error: No such module 'Flutter'"_s}),
                         CaseName());

// The sample contains "provisioning profile", which would count as a signing failure if the list
// form searched for phrases without dropping noise first. It is a plain TEST because the rule is
// checked for the signing form alone. gtest registers it under AnyLineTest, while the
// parameterised cases are under ListForms/AnyLineTest, so the two may use different fixture
// classes despite the shared name.
TEST(AnyLineTest, SigningListFormKeepsTheNoiseTest)
{
    EXPECT_FALSE(BuildLogClassifier::looksLikeSigningFailure({u"note: provisioning profile not required"_s}));
}

// The lines npm, Next.js, Gradle and Xcode print around a failure, as the tools word them, each
// followed by a line that names the fault itself.
INSTANTIATE_TEST_SUITE_P(
    WrapperLine, LinePredicateTest,
    ::testing::ValuesIn(rowsFor(
        &BuildLogClassifier::isWrapperLine,
        {
            {"npm9_lifecycle", u"npm ERR! Lifecycle script `build` failed with error: "_s, true},
            {"npm9_command_failed", u"npm ERR! Error: command failed "_s, true},
            {"npm9_workspace", u"npm ERR!   in workspace: web@1.0.0 "_s, true},
            {"npm9_location", u"npm ERR!   at location: /tmp/shop/web "_s, true},
            {"npm11_lifecycle", u"npm error Lifecycle script `build` failed with error:"_s, true},
            {"npm11_code", u"npm error code 1"_s, true},
            {"npm11_command", u"npm error command sh -c next build"_s, true},
            {"npm6_script", u"npm ERR! shop@1.0.0 build: `next build`"_s, true},
            {"npm6_failed_at", u"npm ERR! Failed at the shop@1.0.0 build script."_s, true},
            {"npm6_log_path", u"npm ERR!     /root/.npm/_logs/2024-01-01-debug.log"_s, true},
            {"npm_missing_script_names_the_fault", u"npm ERR! Missing script: \"build\""_s, false},
            {"npm_not_found_names_the_fault", u"npm ERR! 404 Not Found - GET https://registry.example/nope"_s, false},
            {"elifecycle", u" ELIFECYCLE  Command failed with exit code 1."_s, true},
            {"failed_to_compile", u"Failed to compile."_s, true},
            {"spinner_into_failed_to_compile", u" Linting and checking validity of types  ...Failed to compile."_s,
             true},
            {"webpack_errors", u"> Build failed because of webpack errors"_s, true},
            {"next_worker", u"Next.js build worker exited with code: 1 and signal: null"_s, true},
            {"next_type_error_names_the_fault", u"Type error: Type 'string' is not assignable to type 'number'."_s,
             false},
            {"bare_error", u"Error: "_s, true},
            {"error_with_a_message", u"Error: Cannot find module './x'"_s, false},
            {"kernel_snapshot", u"Target kernel_snapshot failed: Exception"_s, true},
            {"gradle_failure", u"FAILURE: Build failed with an exception."_s, true},
            {"gradle_task", u"Execution failed for task ':app:compileFlutterBuildDebug'."_s, true},
            {"gradle_build_failed_in", u"BUILD FAILED in 9s"_s, true},
            {"flutter_gradle_exit", u"Error: Gradle task assembleDebug failed with exit code 1"_s, true},
            {"gradle_process", u"> Process 'command 'flutter'' finished with non-zero exit value 1"_s, true},
            {"dart_error_names_the_fault", u"lib/main.dart:5:24: Error: Expected ';' after this."_s, false},
            {"xcode_build_failed", u"** BUILD FAILED **"_s, true},
            {"xcode_commands", u"The following build commands failed:"_s, true},
        })),
    CaseName());

// The first argument holds the error lines already picked out, the second the whole log. The three
// expectations follow the order of preference: no error lines, so the log is used; a usable error
// line, so the log is ignored; and nothing usable in either, so the result is empty. Narration
// means lines tagged "[qel]", which are left out from both sources.
TEST(LastFailureLinesTest, QuotesTheLastErrorLinesElseTheLastLogLinesWithoutNarration)
{
    // Five lines, of which two must vanish: the tagged one and the one made only of blanks. They
    // sit between lines that are kept, so the test also shows that filtering skips them and does
    // not stop at them.
    const QStringList logs{u"compiling"_s, u"the tool gave up"_s, u"[qel] Local Flutter project: /p"_s, u"   "_s,
                           u"exit 1"_s};
    // With no error lines the log supplies the answer: five lines less two leave "compiling", "the
    // tool gave up" and "exit 1", still in log order. The extra parentheses round the expected
    // list are needed because the preprocessor does not treat braces as grouping and would split
    // the macro arguments at the commas.
    EXPECT_EQ(BuildLogClassifier::lastFailureLines({}, logs),
              (QStringList{u"compiling"_s, u"the tool gave up"_s, u"exit 1"_s}));
    // One error line is enough to keep the log out of the result altogether. It comes back without
    // its outer blanks, and it needs no recognised failure phrase, since "it stopped" is quoted as
    // given.
    EXPECT_EQ(BuildLogClassifier::lastFailureLines({u"  it stopped "_s}, logs), QStringList{u"it stopped"_s});
    // An error list that holds only narration has nothing to quote, and the log holds only an
    // empty line. The result must then be an empty list, not the tagged line and not a list with
    // one empty string, so callers have to cope with getting no lines.
    EXPECT_EQ(BuildLogClassifier::lastFailureLines({u"[qel] narration"_s}, {u""_s}), QStringList());
}
