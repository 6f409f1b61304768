/*
 * Turns a chat prompt into a build action by weighing its words against the project's files.
 * resolve reduces the paths and framework name to Trees and the prompt to PromptSignals. If the
 * prompt has a build signal and the project several targets, resolveAmongTargets decides first;
 * when it has no answer, or was not asked, resolveForProject does. autoBuildAfterCodegen sends a
 * fixed prompt the same way and reduces the answer to an action without a further generation or
 * deploy. The path and framework tests are case-sensitive and rely on text lower-cased beforehand.
 */
#include "workspace/chat/ChatBuildIntent.h"

#include "common/UnicodePattern.h"

#include <QRegularExpression>

#include <array>
#include <initializer_list>
#include <utility>

using namespace Qt::StringLiterals;

namespace qel::ChatBuildIntent {

namespace {

QRegularExpression pattern(const QString &source)
{
    // Case is ignored here, which is why the prompt is matched as typed and not lower-cased first.
    return unicodePattern(source, QRegularExpression::CaseInsensitiveOption);
}

// Every pattern is compiled once, on first use.
struct Patterns {
    QRegularExpression deployMention =
        pattern(u"\\b(deploy|publish|ship|go\\s+live|vercel|hosting|push\\s+to\\s+(the\\s+)?cloud)\\b"_s);
    // Narrower than deployMention: "vercel" or "hosting" alone is a mention but no order to
    // deploy.
    QRegularExpression deployWords =
        pattern(u"\\b(just\\s+)?(deploy|publish|push(\\s+to\\s+cloud)?|ship\\s+it|go\\s+live)\\b"_s);
    QRegularExpression creationWords = pattern(u"\\b(create|generate|scaffold|from scratch|build me)\\b"_s);
    QRegularExpression buildWeb = pattern(u"\\bbuild\\s+(the\\s+)?web\\b"_s);
    // Without a closing word boundary, so that "build nextjs" matches as well as "build next".
    QRegularExpression buildNext = pattern(u"\\bbuild\\s+next"_s);
    QRegularExpression buildMobile = pattern(u"\\bbuild\\s+(the\\s+)?mobile\\b"_s);
    QRegularExpression buildMobileTool = pattern(u"\\bbuild\\s+(flutter|android|ios)\\b"_s);
    QRegularExpression buildBackend = pattern(u"\\bbuild\\s+(the\\s+)?(backend|api)\\b"_s);
    QRegularExpression buildBackendTool = pattern(u"\\bbuild\\s+(laravel|python|fastapi|rust|go)\\b"_s);
    QRegularExpression buildBoth = pattern(u"\\bbuild\\s+(both|all)\\b"_s);
    QRegularExpression runBoth = pattern(u"\\brun\\s+(both|all)\\b"_s);
    QRegularExpression flutterCommand = pattern(u"\\bflutter\\s+(run|build|analyze)\\b"_s);
    QRegularExpression runTheApp = pattern(u"\\b(run|build|compile)\\s+(the\\s+)?(app|project|flutter)\\b"_s);
    // Both leading groups are optional, so "phone" or "device" alone is enough for a match.
    QRegularExpression onDevice = pattern(u"\\b(on\\s+)?(my\\s+)?(phone|device|emulator|simulator)\\b"_s);
    QRegularExpression nextCommand = pattern(u"\\bnext\\s+(build|start|dev)\\b"_s);
    QRegularExpression npmBuild = pattern(u"\\b(npm|yarn|pnpm)\\s+run\\s+build\\b"_s);
    QRegularExpression buildTheProject = pattern(u"\\b(build|compile|test)\\s+(the\\s+)?(app|project|next)\\b"_s);
    QRegularExpression mobileWords = pattern(u"\\b(phone|emulator|flutter|apk|ipa)\\b"_s);
    QRegularExpression toolCommand =
        pattern(u"\\b(composer\\s+install|php\\s+artisan|artisan\\s+|cargo\\s+build|go\\s+build|pytest)\\b"_s);
    // Up to 40 letters, digits or spaces may stand between verb and noun: "fix the login page of
    // my app" matches, while punctuation in between breaks the match.
    QRegularExpression buildSomething =
        pattern(u"\\b(build|run|compile|fix|test)\\b[\\s\\w]{0,40}\\b(the\\s+)?(app|project|api|backend)\\b"_s);
    // Wider than creationWords: "add" or "new" asks for a generation but does not stop a prompt
    // from being deployOnly.
    QRegularExpression generationWords =
        pattern(u"\\b(create|generate|scaffold|make|new|add|implement|build me|rewrite)\\b"_s);
};

const Patterns &patterns()
{
    static const Patterns compiled;
    return compiled;
}

bool matches(const QString &text, const QRegularExpression &expression)
{
    return expression.match(text).hasMatch();
}

bool matchesAny(const QString &text, std::initializer_list<const QRegularExpression *> expressions)
{
    for (const QRegularExpression *expression : expressions) {
        if (matches(text, *expression))
            return true;
    }
    return false;
}

bool containsAny(const QString &text, std::initializer_list<QLatin1StringView> needles)
{
    for (const QLatin1StringView needle : needles) {
        if (text.contains(needle))
            return true;
    }
    return false;
}

// File paths joined by line breaks, lower-cased.
QString pathText(const QStringList &filePaths)
{
    // The line break keeps a needle from matching across the end of one path and the start of the
    // next.
    return filePaths.join(u'\n').toLower();
}

// The project trees the paths and the framework name show. The files decide: the name stands in
// for a Flutter or Next.js tree only while the paths hold no manifest of the other stack.
struct Trees {
    bool flutter;
    bool next;
    bool laravel;
    bool python;
    bool rust;
    bool go;

