/*
 * Feeds printed `next dev` output to NextDevErrors::find() and checks the single issue line it
 * makes of a failed page, then checks requestStatus(), which reads a page's HTTP status from a
 * request line. Both work on plain text, so no server runs. A page case gives the lines and the
 * folders they refer to; the answer joins the file relative to the project, its line and the
 * message. The cases go through the forms in which a place can be printed: code frame, header,
 * stack entry and import trace.
 */
#include "workspace/repair/NextDevErrors.h"

#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const QString kRoot = u"/home/user/QEL-Projects/p1"_s;
// Has to stay below kRoot: namespace-scope objects of one source file are initialised in the order
// of their definitions, and this one copies it.
const NextDevErrors::Folders kAtRoot{.server = kRoot, .project = kRoot};

// The expected text has the form "path:line: message". What the output does not tell drops out:
// "app/page.tsx: Error: ..." without a line, "Error: Unexpected token" without a usable file.
struct PageCase {
    const char *name;
    QStringList lines;
    // `server` is the folder that printed ./ paths start from, `project` the one the answer is
    // relative to. With the server in kRoot/web, ./app/page.tsx becomes web/app/page.tsx.
    NextDevErrors::Folders folders;
    // The issue's line; empty when the lines tell of no failed page.
    QString issueLine;
    // True in the rows where the failure mark is followed by an error or by a render place such as
    // "(2:9) @ Home", and false where it is followed by a plain file path. It is not compared when
    // no issue is expected.
    bool compiles = false;
};

class NextDevErrorsTest : public ::testing::TestWithParam<PageCase>
{
};

TEST_P(NextDevErrorsTest, ReadsTheFailedPageAsOneLocatedError)
{
    const PageCase &c = GetParam();
    // All lines go in together, because the file, its line and the message often stand on
    // different ones.
    const std::optional<NextDevErrors::PageError> error = NextDevErrors::find(c.lines, c.folders);
    if (c.issueLine.isEmpty()) {
        // Google Test evaluates the streamed text only when the expectation fails, which is when
        // `error` holds a value, so the empty optional is not dereferenced.
        EXPECT_FALSE(error.has_value()) << error->issueLine().toStdString();
        return;
    }
    // An ASSERT and not an EXPECT: the checks below dereference the optional and must not run on
    // an empty one.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->issueLine(), c.issueLine);
    EXPECT_EQ(error->compiles, c.compiles);
}

// What `next dev` prints when it is not writing to a terminal: ASCII code frames.
const QStringList kSwcAscii{u"○ Compiling / ..."_s,
                            u"⨯ ./app/page.tsx"_s,
                            u"Error:"_s,
                            u"x Expression expected"_s,
                            u",-["_s + kRoot + u"/app/page.tsx:3:16]"_s,
                            u"2 |"_s,
                            u"3 | const broken = ;"_s,
                            u":                ^"_s,
                            u"`----"_s,
                            u"Caused by:"_s,
                            u"Syntax Error"_s,
                            u"Import trace for requested module:"_s,
                            u"./app/page.tsx"_s,
                            u"GET / 500 in 20855ms"_s};

// As Next.js 14.2 prints it into a pipe, colours and the compiler's backtrace included: the frame
// begins at line 1, the pointer stands under line 4.
const QStringList kNext14{u" ○ Compiling / ..."_s,
                          u" ⨯ ./app/page.tsx"_s,
                          u"Error: "_s,
                          u"  \x1b[31mx\x1b[0m Expression expected"_s,
                          u"   ,-[\x1b[36;1;4m"_s + kRoot + u"/app/page.tsx\x1b[0m:1:1]"_s,
                          u" \x1b[2m1\x1b[0m | export default function Home() {"_s,
                          u" \x1b[2m2\x1b[0m |   return <main>shop</main>;"_s,
                          u" \x1b[2m3\x1b[0m | }"_s,
                          u" \x1b[2m4\x1b[0m | const broken = ;"_s,
                          u"   : \x1b[31;1m               ^\x1b[0m"_s,
                          u"   `----"_s,
                          u"Caused by:"_s,
                          u"    Syntax Error"_s,
                          u"Stack backtrace:"_s,
                          u"   0: <unknown>"_s,
                          u"  16: __GI___clone3"_s,
                          u"             at ./misc/../sysdeps/unix/sysv/linux/x86_64/clone3.S:81"_s,
                          u"Import trace for requested module:"_s,
                          u"./app/page.tsx"_s,
                          u" GET / 500 in 8552ms"_s};

