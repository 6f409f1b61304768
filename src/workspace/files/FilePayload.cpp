/*
 * Picks the files whose path and text go into a JSON array, best first and up to a limit. choose()
 * filters a copy of the list, then ranks what remains: preferred paths come first, and within each
 * group the higher score() wins. The sort is stable, so files that tie keep their list order.
 */
#include "workspace/files/FilePayload.h"

#include "workspace/files/ProjectPath.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace qel::FilePayload {

namespace {

constexpr qsizetype kLargeTextCharacters = 80000;

constexpr std::array kSourceEndings{".dart"_L1, ".tsx"_L1, ".ts"_L1, ".jsx"_L1, ".js"_L1, ".swift"_L1};
constexpr std::array kSourceFolders{"lib/"_L1, "app/"_L1, "src/"_L1};
constexpr std::array kConfigEndings{".yaml"_L1, ".json"_L1};
constexpr std::array kSunkenParts{"node_modules"_L1, ".git"_L1, "build/"_L1};

template <std::size_t N>
bool endsWithAny(const QString &text, const std::array<QLatin1StringView, N> &endings)
{
    return std::any_of(endings.begin(), endings.end(),
                       [&text](QLatin1StringView ending) { return text.endsWith(ending); });
}

template <std::size_t N>
bool containsAny(const QString &text, const std::array<QLatin1StringView, N> &parts)
{
    return std::any_of(parts.begin(), parts.end(), [&text](QLatin1StringView part) { return text.contains(part); });
}

} // namespace

int score(const WorkspaceFileItem &file)
{
    const QString lower = file.path().toLower();
    int total = 0;
    // Each group counts once, however many of its entries match: "lib/main.dart" gets 50 + 20 =
    // 70, "src/app.json" 20 + 10 = 30, and "node_modules/x/lib/a.js" 50 + 20 - 100 = -30. A low
    // score only moves a file back; it is still sent if the limit leaves room.
    if (endsWithAny(lower, kSourceEndings))
        total += 50;
    // Matched anywhere in the path, not just at its start, so "packages/ui/src/a.ts" earns this
    // too.
    if (containsAny(lower, kSourceFolders))
        total += 20;
    if (endsWithAny(lower, kConfigEndings))
        total += 10;
    if (containsAny(lower, kSunkenParts))
        total -= 100;
    if (file.hasMoreCharactersThan(kLargeTextCharacters))
        total -= 30;
    return total;
}

QJsonArray choose(const QList<WorkspaceFileItem> &listed, int max, const QStringList &preferPaths)
{
    // A file not held has no text to send: an empty one would read as an empty file. A path no
    // project file may have (into a repository's folder, say) is not the project's to show.
    QList<WorkspaceFileItem> files = listed;
    files.removeIf(
        [](const WorkspaceFileItem &file) { return !file.isHeld() || ProjectPath::sanitize(file.path()).isEmpty(); });

    // Lowered here and again at the lookup, so a preferred "SRC/A.ts" also matches "src/a.ts".
    QSet<QString> preferred;
    for (const QString &path : preferPaths)
        preferred.insert(path.toLower());

    // A path held twice is scored by its first file.
    QHash<QString, int> scores;
    for (const WorkspaceFileItem &file : files) {
        if (!scores.contains(file.path()))
            scores.insert(file.path(), score(file));
    }

    struct Ranked {
        // Points into files, which must not change until the payload is built.
        const WorkspaceFileItem *file;
        bool preferred;
        int score;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(files.size());
    for (const WorkspaceFileItem &file : files)
        ranked.push_back({&file, preferred.contains(file.path().toLower()), scores.value(file.path())});
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        if (a.preferred != b.preferred)
            return a.preferred;
        return a.score > b.score;
    });

    QJsonArray payload;
    // A negative max counts as 0 and gives an empty array; a max of 5 with 3 files gives 3.
    const auto count = std::min<qsizetype>(std::max(max, 0), qsizetype(ranked.size()));
    for (qsizetype i = 0; i < count; ++i) {
        const WorkspaceFileItem &file = *ranked.at(std::size_t(i)).file;
        payload.append(QJsonObject{{u"path"_s, file.path()}, {u"content"_s, file.content()}});
    }
    return payload;
}

} // namespace qel::FilePayload
