#include "workspace/orchestration/LivePageWatch.h"

#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const NextDevErrors::Folders kFolders{.server = u"/p"_s, .project = u"/p"_s};
// What Next.js prints for a page that does not compile, before the request's line.
const QStringList kCompileError{u" ⨯ ./app/page.tsx"_s,
                                u"Error: "_s,
                                u"  x Expression expected"_s,
                                u"   ,-[/p/app/page.tsx:1:16]"_s,
                                u" 1 | const broken = ;"_s,
                                u"   :                ^"_s,
                                u"   `----"_s};

struct RequestCase {
    const char *name;
    QString line;
    bool fails;
};

class LivePageRequest : public ::testing::TestWithParam<RequestCase>
{
};

// Every page of the project counts, whatever its query: a server error at any of its paths, any
// error at its root. Next.js's own files, API routes and files are no page.
TEST_P(LivePageRequest, FailsTheRunForTheProjectsPagesOnly)
{
    LivePageWatch watch;
    const std::optional<LivePageWatch::Word> word = watch.note(u"run-1"_s, GetParam().line, kFolders, true);
    EXPECT_EQ(word.has_value(), GetParam().fails);
    if (word) {
        EXPECT_EQ(word->kind, LivePageWatch::Word::Kind::Failed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LivePageRequest,
    ::testing::Values(RequestCase{"the_root", u" GET / 500 in 3ms"_s, true},
                      RequestCase{"the_root_with_a_query", u" GET /?utm=1 500 in 3ms"_s, true},
                      RequestCase{"the_root_missing_with_a_query", u" GET /?utm=1 404 in 3ms"_s, true},
                      RequestCase{"another_page", u" GET /about 500 in 3ms"_s, true},
                      RequestCase{"another_page_with_a_query", u" GET /shop/cart?x=1 502 in 3ms"_s, true},
                      RequestCase{"another_page_missing", u" GET /about 404 in 3ms"_s, false},
                      RequestCase{"a_redirect", u" GET /?x 307 in 3ms"_s, false},
                      RequestCase{"an_answer", u" GET /?utm=1 200 in 3ms"_s, false},
                      RequestCase{"nextjs_own_file", u" GET /_next/static/chunks/main.js 500 in 3ms"_s, false},
                      RequestCase{"an_api_route", u" GET /api/orders 500 in 3ms"_s, false},
                      RequestCase{"a_file", u" GET /favicon.ico 500 in 3ms"_s, false},
                      RequestCase{"a_post", u" POST / 500 in 3ms"_s, false}),
    CaseName());

TEST(LivePageWatchTest, NothingFailsBeforeACheckPassed)
{
    LivePageWatch watch;
    EXPECT_FALSE(watch.note(u"run-1"_s, u" GET /?utm=1 500 in 3ms"_s, kFolders, false));
}

// A compile error comes before the request's line: the failure names the page's file at once.
TEST(LivePageWatchTest, AnErrorPrintedBeforeTheRequestIsTheFailuresError)
{
    LivePageWatch watch;
    for (const QString &line : kCompileError)
        EXPECT_FALSE(watch.note(u"run-1"_s, line, kFolders, true));
    const std::optional<LivePageWatch::Word> word =
        watch.note(u"run-1"_s, u" GET /?utm=1 500 in 9ms"_s, kFolders, true);
    ASSERT_TRUE(word);
    EXPECT_EQ(word->asked, u"/?utm=1"_s);
    EXPECT_EQ(word->status, 500);
    EXPECT_EQ(word->errors, QStringList{u"app/page.tsx:1: Error: Expression expected"_s});
}

// Next.js 14 prints an error thrown while rendering after the request's line: the failure is said
// with the server's error first, and located once the lines tell where, until the next request.
TEST(LivePageWatchTest, AnErrorPrintedAfterTheRequestLocatesTheFailureLater)
{
    LivePageWatch watch;
    const std::optional<LivePageWatch::Word> failed = watch.note(u"run-1"_s, u" GET / 500 in 9ms"_s, kFolders, true);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->errors, QStringList{u"Server error: GET / answered HTTP 500 after the run's page check"_s});
    EXPECT_FALSE(watch.note(u"run-1"_s, u" ⨯ app/page.tsx (2:9) @ Home"_s, kFolders, false));
    const std::optional<LivePageWatch::Word> located = watch.note(u"run-1"_s, u" ⨯ Error: boom"_s, kFolders, false);
    ASSERT_TRUE(located);
    EXPECT_EQ(located->kind, LivePageWatch::Word::Kind::Located);
    EXPECT_EQ(located->errors, QStringList{u"app/page.tsx:2: Error: boom"_s});
    EXPECT_FALSE(watch.note(u"run-1"_s, u"    at Home (./app/page.tsx:9:11)"_s, kFolders, false)) << "located once";
}

// Lines of another run, or of a request before the last, tell nothing of the failure.
TEST(LivePageWatchTest, AnotherRunsOrRequestsLinesLocateNothing)
{
    LivePageWatch watch;
    for (const QString &line : kCompileError)
        watch.note(u"run-1"_s, line, kFolders, true);
    const std::optional<LivePageWatch::Word> word = watch.note(u"run-2"_s, u" GET / 500 in 9ms"_s, kFolders, true);
    ASSERT_TRUE(word);
    EXPECT_TRUE(word->errors.value(0).startsWith(u"Server error: GET / answered HTTP 500"_s));

    watch.note(u"run-2"_s, u" GET / 200 in 9ms"_s, kFolders, true);
    EXPECT_FALSE(watch.note(u"run-2"_s, u" ⨯ Error: boom"_s, kFolders, true)) << "no failed request awaits its error";
}

} // namespace
