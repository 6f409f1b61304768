/*
 * Checks how a chat prompt is turned into a build, deploy or code generation action. resolve()
 * weighs the prompt against the project's framework name and file paths, autoBuildAfterCodegen()
 * decides from the project alone, and label() gives the line describing an action. All three are
 * tested by tables, so a new rule usually means a new row and not a new test. The tables are built
 * from the file lists and question texts defined ahead of them.
 */
#include "ChatTestSupport.h"

#include "workspace/chat/ChatBuildIntent.h"

#include <gtest/gtest.h>

#include <optional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

using Action = ChatBuildAction;

// Either pubspec spelling marks a Flutter tree; "pubspec.yml" has its own row further down.
const QStringList kFlutter{u"pubspec.yaml"_s, u"lib/main.dart"_s};
// package.json alone would not make a Next.js tree: "build the project" with just that file gives
// a general repair of "app". A next.config file does, and so does package.json together with an
// app/page file.
const QStringList kNext{u"package.json"_s, u"next.config.js"_s, u"app/page.tsx"_s};
// Must stay below the two lists it joins, because constants in a file are initialised from top to
// bottom.
const QStringList kBoth = kFlutter + kNext;
// A backend tree changes the answer even for prompts that ask for no build: "why is the sky blue?"
// gives a repair of "python" here.
const QStringList kPython{u"requirements.txt"_s, u"main.py"_s};
// Holds no marker of any tree, so the framework name alone decides. "go" is then a Go project,
// while "mongo" is not, because that name is compared as a whole; "django" counts as Python.
const QStringList kNoTree{u"README.md"_s};

// Builds the full question expected when a prompt fits several trees. The caller passes the
// numbered lines, and the rest is fixed text that has to match the product's wording to the
// character.
QString targetQuestion(const QStringList &targetLines)
{
    // The empty QString becomes the blank line between the list of targets and the question when
    // the parts are joined.
    return (QStringList{u"I detected multiple build targets (isolated frameworks):"_s} + targetLines
            + QStringList{QString(), u"Which target would you like to build locally on this computer?"_s,
                          u"You can type: \"build web\", \"build mobile\", \"build both\", or \"build backend\"."_s,
                          u"Deploy is separate — after a successful local build, choose your Vercel or request Qel "
                          u"hosting."_s})
        .join(u'\n');
}

// Asked after a generation, not after a prompt, and worded differently from targetQuestion(). It
// names Flutter and Next.js outright, as it is expected only for a project with both.
const QString kAfterGenerationQuestion =
    u"This project has both Flutter and Next.js (isolated).\n"
    u"\n"
    u"Which should I build locally?\n"
    u"• \"build web\" — Next.js only\n"
    u"• \"build mobile\" — Flutter only\n"
    u"• \"build both\" — run each tree separately on this computer\n"
    u"\n"
    u"Deploy to Vercel / Qel hosting is available after a successful local build."_s;

// Serves both tables below, for prompts and for builds after a generation.
struct IntentCase {
    std::string name;
    // Left empty in the table for builds after a generation, where no prompt takes part. In a
    // prompt, letter case and surrounding blanks don't matter and a no-break space parts words,
    // but "webé" is not the word "web".
    QString prompt;
    // May contradict the paths on purpose. The files win: "run the app" labelled "flutter" with
    // the files of a Next.js app gives a Next.js build.
    QString framework;
    QStringList paths;
    // nullopt means that no action was recognised; it is a result of its own and not a case left
    // open.
    std::optional<Action> expected;
};

// gtest finds this function through the type's namespace, so it has to stay next to IntentCase.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const IntentCase &c, std::ostream *out)
{
    *out << c.name << ": \"" << c.prompt.toStdString() << '"';
}

class ResolveTest : public ::testing::TestWithParam<IntentCase>
{
};

// One call per row; the comparison includes nullopt, which equals only an empty result.
TEST_P(ResolveTest, GivesThePromptsAction)
{
    const IntentCase &c = GetParam();
    EXPECT_EQ(ChatBuildIntent::resolve(c.prompt, c.framework, c.paths), c.expected);
}