    // Manifests are found as parts of the path text, so "web/package.json" counts. With the
    // framework "flutter" and a package.json but no pubspec, flutter is false; package.json alone
    // does not make next true either, it takes an "app/page" path too. "go" is compared as a whole
    // because "django" contains it.
    Trees(const QString &paths, const QString &framework)
        : flutter(containsAny(paths, {"pubspec.yaml"_L1, "pubspec.yml"_L1})
                  || (framework.contains("flutter"_L1) && !paths.contains("package.json"_L1))),
          next(paths.contains("next.config"_L1) || (paths.contains("package.json"_L1) && paths.contains("app/page"_L1))
               || (framework.contains("next"_L1) && !containsAny(paths, {"pubspec.yaml"_L1, "pubspec.yml"_L1}))),
          laravel(containsAny(paths, {"composer.json"_L1, "artisan"_L1})
                  || containsAny(framework, {"laravel"_L1, "php"_L1})),
          python(containsAny(paths, {"requirements"_L1, "manage.py"_L1, "pyproject.toml"_L1})
                 || containsAny(framework, {"django"_L1, "python"_L1})),
          rust(paths.contains("cargo.toml"_L1) || framework.contains("rust"_L1)),
          go(paths.contains("go.mod"_L1) || framework == "go"_L1)
    {
    }

    // The first backend stack present, in a fixed order; "" without one.
    QString backendStack() const
    {
        // The order settles which stack is repaired when there are several: Python and Go together
        // give "python", though targets() lists both.
        const std::array<std::pair<bool, QLatin1StringView>, 4> stacks{
            {{laravel, "laravel"_L1}, {python, "python"_L1}, {rust, "rust"_L1}, {go, "go"_L1}}};
        for (const auto &[present, name] : stacks) {
            if (present)
                return name;
        }
        return {};
    }

    bool hasBackend() const { return laravel || python || rust || go; }

    // (name, kind) of each present tree, in a fixed order.
    QList<std::pair<QString, QString>> targets() const
    {
        // This order also gives the numbers in the clarifying question: with Next.js and Go
        // present, they become 1 and 2.
        const std::array<std::tuple<bool, QLatin1StringView, QLatin1StringView>, 6> all{{
            {next, "Next.js"_L1, "web"_L1},
            {flutter, "Flutter"_L1, "mobile"_L1},
            {laravel, "Laravel"_L1, "backend"_L1},
            {python, "Python"_L1, "backend"_L1},
            {rust, "Rust"_L1, "backend"_L1},
            {go, "Go"_L1, "backend"_L1},
        }};
        QList<std::pair<QString, QString>> present;
        for (const auto &[shown, name, kind] : all) {
            if (shown)
                present.append({name, kind});
        }
        return present;
    }
};

// What the prompt asks for, each test over the trimmed prompt.
struct PromptSignals {
    bool deployMention;
    bool deployOnly;
    bool web;
    bool mobile;
    bool backend;
    bool both;
    bool flutterRun;
    bool nextBuild;
    bool genericBuild;
    bool generation;

