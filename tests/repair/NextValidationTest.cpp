/*
 * Validates a tiny Node project with the machine's real node and npm instead of the fakes, and
 * checks how a Next.js quick check turns into a full build and how a type error fails that build.
 * The project's build script decides the outcome from the text of page.ts, so nodeApp() only has
 * to vary that page.
 */
#include "ValidatorFixture.h"

#include "common/ToolPaths.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Result = FrameworkValidator::Result;

// A Node app without dependencies, so npm needs no registry; its build prints what Next.js prints
// for a type error when page.ts says so.
const QString kPackage =
    uR"({"name": "tiny", "version": "1.0.0", "private": true, "scripts": {"build": "node build.js"}})"_s;
const QString kBuildScript = uR"(const fs = require('fs');
if (fs.readFileSync('page.ts', 'utf8').includes('broken')) {
  console.log('Failed to compile.');
  console.log('./page.ts:1:7');
  console.log("Type error: Type 'number' is not assignable to type 'string'.");
  process.exit(1);
}
console.log('Compiled successfully');
)"_s;

// The npm of this machine, kept off the network.
class NextValidationTest : public ValidatorFixture
{
protected:
    // The order matters. The base SetUp() points the tool lookup at the fakes, reset() takes that
    // back, and only then does find() tell whether this machine has the tools. When one is
    // missing, GTEST_SKIP leaves SetUp() and the test body does not run.
    void SetUp() override
    {
        ValidatorFixture::SetUp();
        ToolPaths::Testing::reset();
        if (!ToolPaths::find(Tool::Npm) || !ToolPaths::find(Tool::Node))
            GTEST_SKIP() << "needs node and npm";
        setEnv("npm_config_offline", u"true"_s);
        setEnv("npm_config_update_notifier", u"false"_s);
    }

    void nodeApp(const QString &page)
    {
        project({{u"package.json"_s, kPackage}, {u"build.js"_s, kBuildScript}, {u"page.ts"_s, page}});
    }
};

TEST_F(NextValidationTest, QuickCheckWithoutTsconfigEscalatesToTheFullBuild)
{
    nodeApp(u"const page: string = 'fine';\n"_s);

    const Result result = validate(FrameworkKind::NextJs, ValidationMode::QuickAnalyze, 180s);

    EXPECT_TRUE(result.ok) << result.logs.join(u'\n').toStdString();
    EXPECT_EQ(result.mode, ValidationMode::FullBuild);
    const QStringList expected{u"[validate] TypeScript check (quick)…"_s, u"[qel] No tsconfig.json — skip typecheck"_s,
                               u"[validate] No tsc — escalating to full Next.js build…"_s,
                               u"[validate] Next.js full build…"_s};
    // Position of the last line found. Each search starts one past it, so the expected lines must
    // come in this order, with others allowed between them. A missing line gives -1, and std::max
    // then keeps the old position for the next search.
    qsizetype at = -1;
    for (const QString &line : expected) {
        const qsizetype found = lines().indexOf(line, at + 1);
        EXPECT_GT(found, at) << line.toStdString() << " in\n" << lines().join(u'\n').toStdString();
        at = std::max(at, found);
    }
    EXPECT_FALSE(result.logs.contains(u"[qel] No tsconfig.json — skip typecheck"_s))
        << "the skipped check's lines are not part of the result";
}

TEST_F(NextValidationTest, TypeErrorFailsTheFullBuildWithItsLine)
{
    // The word "broken" in the page's comment is what makes the script print the error and exit
    // with 1; nothing checks the types.
    nodeApp(u"const page: string = 1; // broken\n"_s);

    const Result result = validate(FrameworkKind::NextJs, ValidationMode::FullBuild, 180s);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.mode, ValidationMode::FullBuild);
    EXPECT_TRUE(result.errors.contains(u"Type error: Type 'number' is not assignable to type 'string'."_s))
        << result.errors.join(u'\n').toStdString();
}

} // namespace