// A deploy word usually beats a build word: "build both and deploy" only offers the deploy. The
// project matters too, as "create a landing page and deploy it" offers the deploy in Next.js but
// gives a repair in Flutter. A request for new code joined to a build gives a codegen action, so
// "add a chart and build mobile" generates first. With several trees a named target is taken
// directly, while "run the app" asks. The question lists Next.js before Flutter and backends last.
const IntentCase kResolveCases[] = {
    // Nothing to recognise.
    {"empty prompt", u""_s, u"flutter"_s, kFlutter, std::nullopt},
    {"blank prompt", u"  \n\t "_s, u"flutter"_s, kFlutter, std::nullopt},
    {"build web without a web tree", u"build web"_s, u"flutter"_s, kFlutter, std::nullopt},
    {"ordinary request in a Flutter project", u"add a settings screen"_s, u"flutter"_s, kFlutter, std::nullopt},
    {"build both with one tree", u"build both"_s, u"flutter"_s, kFlutter, std::nullopt},
    {"question without a tree", u"what does this widget do?"_s, u""_s, kNoTree, std::nullopt},

    // Deploy.
    {"deploy in a Next.js project", u"deploy"_s, u"nextjs"_s, kNext, Action::offerDeploy()},
    {"just deploy without any tree", u"just deploy"_s, u""_s, kNoTree, Action::offerDeploy()},
    {"go live without any tree", u"go live"_s, u""_s, kNoTree, Action::offerDeploy()},
    {"push to the cloud", u"push to the cloud"_s, u""_s, kNoTree, Action::offerDeploy()},
    {"ship it", u"ship it 🚀"_s, u"nextjs"_s, kNext, Action::offerDeploy()},
    {"create and deploy in Next.js", u"create a landing page and deploy it"_s, u"nextjs"_s, kNext,
     Action::offerDeploy()},
    {"create and deploy in Flutter", u"create a landing page and deploy it"_s, u"flutter"_s, kFlutter,
     Action::universalRepair(u"flutter"_s)},
    {"create and publish without a tree or framework", u"create an app and publish it"_s, u""_s, kNoTree,
     Action::universalRepair(u"app"_s)},
    {"deploy mention beside a Next.js build word", u"build web and publish"_s, u"nextjs"_s, kNext,
     Action::offerDeploy()},

    // Flutter.
    {"generate then run in Flutter", u"add a login page and run the app"_s, u"flutter"_s, kFlutter,
     Action::codegenThenFlutter()},
    {"run on my phone", u"Build the app for my phone"_s, u"flutter"_s, kFlutter, Action::flutterBuild()},
    {"flutter analyze", u"flutter analyze"_s, u""_s, kFlutter, Action::flutterBuild()},
    {"on the emulator", u"try it on the emulator"_s, u"flutter"_s, kFlutter, Action::flutterBuild()},

    // Next.js.
    {"npm run build", u"npm run build"_s, u"nextjs"_s, kNext, Action::nextBuild(false)},
    {"next dev", u"next dev"_s, u"nextjs"_s, kNext, Action::nextBuild(false)},
    {"phone is no Next.js build word", u"Build the app for my phone"_s, u"nextjs"_s, kNext, Action::nextBuild(false)},
    {"the files of a Next.js app labelled Flutter", u"run the app"_s, u"flutter"_s, kNext, Action::nextBuild(false)},
    {"the files of a Flutter app labelled Next.js", u"run the app"_s, u"nextjs"_s, kFlutter, Action::flutterBuild()},
    {"generate then build in Next.js", u"add a pricing page and build the project"_s, u"nextjs"_s, kNext,
     Action::codegenThenNext(false)},
    {"package.json alone is no Next.js tree", u"build the project"_s, u""_s, QStringList{u"package.json"_s},
     Action::universalRepair(u"app"_s)},

    // Backends: a backend tree turns any prompt into its repair.
    {"ordinary request beside requirements.txt", u"add a settings page"_s, u""_s, kPython,
     Action::codegenThenRepair(u"python"_s)},
    {"plain question beside requirements.txt", u"why is the sky blue?"_s, u""_s, kPython,
     Action::universalRepair(u"python"_s)},
    {"django marks Python", u"why is it slow"_s, u"django"_s, kNoTree, Action::universalRepair(u"python"_s)},
    {"go is an equality test", u"why is it slow"_s, u"mongo"_s, kNoTree, std::nullopt},
    {"framework go", u"why is it slow"_s, u"go"_s, kNoTree, Action::universalRepair(u"go"_s)},
    {"cargo build", u"cargo build"_s, u""_s, kNoTree, Action::universalRepair(u"app"_s)},

    // Several targets.
    // The target question offers "build both": it must be understood.
    {"build both", u"build both"_s, u"flutter"_s, kBoth, Action::buildBoth()},
    {"run all", u"run all"_s, u"flutter"_s, kBoth, Action::buildBoth()},
    {"run the app asks which target", u"run the app"_s, u"flutter"_s, kBoth,
     Action::clarifyTargets(targetQuestion({u"1. Next.js — Web"_s, u"2. Flutter — Mobile"_s}))},
    {"three targets", u"run the app"_s, u""_s, kBoth + kPython,
     Action::clarifyTargets(
         targetQuestion({u"1. Next.js — Web"_s, u"2. Flutter — Mobile"_s, u"3. Python — Backend"_s}))},
    {"build both and deploy is deploy only", u"build both and deploy"_s, u"flutter"_s, kBoth, Action::offerDeploy()},
    {"build mobile", u"build mobile"_s, u"flutter"_s, kBoth, Action::flutterBuild()},
    {"generate then build mobile", u"add a chart and build mobile"_s, u"flutter"_s, kBoth,
     Action::codegenThenFlutter()},
    {"build web among targets", u"build web"_s, u"flutter"_s, kBoth, Action::nextBuild(false)},
    {"build next among targets", u"build nextjs"_s, u"flutter"_s, kBoth, Action::nextBuild(false)},
    {"build web and deploy among targets", u"build web and deploy"_s, u"flutter"_s, kBoth, Action::offerDeploy()},
    {"build backend among targets", u"build backend"_s, u""_s, kBoth + kPython, Action::universalRepair(u"python"_s)},
    {"generate then build the api among targets", u"add auth and build the api"_s, u""_s, kBoth + kPython,
     Action::codegenThenRepair(u"python"_s)},
    {"test the project asks which target", u"test the project"_s, u"flutter"_s, kBoth,
     Action::clarifyTargets(targetQuestion({u"1. Next.js — Web"_s, u"2. Flutter — Mobile"_s}))},

    // Every tree marker, through a generic build request.
    {"pubspec.yml", u"fix the app"_s, u""_s, QStringList{u"pubspec.yml"_s}, Action::flutterBuild()},
    {"framework Flutter in capitals", u"fix the app"_s, u"Flutter"_s, kNoTree, Action::flutterBuild()},
    {"next.config.mjs", u"fix the app"_s, u""_s, QStringList{u"next.config.mjs"_s}, Action::nextBuild(false)},
    {"package.json with app/page", u"fix the app"_s, u""_s, QStringList{u"package.json"_s, u"src/app/page.tsx"_s},
     Action::nextBuild(false)},
    {"framework nextjs", u"fix the app"_s, u"NextJS"_s, kNoTree, Action::nextBuild(false)},
    {"composer.json", u"fix the app"_s, u""_s, QStringList{u"composer.json"_s}, Action::universalRepair(u"laravel"_s)},
    {"artisan", u"fix the app"_s, u""_s, QStringList{u"artisan"_s}, Action::universalRepair(u"laravel"_s)},
    {"framework php", u"fix the app"_s, u"php"_s, kNoTree, Action::universalRepair(u"laravel"_s)},
    {"manage.py", u"fix the app"_s, u""_s, QStringList{u"manage.py"_s}, Action::universalRepair(u"python"_s)},
    {"pyproject.toml", u"fix the app"_s, u""_s, QStringList{u"pyproject.toml"_s}, Action::universalRepair(u"python"_s)},
    {"framework python", u"fix the app"_s, u"Python"_s, kNoTree, Action::universalRepair(u"python"_s)},
    {"Cargo.toml in capitals", u"fix the app"_s, u""_s, QStringList{u"Cargo.toml"_s},
     Action::universalRepair(u"rust"_s)},
    {"framework rust", u"fix the app"_s, u"rust"_s, kNoTree, Action::universalRepair(u"rust"_s)},
    {"go.mod", u"fix the app"_s, u""_s, QStringList{u"go.mod"_s}, Action::universalRepair(u"go"_s)},
    {"laravel before python", u"why is it slow"_s, u""_s, QStringList{u"requirements.txt"_s, u"composer.json"_s},
     Action::universalRepair(u"laravel"_s)},
    {"two backends ask which", u"fix the app"_s, u""_s, QStringList{u"requirements.txt"_s, u"composer.json"_s},
     Action::clarifyTargets(targetQuestion({u"1. Laravel — Backend"_s, u"2. Python — Backend"_s}))},
    {"no tree falls back to the framework", u"fix the app"_s, u"Swift"_s, kNoTree, Action::universalRepair(u"swift"_s)},

    // Letter case and text beyond ASCII.
    {"capitals", u"BUILD WEB"_s, u"flutter"_s, kBoth, Action::nextBuild(false)},
    {"mixed case", u"DePlOy"_s, u"nextjs"_s, kNext, Action::offerDeploy()},
    {"surrounding blanks", u"  \n build both \t\n"_s, u"flutter"_s, kBoth, Action::buildBoth()},
    {"no-break space is a blank", u"build\u00A0web"_s, u"flutter"_s, kBoth, Action::nextBuild(false)},
    {"an accented letter continues the word", u"build webé"_s, u"flutter"_s, kBoth, std::nullopt},
    {"an accented letter continues deploy", u"deployé now"_s, u"nextjs"_s, kNext, std::nullopt},
    {"deploy among non-Latin words", u"пожалуйста deploy сейчас"_s, u"nextjs"_s, kNext, Action::offerDeploy()},
    {"non-Latin prompt", u"собери приложение"_s, u"flutter"_s, kFlutter, std::nullopt},
};