INSTANTIATE_TEST_SUITE_P(
    Outputs, NextDevErrorsTest,
    ::testing::Values(
        PageCase{"swc_ascii_frame", kSwcAscii, kAtRoot, u"app/page.tsx:3: Error: Expression expected"_s},
        PageCase{"next_14_into_a_pipe", kNext14, kAtRoot, u"app/page.tsx:4: Error: Expression expected"_s},
        PageCase{"swc_box_frame",
                 {u"⨯ ./app/page.tsx"_s, u"Error:"_s, u"× Expression expected"_s,
                  u"╭─["_s + kRoot + u"/app/page.tsx:1:16]"_s, u"1 │ const broken = ;"_s, u"·                ─"_s,
                  u"╰────"_s},
                 kAtRoot,
                 u"app/page.tsx:1: Error: Expression expected"_s},
        PageCase{"header_with_its_line",
                 {u"⨯ ./app/page.tsx:1:16"_s, u"Parsing ecmascript source code failed"_s, u"> 1 | const broken = ;"_s,
                  u"|                ^"_s},
                 kAtRoot,
                 u"app/page.tsx:1: Error: Parsing ecmascript source code failed"_s},
        PageCase{"missing_module",
                 {u"⨯ ./app/page.tsx:2:1"_s, u"Module not found: Can't resolve './Hello'"_s},
                 kAtRoot,
                 u"app/page.tsx:2: Module not found: Can't resolve './Hello'"_s},
        PageCase{"only_the_import_trace",
                 {u"⨯ Error: the page does not build"_s, u"Import trace for requested module:"_s, u"./app/page.tsx"_s},
                 kAtRoot,
                 u"app/page.tsx: Error: the page does not build"_s,
                 true},
        PageCase{"thrown_while_rendering",
                 {u"⨯ TypeError: items.map is not a function"_s,
                  u"at Home (webpack-internal:///(rsc)/./app/page.tsx:9:11)"_s},
                 kAtRoot,
                 u"app/page.tsx:9: TypeError: items.map is not a function"_s,
                 true},
        // Next.js 14.2 names the render error's place on a header above the error, in the source's
        // line; the stack below counts in the compiled module. The request line comes first.
        PageCase{"thrown_while_rendering_next_14",
                 {u" GET / 500 in 22188ms"_s, u" ⨯ app/page.tsx (2:9) @ Home"_s, u" ⨯ Error: boom"_s,
                  u"    at Home (./app/page.tsx:9:11)"_s, u"    at stringify (<anonymous>)"_s,
                  u"digest: \"1681335592\""_s,
                  u"\x1b[0m\x1b[31m\x1b[1m>\x1b[22m\x1b[39m\x1b[90m 2 |\x1b[39m   throw new Error(\"boom\");\x1b[0m"_s},
                 kAtRoot,
                 u"app/page.tsx:2: Error: boom"_s,
                 true},
        PageCase{"render_place_without_its_error_yet",
                 {u" ⨯ app/page.tsx (2:9) @ Home"_s},
                 kAtRoot,
                 u"app/page.tsx:2: Error: The page failed while it rendered"_s,
                 true},
        PageCase{"render_place_in_a_package",
                 {u" ⨯ node_modules/lib/index.js (4:1) @ render"_s, u" ⨯ TypeError: x is undefined"_s},
                 kAtRoot,
                 u"TypeError: x is undefined"_s,
                 true},
        PageCase{"web_subfolder",
                 {u"⨯ ./app/page.tsx"_s, u"x Expression expected"_s, u",-["_s + kRoot + u"/web/app/page.tsx:4:2]"_s},
                 {.server = kRoot + u"/web"_s, .project = kRoot},
                 u"web/app/page.tsx:4: Error: Expression expected"_s},
        // The server prints the folder through a link: the file is the relative one, its line the frame's.
        PageCase{"folder_printed_through_a_link",
                 {u"⨯ ./app/page.tsx"_s, u"x Expression expected"_s, u",-[/srv/link/p1/app/page.tsx:7:3]"_s},
                 kAtRoot,
                 u"app/page.tsx:7: Error: Expression expected"_s},
        PageCase{"a_package_file_is_no_project_file",
                 {u"⨯ "_s + kRoot + u"/node_modules/next/dist/server.js:12:3"_s, u"x Unexpected token"_s},
                 kAtRoot,
                 u"Error: Unexpected token"_s},
        PageCase{"a_path_outside_the_project",
                 {u"⨯ ../../etc/page.tsx"_s, u"x Expression expected"_s},
                 kAtRoot,
                 u"Error: Expression expected"_s},
        PageCase{"an_older_server",
                 {u"error - ./app/page.tsx:5:1"_s, u"Error: Unexpected token `div`"_s},
                 kAtRoot,
                 u"app/page.tsx:5: Error: Unexpected token `div`"_s},
        PageCase{"a_page_that_compiled",
                 {u"○ Compiling / ..."_s, u"✓ Compiled / in 2.1s"_s, u"GET / 200 in 2412ms"_s},
                 kAtRoot,
                 QString()},
        PageCase{"no_lines", {}, kAtRoot, QString()}),
    CaseName());

