#include "HealthTestSupport.h"

#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const QString kNoStack = u"[health] No database stack detected — skipping DB checks"_s;
const QString kMissingIssue =
    u"DATABASE_URL missing — add it in Environment / .env before APIs that need Postgres will work"_s;
const QString kMissingLine = u"[health] ✗ DATABASE_URL missing"_s;
const QString kProcessLine = u"[health] ✓ DATABASE_URL present in this computer's process environment"_s;
const QString kSchemaPresent = u"[health] ✓ prisma schema present"_s;
const QString kSecret = u"s3cr3t-h0st.example.net"_s;

struct DatabaseCase {
    const char *name;
    QList<WorkspaceFileItem> files;
    // Without and with DATABASE_URL in the process environment:
    QStringList lines;
    QStringList issues;
    QStringList linesWithVariable;
    QStringList issuesWithVariable;
};

void PrintTo(const DatabaseCase &c, std::ostream *out)
{
    *out << c.name;
}

class DatabaseConfig : public ::testing::TestWithParam<DatabaseCase>
{
};

} // namespace

TEST_P(DatabaseConfig, ReportsStackAddressAndSchema)
{
    const DatabaseCase &c = GetParam();
    const ProjectHealthAgent::DatabaseCheck unset = ProjectHealthAgent::inspectDatabaseConfig(c.files, {});
    EXPECT_EQ(unset.lines, c.lines);
    EXPECT_EQ(unset.issues, c.issues);

    QProcessEnvironment environment;
    environment.insert(u"DATABASE_URL"_s, QString());
    const ProjectHealthAgent::DatabaseCheck set = ProjectHealthAgent::inspectDatabaseConfig(c.files, environment);
    EXPECT_EQ(set.lines, c.linesWithVariable);
    EXPECT_EQ(set.issues, c.issuesWithVariable);
}

INSTANTIATE_TEST_SUITE_P(
    Projects, DatabaseConfig,
    ::testing::Values(
        DatabaseCase{"EmptyStore", {}, {kNoStack}, {}, {kNoStack}, {}},
        DatabaseCase{"EmptySchemaFileAloneMeansPrisma",
                     {{u"prisma/schema.prisma"_s, QString()}},
                     {u"[health] Database stack detected (Prisma)"_s, kMissingLine, kSchemaPresent},
                     {kMissingIssue},
                     {u"[health] Database stack detected (Prisma)"_s, kProcessLine, kSchemaPresent},
                     {}},
        DatabaseCase{"SupabaseInCapitals",
                     {{u"src/client.ts"_s, u"const url = process.env.SUPABASE_URL;"_s}},
                     {u"[health] Database stack detected ( Supabase)"_s, kMissingLine},
                     {kMissingIssue},
                     {u"[health] Database stack detected ( Supabase)"_s, kProcessLine},
                     {}},
        DatabaseCase{"PlaceholderInQuotesWithScheme",
                     {{u".env"_s, u"# db\nDATABASE_URL = \"postgresql://USER:pw@localhost/db\"\n"_s}},
                     {u"[health] Database stack detected ()"_s, u"[health] ✗ DATABASE_URL placeholder in .env"_s},
                     {u"DATABASE_URL looks like a placeholder in .env"_s},
                     {u"[health] Database stack detected ()"_s, u"[health] ✗ DATABASE_URL placeholder in .env"_s},
                     {u"DATABASE_URL looks like a placeholder in .env"_s}},
        DatabaseCase{"TwoEnvironmentFilesInAnyCase",
                     {{u".ENV"_s, u"DATABASE_URL=postgres://"_s + kSecret + u"/db"_s},
                      {u"web/.Env.Local"_s, u"DATABASE_URL='mysql://"_s + kSecret + u"'"_s}},
                     {u"[health] Database stack detected ()"_s, u"[health] ✓ DATABASE_URL present in .ENV"_s,
                      u"[health] ✓ DATABASE_URL present in web/.Env.Local"_s},
                     {},
                     {u"[health] Database stack detected ()"_s, u"[health] ✓ DATABASE_URL present in .ENV"_s,
                      u"[health] ✓ DATABASE_URL present in web/.Env.Local"_s},
                     {}},
        DatabaseCase{"ExampleAndModeFilesAreNotRead",
                     {{u".env.example"_s, u"DATABASE_URL=postgres://real/db"_s},
                      {u".env.production"_s, u"DATABASE_URL=postgres://real/db"_s}},
                     {u"[health] Database stack detected ()"_s, kMissingLine},
                     {kMissingIssue},
                     {u"[health] Database stack detected ()"_s, kProcessLine},
                     {}},
        DatabaseCase{"DirectUrlAloneIsPresentAndEmptyAssignmentToo",
                     {{u"a/.env"_s, u"DIRECT_URL=postgres://x"_s}, {u"b/.env"_s, u"DATABASE_URL="_s}},
                     {u"[health] Database stack detected ()"_s, u"[health] ✓ DATABASE_URL present in a/.env"_s,
                      u"[health] ✓ DATABASE_URL present in b/.env"_s},
                     {},
                     {u"[health] Database stack detected ()"_s, u"[health] ✓ DATABASE_URL present in a/.env"_s,
                      u"[health] ✓ DATABASE_URL present in b/.env"_s},
                     {}},
        DatabaseCase{"LowerCaseAssignmentIsNoAssignment",
                     {{u".env"_s, u"database_url=drizzle"_s}},
                     {u"[health] Database stack detected ()"_s, kMissingLine},
                     {kMissingIssue},
                     {u"[health] Database stack detected ()"_s, kProcessLine},
                     {}},
        DatabaseCase{"PrismaWithoutSchema",
                     {{u".env"_s, u"DATABASE_URL=postgres://"_s + kSecret}, {u"lib/db.ts"_s, u"new PrismaClient()"_s}},
                     {u"[health] Database stack detected (Prisma)"_s, u"[health] ✓ DATABASE_URL present in .env"_s,
                      u"[health] ✗ prisma schema missing"_s},
                     {u"Prisma referenced but prisma/schema.prisma not found"_s},
                     {u"[health] Database stack detected (Prisma)"_s, u"[health] ✓ DATABASE_URL present in .env"_s,
                      u"[health] ✗ prisma schema missing"_s},
                     {u"Prisma referenced but prisma/schema.prisma not found"_s}},
        DatabaseCase{"NestedSchemaAndBothStacks",
                     {{u"packages/db/prisma/schema.prisma"_s, u"datasource db {}"_s}, {u"app.ts"_s, u"supabase"_s}},
                     {u"[health] Database stack detected (Prisma Supabase)"_s, kMissingLine, kSchemaPresent},
                     {kMissingIssue},
                     {u"[health] Database stack detected (Prisma Supabase)"_s, kProcessLine, kSchemaPresent},
                     {}}),
    CaseName());

