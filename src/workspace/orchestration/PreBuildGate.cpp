/*
 * Narrows the editor's issues to the errors whose path is exactly "project" or ends in a listed
 * extension, keeping their order; an empty result means none of them blocks.
 */
#include "workspace/orchestration/PreBuildGate.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace qel::PreBuildGate {

bool isSourceOrBuildPath(const QString &path)
{
    static const QSet<QString> sourceExtensions = {
        u"dart"_s, u"swift"_s, u"m"_s,    u"mm"_s,   u"h"_s,       u"hpp"_s,    u"c"_s,       u"cc"_s,
        u"cpp"_s,  u"kt"_s,    u"kts"_s,  u"java"_s, u"gradle"_s,  u"groovy"_s, u"js"_s,      u"jsx"_s,
        u"mjs"_s,  u"cjs"_s,   u"ts"_s,   u"tsx"_s,  u"mts"_s,     u"cts"_s,    u"vue"_s,     u"svelte"_s,
        u"json"_s, u"yaml"_s,  u"yml"_s,  u"toml"_s, u"xml"_s,     u"plist"_s,  u"pbxproj"_s, u"xcconfig"_s,
        u"css"_s,  u"scss"_s,  u"sass"_s, u"less"_s, u"html"_s,    u"htm"_s,    u"py"_s,      u"rb"_s,
        u"go"_s,   u"rs"_s,    u"sh"_s,   u"sql"_s,  u"graphql"_s, u"prisma"_s, u"arb"_s,     u"entitlements"_s,
    };
    if (path == "project"_L1)
        return true;
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // Turns away names with no extension and dotfiles: "lib/.env" has its slash at 3 and its dot
    // at 4, so 4 <= 4; without a slash the bound is 0.
    if (dot <= slash + 1)
        return false;
    // Lowercased because the set holds lower case only: "Main.DART" is looked up as "dart".
    return sourceExtensions.contains(path.mid(dot + 1).toLower());
}

QList<EditorIssue> blockingErrors(const QList<EditorIssue> &issues)
{
    QList<EditorIssue> blocking;
    for (const EditorIssue &issue : issues) {
        if (issue.severity == EditorIssue::error && isSourceOrBuildPath(issue.path))
            blocking.append(issue);
    }
    return blocking;
}

} // namespace qel::PreBuildGate