struct RequestCase {
    const char *name;
    QString line;
    QString path;
    // Empty when the line is no GET request for `path`, whatever status it shows.
    std::optional<int> status;
};

class RequestStatusTest : public ::testing::TestWithParam<RequestCase>
{
};

TEST_P(RequestStatusTest, ReadsTheStatusOfThatPageOnly)
{
    // Comparing the optionals keeps "nothing read" apart from a status: an empty one equals
    // neither 200 nor 500.
    EXPECT_EQ(NextDevErrors::requestStatus(GetParam().line, GetParam().path), GetParam().status);
}

// A query or fragment does not make another page: "/?utm=1" and "/#/cart" both count as "/". In
// "/x?/" the last slash belongs to the query, so the page is "/x" and nothing is read for "/". A
// POST to "/" and a GET of "/about" give nothing either, although both lines show 500.
INSTANTIATE_TEST_SUITE_P(Lines, RequestStatusTest,
                         ::testing::Values(RequestCase{"root", u" GET / 500 in 20855ms"_s, u"/"_s, 500},
                                           RequestCase{"root_with_a_query", u"GET /?utm=1 500 in 3ms"_s, u"/"_s, 500},
                                           RequestCase{"root_with_a_hash", u"GET /#/cart 500 in 3ms"_s, u"/"_s, 500},
                                           RequestCase{
                                               "a_longer_path_with_a_query", u"GET /x?/ 500 in 3ms"_s, u"/"_s, {}},
                                           RequestCase{"ok", u"GET / 200 in 12ms"_s, u"/"_s, 200},
                                           RequestCase{"another_page", u"GET /about 500 in 3ms"_s, u"/"_s, {}},
                                           RequestCase{"a_post", u"POST / 500 in 3ms"_s, u"/"_s, {}},
                                           RequestCase{"no_request", u"✓ Ready in 1.2s"_s, u"/"_s, {}}),
                         CaseName());

} // namespace