TEST(DatabaseConfigSecrets, NoLineOrIssueHoldsAnAddressValue)
{
    const QList<WorkspaceFileItem> files{{u".env"_s, u"DATABASE_URL=postgres://admin:"_s + kSecret + u"@db/x"_s},
                                         {u".env.local"_s, u"DATABASE_URL=user"_s + kSecret}};
    QProcessEnvironment environment;
    environment.insert(u"DATABASE_URL"_s, u"postgres://"_s + kSecret);
    const auto check = ProjectHealthAgent::inspectDatabaseConfig(files, environment);
    for (const QString &text : check.lines + check.issues)
        EXPECT_FALSE(text.contains(kSecret)) << text.toStdString();
}

TEST_F(HealthRun, WithoutANodeRootNothingIsProbed)
{
    const auto report = run(std::nullopt);
    EXPECT_TRUE(report.ok);
    EXPECT_EQ(report.lines, (QStringList{u"[health] Starting professional DB / API checks"_s, kNoStack,
                                         u"[health] No Node/Next root — skipping HTTP API probes"_s,
                                         u"[health] ✓ DB config + API probes look healthy"_s}));
    EXPECT_EQ(logged, (QStringList{u"[health] ProjectHealthAgent — DB + API checks…"_s, kNoStack,
                                   u"[health] No Node/Next root — skipping HTTP API probes"_s,
                                   u"[health] ✓ DB config + API probes look healthy"_s}));
}

TEST_F(HealthRun, AStopBeforeTheProbesEndsWithCancelledFirst)
{
    RouteServer server;
    ports = {server.port()};
    gate.requestCancel();

    const auto report = run(project.path(), {{u"prisma/schema.prisma"_s, QString()}});
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.issues, (QStringList{u"Cancelled"_s, kMissingIssue}));
    EXPECT_EQ(report.lines.last(), kSchemaPresent);
    EXPECT_TRUE(server.paths.isEmpty());
}

TEST_F(HealthRun, DatabaseIssuesCountInTheSummary)
{
    const auto report = run(std::nullopt, {{u"prisma/schema.prisma"_s, QString()}});
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.issues, QStringList{kMissingIssue});
    EXPECT_EQ(report.lines.last(), u"[health] 1 health issue(s) — agents should fix or guide"_s);
}