    explicit PromptSignals(const QString &prompt)
    {
        const Patterns &p = patterns();
        deployMention = matches(prompt, p.deployMention);
        // Relies on deployMention from the line above. "deploy my app" sets it; "create a shop and
        // deploy it" does not, because of the creation word.
        deployOnly = deployMention && matches(prompt, p.deployWords) && !matches(prompt, p.creationWords);
        web = matchesAny(prompt, {&p.buildWeb, &p.buildNext});
        mobile = matchesAny(prompt, {&p.buildMobile, &p.buildMobileTool});
        backend = matchesAny(prompt, {&p.buildBackend, &p.buildBackendTool});
        both = matchesAny(prompt, {&p.buildBoth, &p.runBoth});
        flutterRun = matchesAny(prompt, {&p.flutterCommand, &p.runTheApp, &p.onDevice});
        // "build the app" sets nextBuild, flutterRun and genericBuild together, and the trees then
        // decide. In "build the app on my phone" the word "phone" keeps nextBuild false.
        nextBuild = matchesAny(prompt, {&p.nextCommand, &p.npmBuild})
                    || (matches(prompt, p.buildTheProject) && !matches(prompt, p.mobileWords));
        genericBuild = matchesAny(prompt, {&p.toolCommand, &p.buildSomething});
        generation = matches(prompt, p.generationWords);
    }

