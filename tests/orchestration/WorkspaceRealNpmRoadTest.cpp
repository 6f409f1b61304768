// The Next.js road with this machine's npm, kept off the network: a project without dependencies
// whose build script type-checks one page the way a Next.js build reports it.
#include "WorkspaceRoadsFixture.h"

#include "common/ToolPaths.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using standin::ScriptedReply;

namespace {

const QString kBuildScript = uR"(const fs = require('fs');
const page = fs.readFileSync('app/page.tsx', 'utf8');
if (page.includes('const count: number = "three"')) {
  console.log('Failed to compile.');
  console.log('./app/page.tsx:3:7');
  console.log("Type error: Type 'string' is not assignable to type 'number'.");
  process.exit(1);
}
console.log('✓ Compiled successfully');
)"_s;

const QList<standin::StoredFile> kTypedProject{
    {u"package.json"_s,
     uR"({"name": "shop", "version": "1.0.0", "private": true, "scripts": {"build": "node build.js"}})"_s},
    {u"build.js"_s, kBuildScript},
    {u"app/page.tsx"_s,
     u"export default function Home() {\n  return null;\n  const count: number = \"three\";\n}\n"_s}};

class WorkspaceRealNpmRoadTest : public WorkspaceRoadsTest
{
protected:
    void SetUp() override
    {
        WorkspaceRoadsTest::SetUp();
        ToolPaths::Testing::reset();
        if (!ToolPaths::find(Tool::Npm) || !ToolPaths::find(Tool::Node))
            GTEST_SKIP() << "needs node and npm";
        setEnv("npm_config_offline", "true");
        setEnv("npm_config_update_notifier", "false");
        setEnv("npm_config_fund", "false");
        setEnv("npm_config_audit", "false");
    }
};

TEST_F(WorkspaceRealNpmRoadTest, ATypeErrorIsRepairedAndTheBuildPasses)
{
    setCloudFiles(kTypedProject);
    // The repair's fix: the page without the wrong type.
    standIn().enqueue(
        kCompile,
        ScriptedReply::events(
            {event(
                 R"({"type":"file","file":{"path":"app/page.tsx","content":"export default function Home() {\n  return null;\n}\n"}})"),
             event(R"({"type":"done","explanation":"Removed the wrongly typed constant."})")}));
    open();
    say(u"build web"_s);

    EXPECT_TRUE(waitUntil([this] { return settled() && state().repairSettled(); }, 120s));
    const QStringList prompts = compilePrompts();
    ASSERT_FALSE(prompts.isEmpty()) << "no fix request";
    EXPECT_TRUE(firstCycleTarget().contains(kTypeError)) << firstCycleTarget().toStdString();
    EXPECT_EQ(session().status(), u"success"_s) << session().logs().join(u'\n').toStdString();
    EXPECT_TRUE(session().logs().contains(u"✓ Compiled successfully"_s));
    EXPECT_TRUE(chatSays(u"✓"_s));
    EXPECT_FALSE(anyRowFixing());
    EXPECT_TRUE(toolbar().deployEnabled);
}

} // namespace