// ValuesIn copies the table, and CaseName supplies each test's name. gtest insists on different
// names within a suite, so a new row needs a name of its own.
INSTANTIATE_TEST_SUITE_P(Prompts, ResolveTest, ::testing::ValuesIn(kResolveCases), CaseName());

// Separate from ResolveTest although the row type is the same, since gtest ties a table to a suite
// and these rows call another function.
class AutoBuildTest : public ::testing::TestWithParam<IntentCase>
{
};

TEST_P(AutoBuildTest, GivesTheBuildAfterAGeneration)
{
    const IntentCase &c = GetParam();
    // The prompt of the row is not passed on; framework and paths are all the function gets.
    EXPECT_EQ(ChatBuildIntent::autoBuildAfterCodegen(c.framework, c.paths), c.expected);
}

// Only Flutter together with Next.js leads to a question. Either of them beside Python wins
// without asking, and package.json alone beside pubspec.yaml doesn't count as Next.js. Without a
// tree the framework name is repaired, or "app" if that is empty too. Two backends give nullopt,
// where resolve() would ask which one is meant. A next.config.js outweighs the name "flutter", so
// files win over the label here as well.
const IntentCase kAutoBuildCases[] = {
    {"Flutter and Next.js ask which", {}, u"flutter"_s, kBoth, Action::clarifyTargets(kAfterGenerationQuestion)},
    {"package.json alone beside Flutter builds Flutter",
     {},
     u""_s,
     QStringList{u"pubspec.yaml"_s, u"package.json"_s},
     Action::flutterBuild()},
    {"Flutter", {}, u"flutter"_s, kFlutter, Action::flutterBuild()},
    {"Next.js", {}, u"nextjs"_s, kNext, Action::nextBuild(false)},
    {"Python", {}, u""_s, kPython, Action::universalRepair(u"python"_s)},
    {"no tree with framework swift", {}, u"swift"_s, kNoTree, Action::universalRepair(u"swift"_s)},
    {"no tree and no framework", {}, u""_s, kNoTree, Action::universalRepair(u"app"_s)},
    {"Flutter beside Python builds Flutter", {}, u""_s, kFlutter + kPython, Action::flutterBuild()},
    {"Next.js beside Python builds Next.js", {}, u""_s, kNext + kPython, Action::nextBuild(false)},
    {"Flutter by name beside a Next.js config builds Next.js",
     {},
     u"flutter"_s,
     QStringList{u"next.config.js"_s},
     Action::nextBuild(false)},
    {"two backends give nothing", {}, u""_s, QStringList{u"requirements.txt"_s, u"Cargo.toml"_s}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Projects, AutoBuildTest, ::testing::ValuesIn(kAutoBuildCases), CaseName());

struct LabelCase {
    std::string name;
    Action action;
    // Shown to the user as it stands, so the dashes and the closing ellipsis are part of what is
    // compared.
    QString label;
};

class ActionLabelTest : public ::testing::TestWithParam<LabelCase>
{
};

TEST_P(ActionLabelTest, NamesTheActionInOneLine)
{
    EXPECT_EQ(GetParam().action.label(), GetParam().label);
}

// Has one row for each kind of action used in this file. The stack name goes into the text as
// given: "Python" keeps its capital and "laravel" its small letter. For several targets the label
// doesn't contain the question passed in, so "Which?" is missing from the expected text.
const LabelCase kLabelCases[] = {
    {"Next.js build", Action::nextBuild(true),
     u"Building Next.js locally on this computer — no Vercel deploy from Run…"_s},
    {"repair keeps the stack as given", Action::universalRepair(u"laravel"_s),
     u"Building laravel — analyzing issues, fixing, and explaining each repair…"_s},
    {"generate then Next.js", Action::codegenThenNext(false), u"Generating code, then Next.js local build…"_s},
    {"generate then repair", Action::codegenThenRepair(u"Python"_s), u"Generating Python code, then validate & fix…"_s},
    {"several targets", Action::clarifyTargets(u"Which?"_s), u"Multiple build targets detected — need your choice…"_s},
    {"Flutter build", Action::flutterBuild(),
     u"Building Flutter app from chat — local only, streaming logs and fixes…"_s},
    {"deploy", Action::offerDeploy(), u"Deploy options — your Vercel account or request Qel hosting…"_s},
    {"generate then Flutter", Action::codegenThenFlutter(), u"Generating code, then Flutter local build…"_s},
    {"both", Action::buildBoth(), u"Building Flutter + Next.js locally (isolated trees, no Vercel)…"_s},
};

// These rows need no project and no prompt, because label() depends on the action alone.
INSTANTIATE_TEST_SUITE_P(Actions, ActionLabelTest, ::testing::ValuesIn(kLabelCases), CaseName());

} // namespace