    // Whether the prompt names a build at all. "build both" counts: the question among several
    // targets offers it as an answer.
    bool anyBuildSignal() const
    {
        // generation is left out on purpose of the list: "create a login page" names no build, so
        // it raises no question about targets. deployOnly needs no mention, as it implies
        // deployMention.
        return flutterRun || nextBuild || deployMention || genericBuild || web || mobile || backend || both;
    }
};

QString capitalised(const QString &word)
{
    return word.isEmpty() ? word : word.at(0).toUpper() + word.mid(1);
}

QString clarificationMessage(const QList<std::pair<QString, QString>> &targets)
{
    QStringList lines{u"I detected multiple build targets (isolated frameworks):"_s};
    for (qsizetype i = 0; i < targets.size(); ++i)
        lines.append(u"%1. %2 — %3"_s.arg(i + 1).arg(targets.at(i).first, capitalised(targets.at(i).second)));
    lines.append(QString());
    lines.append(u"Which target would you like to build locally on this computer?"_s);
    lines.append(u"You can type: \"build web\", \"build mobile\", \"build both\", or \"build backend\"."_s);
    lines.append(u"Deploy is separate — after a successful local build, choose your Vercel or request Qel hosting."_s);
    return lines.join(u'\n');
}

QString afterGenerationQuestion()
{
    return QStringList{
        u"This project has both Flutter and Next.js (isolated)."_s,
        QString(),
        u"Which should I build locally?"_s,
        u"• \"build web\" — Next.js only"_s,
        u"• \"build mobile\" — Flutter only"_s,
        u"• \"build both\" — run each tree separately on this computer"_s,
        QString(),
        u"Deploy to Vercel / Qel hosting is available after a successful local build."_s,
    }
        .join(u'\n');
}

ChatBuildAction flutterAction(bool generation)
{
    return generation ? ChatBuildAction::codegenThenFlutter() : ChatBuildAction::flutterBuild();
}

ChatBuildAction repairAction(bool generation, const QString &stack)
{
    return generation ? ChatBuildAction::codegenThenRepair(stack) : ChatBuildAction::universalRepair(stack);
}

// Several build targets: the prompt must name one, or is asked which.
std::optional<ChatBuildAction> resolveAmongTargets(const PromptSignals &s, const Trees &trees,
                                                   const QList<std::pair<QString, QString>> &targets)
{
    // The tests run from the most to the least specific answer, and the first hit wins. buildBoth
    // has no variant with a generation, so a generation word is not carried over here.
    if (s.both && trees.flutter && trees.next && !s.deployOnly)
        return ChatBuildAction::buildBoth();
    // Looks at "build mobile" and the like, not at flutterRun: "build the app on my phone" with
    // several targets ends in the question below.
    if (s.mobile && trees.flutter)
        return flutterAction(s.generation);
    if (s.web && trees.next) {
        if (s.deployOnly)
            return ChatBuildAction::offerDeploy();
        return s.generation ? ChatBuildAction::codegenThenNext(false) : ChatBuildAction::nextBuild(false);
    }
    // With two backend trees the first in backendStack's order is taken: Laravel and Go give a
    // repair of "laravel".
    if (s.backend && trees.hasBackend())
        return repairAction(s.generation, trees.backendStack());
    if (!s.web && !s.mobile && !s.backend && !s.deployOnly)
        return ChatBuildAction::clarifyTargets(clarificationMessage(targets));
    // Reached by a plain deploy request, or when the named target has no tree here;
    // resolveForProject then decides. "build mobile" in a Next.js and Go project ends there as a
    // repair of "go".
    return std::nullopt;
}

// The order of the tests is the priority: a pure deploy request comes first, then Flutter,
// Next.js, the backends and last a mere mention of deploying. The result is empty when none
// applies.
std::optional<ChatBuildAction> resolveForProject(const PromptSignals &s, const Trees &trees, const QString &framework)
{
    // Names the stack for a repair without a backend tree: "run pytest" with no known files and no
    // framework gives a repair of "app".
    const QString fallbackStack = framework.isEmpty() ? u"app"_s : framework;
    if (s.deployOnly)
        return ChatBuildAction::offerDeploy();
    if (trees.flutter && (s.flutterRun || s.mobile || s.genericBuild))
        return flutterAction(s.generation);
    if (trees.next && (s.nextBuild || s.web || (s.genericBuild && !trees.flutter))) {
        if (s.generation)
            return ChatBuildAction::codegenThenNext(false);
        // "build web on vercel" lands here: it names the web build and mentions a deploy, but has
        // none of the words behind nextBuild, so the deploy options are offered.
        if (s.deployMention && !s.nextBuild)
            return ChatBuildAction::offerDeploy();
        return ChatBuildAction::nextBuild(false);
    }
    // A backend tree needs no build word: any prompt in such a project becomes its repair.
    if (trees.hasBackend() || s.genericBuild) {
        const QString stack = trees.backendStack();
        return repairAction(s.generation, stack.isEmpty() ? fallbackStack : stack);
    }
    // Deploying was mentioned without being the whole request, as in "which hosting fits". Outside
    // a Next.js tree the answer is a repair, not the deploy options.
    if (s.deployMention)
        return trees.next ? ChatBuildAction::offerDeploy() : ChatBuildAction::universalRepair(fallbackStack);
    return std::nullopt;
}

} // namespace

std::optional<ChatBuildAction> resolve(const QString &prompt, const QString &framework, const QStringList &filePaths)
{
    const QString trimmed = prompt.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString frameworkName = framework.toLower();
    const Trees trees(pathText(filePaths), frameworkName);
    const auto targets = trees.targets();
    const PromptSignals s(trimmed);

    // With at most one target there is nothing to choose, so the question can arise only here.
    if (s.anyBuildSignal() && targets.size() > 1) {
        if (auto action = resolveAmongTargets(s, trees, targets))
            return action;
    }
    return resolveForProject(s, trees, frameworkName);
}

std::optional<ChatBuildAction> autoBuildAfterCodegen(const QString &framework, const QStringList &filePaths)
{
    // This prompt sets flutterRun and genericBuild but names no target and no generation. One tree
    // therefore gives its own build or repair, several give ClarifyTargets, and no tree at all
    // gives a repair of the framework or "app".
    const auto action = resolve(u"build and run the app"_s, framework, filePaths);
    if (!action)
        return std::nullopt;
    // The generation has just ended, so a kind that would start another is reduced to the build it
    // leads to, and no deploy is added.
    switch (action->kind()) {
    case ChatBuildAction::Kind::NextBuild:
    case ChatBuildAction::Kind::CodegenThenNext:
    case ChatBuildAction::Kind::OfferDeploy:
        return ChatBuildAction::nextBuild(false);
    case ChatBuildAction::Kind::UniversalRepair:
    case ChatBuildAction::Kind::CodegenThenRepair:
        return ChatBuildAction::universalRepair(action->stack());
    case ChatBuildAction::Kind::FlutterBuild:
    case ChatBuildAction::Kind::CodegenThenFlutter:
        return ChatBuildAction::flutterBuild();
    case ChatBuildAction::Kind::BuildBoth:
        return ChatBuildAction::buildBoth();
    case ChatBuildAction::Kind::ClarifyTargets:
        break;
    }
    // Several targets: decided again from the paths alone.
    const QString paths = pathText(filePaths);
    // Backends play no part in this second look, and package.json alone counts as web, unlike in
    // Trees. Next.js with Laravel gives the web build and Flutter with Go the Flutter build, both
    // without a question; Laravel with Python and neither manifest gives nothing.
    const bool pubspec = containsAny(paths, {"pubspec.yaml"_L1, "pubspec.yml"_L1});
    const bool web = containsAny(paths, {"next.config"_L1, "package.json"_L1});
    if (pubspec && web)
        return ChatBuildAction::clarifyTargets(afterGenerationQuestion());
    if (pubspec)
        return ChatBuildAction::flutterBuild();
    if (web)
        return ChatBuildAction::nextBuild(false);
    return std::nullopt;
}

} // namespace qel::ChatBuildIntent
