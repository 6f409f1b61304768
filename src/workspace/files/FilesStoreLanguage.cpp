// The language id of a file, which the editor's highlighter and the explorer's icons take.
#include "workspace/files/FilesStore.h"

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

using Extension = std::pair<QLatin1StringView, QLatin1StringView>;

// Searched front to back by language(), which takes the first entry whose key equals the
// extension. Keys are lower case and have no dot, because language() lowers the name and cuts the
// dot before the lookup; a key such as "Dart" or ".dart" would never match.
constexpr std::array kExtensions{
    Extension{"dart"_L1, "dart"_L1},
    Extension{"swift"_L1, "swift"_L1},
    Extension{"ts"_L1, "typescript"_L1},
    Extension{"mts"_L1, "typescript"_L1},
    Extension{"cts"_L1, "typescript"_L1},
    Extension{"tsx"_L1, "tsx"_L1},
    Extension{"js"_L1, "javascript"_L1},
    Extension{"mjs"_L1, "javascript"_L1},
    Extension{"cjs"_L1, "javascript"_L1},
    Extension{"jsx"_L1, "jsx"_L1},
    Extension{"py"_L1, "python"_L1},
    Extension{"pyw"_L1, "python"_L1},
    Extension{"pyi"_L1, "python"_L1},
    Extension{"rb"_L1, "ruby"_L1},
    Extension{"erb"_L1, "ruby"_L1},
    Extension{"go"_L1, "go"_L1},
    Extension{"rs"_L1, "rust"_L1},
    Extension{"java"_L1, "java"_L1},
    Extension{"kt"_L1, "kotlin"_L1},
    Extension{"kts"_L1, "kotlin"_L1},
    Extension{"cs"_L1, "csharp"_L1},
    Extension{"php"_L1, "php"_L1},
    Extension{"phtml"_L1, "php"_L1},
    Extension{"json"_L1, "json"_L1},
    Extension{"jsonc"_L1, "json"_L1},
    Extension{"yml"_L1, "yaml"_L1},
    Extension{"yaml"_L1, "yaml"_L1},
    Extension{"toml"_L1, "toml"_L1},
    Extension{"md"_L1, "markdown"_L1},
    Extension{"mdx"_L1, "markdown"_L1},
    Extension{"markdown"_L1, "markdown"_L1},
    Extension{"html"_L1, "html"_L1},
    Extension{"htm"_L1, "html"_L1},
    Extension{"vue"_L1, "vue"_L1},
    Extension{"svelte"_L1, "svelte"_L1},
    Extension{"css"_L1, "css"_L1},
    Extension{"scss"_L1, "scss"_L1},
    Extension{"sass"_L1, "scss"_L1},
    Extension{"less"_L1, "scss"_L1},
    Extension{"xml"_L1, "xml"_L1},
    Extension{"plist"_L1, "xml"_L1},
    Extension{"svg"_L1, "xml"_L1},
    Extension{"xsl"_L1, "xml"_L1},
    Extension{"sh"_L1, "shell"_L1},
    Extension{"bash"_L1, "shell"_L1},
    Extension{"zsh"_L1, "shell"_L1},
    Extension{"fish"_L1, "shell"_L1},
    Extension{"ps1"_L1, "powershell"_L1},
    Extension{"psm1"_L1, "powershell"_L1},
    Extension{"sql"_L1, "sql"_L1},
    Extension{"c"_L1, "c"_L1},
    Extension{"h"_L1, "c"_L1},
    Extension{"cpp"_L1, "cpp"_L1},
    Extension{"cc"_L1, "cpp"_L1},
    Extension{"cxx"_L1, "cpp"_L1},
    Extension{"hpp"_L1, "cpp"_L1},
    Extension{"hxx"_L1, "cpp"_L1},
    Extension{"hh"_L1, "cpp"_L1},
    Extension{"gradle"_L1, "groovy"_L1},
    Extension{"groovy"_L1, "groovy"_L1},
    Extension{"graphql"_L1, "graphql"_L1},
    Extension{"gql"_L1, "graphql"_L1},
    Extension{"prisma"_L1, "prisma"_L1},
    Extension{"ini"_L1, "ini"_L1},
    Extension{"cfg"_L1, "ini"_L1},
    Extension{"conf"_L1, "ini"_L1},
    Extension{"env"_L1, "ini"_L1},
};

// Whole file names that decide the language before the extension does.
std::optional<QLatin1StringView> languageOfName(const QString &name)
{
    // These tests expect a name already in lower case. The prefix test catches names such as
    // "dockerfile.dev", whose extension would otherwise give "dev".
    if (name == "dockerfile"_L1 || name.startsWith("dockerfile."_L1))
        return "dockerfile"_L1;
    // With no dot in them, these names would end as "text" without this case.
    if (name == "makefile"_L1 || name == "gnumakefile"_L1)
        return "shell"_L1;
    // ".env" has its only dot in front and would count as having no extension, while ".env.local"
    // would give "local". The prefix test sends both to "ini".
    if (name.startsWith(".env"_L1))
        return "ini"_L1;
    if (name == "cargo.toml"_L1)
        return "toml"_L1;
    if (name == "pubspec.yaml"_L1 || name == "pubspec.yml"_L1)
        return "yaml"_L1;
    // No special name: language() goes on to the extension.
    return std::nullopt;
}

} // namespace

// The special names are asked first, then the extension table, then the extension itself:
// "lib/Main.DART" becomes "main.dart" and gives "dart".
QString FilesStore::language(const QString &path)
{
    QStringView trimmed(path);
    // Without this a path that ends in a slash would give an empty name. A path of slashes alone
    // still does, and ends as "text".
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    // With no slash lastIndexOf gives -1, so the cut starts at 0 and the whole path is the name.
    const QString name = trimmed.mid(trimmed.lastIndexOf(u'/') + 1).toString().toLower();
    if (const auto byName = languageOfName(name))
        return *byName;

    // A name whose only dot is its first character (".gitignore") has no extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last piece counts: "archive.tar.gz" gives "gz". A missing dot is -1, so the one
    // test covers it together with the leading dot.
    const QString extension = dot <= 0 ? QString() : name.mid(dot + 1);
    const auto known = std::find_if(kExtensions.begin(), kExtensions.end(),
                                    [&extension](const Extension &entry) { return entry.first == extension; });
    if (known != kExtensions.end())
        return known->second;
    // An extension outside the table is its own id, so "notes.txt" gives "txt". Callers must
    // therefore accept ids that the table does not list.
    return extension.isEmpty() ? u"text"_s : extension;
}

} // namespace qel
