#include "workspace/files/ProjectPath.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace qel::ProjectPath {

namespace {

constexpr std::array kProtectedPrefixes{"mobile/"_L1,  "web/"_L1,     "api/"_L1,    "ios/"_L1,
                                        "android/"_L1, "desktop/"_L1, "flutter/"_L1};

constexpr std::array kSourceExtensions{
    ".dart"_L1,       ".ts"_L1,    ".tsx"_L1,       ".js"_L1,   ".jsx"_L1,       ".json"_L1,  ".yaml"_L1,
    ".yml"_L1,        ".md"_L1,    ".swift"_L1,     ".kt"_L1,   ".java"_L1,      ".xml"_L1,   ".gradle"_L1,
    ".properties"_L1, ".html"_L1,  ".css"_L1,       ".scss"_L1, ".vue"_L1,       ".py"_L1,    ".rs"_L1,
    ".go"_L1,         ".php"_L1,   ".rb"_L1,        ".toml"_L1, ".lock"_L1,      ".plist"_L1, ".pbxproj"_L1,
    ".storyboard"_L1, ".xib"_L1,   ".gitignore"_L1, ".env"_L1,  ".env.local"_L1, ".mjs"_L1,   ".cjs"_L1,
    ".sql"_L1,        ".prisma"_L1};

constexpr std::array kSourceFileNames{"dockerfile"_L1, "makefile"_L1, "podfile"_L1, "gemfile"_L1, "procfile"_L1};

template <std::size_t N>
bool startsWithAny(const QString &text, const std::array<QLatin1StringView, N> &prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&text](QLatin1StringView prefix) { return text.startsWith(prefix); });
}

template <std::size_t N>
bool equalsAny(const QString &text, const std::array<QLatin1StringView, N> &names)
{
    return std::find(names.begin(), names.end(), text) != names.end();
}

QStringView lastComponent(QStringView path)
{
    return path.sliced(path.lastIndexOf(u'/') + 1);
}

bool isAsciiAlphanumeric(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// A dot and one to eight ASCII letters or digits end the name. Hand-written rather than a
// regular expression so that these functions hold no shared state between threads.
bool hasExtension(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype length = name.size() - dot - 1;
    return dot >= 0 && length >= 1 && length <= 8
           && std::all_of(name.begin() + dot + 1, name.end(), isAsciiAlphanumeric);
}

// Every test of a directory marker except the one for a folder holding other paths, which the
// callers answer from what they hold. Whether the content is blank is asked only where it counts.
// A name alone makes no marker: a file named "test" or "lib" with a text is a file.
template <typename BlankTest>
bool isMarkerByItself(const QString &path, const QString &clean, const BlankTest &isBlank)
{
    if (clean.isEmpty() || path.endsWith(u'/'))
        return true;
    return !hasExtension(lastComponent(clean)) && isBlank();
}

bool isMarkerByItself(const QString &path, const QString &clean, const QString &content)
{
    return isMarkerByItself(path, clean, [&content] { return QStringView(content).trimmed().isEmpty(); });
}

} // namespace

QString sanitize(const QString &path)
{
    // Bounded before any other work: a path of thousands of segments must not cost more.
    // A UTF-16 unit takes at most three UTF-8 bytes, so only a long path needs counting.
    if (path.size() > maxPathBytes || (path.size() * 3 > maxPathBytes && path.toUtf8().size() > maxPathBytes))
        return {};
    if (path.contains(u'\\') || path.contains(QChar(u'\0')))
        return {};
    QString text = path.trimmed();
    if (text.startsWith(u'/'))
        return {};
    while (text.startsWith("./"_L1))
        text.remove(0, 2);
    while (text.endsWith(u'/'))
        text.chop(1);
    if (text.isEmpty())
        return {};
    qsizetype segments = 0;
    for (qsizetype start = 0; start <= text.size(); ++segments) {
        qsizetype end = text.indexOf(u'/', start);
        if (end < 0)
            end = text.size();
        const QStringView segment = QStringView(text).sliced(start, end - start);
        // ".." only as a whole segment: "[...slug]" and "a..b.ts" are ordinary names. A
        // repository's folder at any depth: a hook written there runs at its next checkout.
        if (segment.isEmpty() || segment == u"." || segment == u".." || segments >= maxSegments
            || (start == 0 && isReservedFirstSegment(segment)) || isRepositoryFolder(segment))
            return {};
        start = end + 1;
    }
    return text;
}

bool isRepositoryFolder(QStringView segment)
{
    return segment.compare(".git"_L1, Qt::CaseInsensitive) == 0;
}

bool isReservedFirstSegment(QStringView segment)
{
    return segment.compare(".git"_L1, Qt::CaseInsensitive) == 0 || segment.compare(".qel"_L1, Qt::CaseInsensitive) == 0
           || segment.startsWith(u'~');
}

bool isSafeProjectId(const QString &projectId)
{
    if (projectId.isEmpty() || projectId.size() > 128 || !isAsciiAlphanumeric(projectId.front()))
        return false;
    return std::all_of(projectId.begin(), projectId.end(),
                       [](QChar c) { return isAsciiAlphanumeric(c) || c == u'.' || c == u'_' || c == u'-'; });
}

bool isProtectedFrameworkPath(const QString &path)
{
    const QString lower = path.toLower();
    return startsWithAny(lower, kProtectedPrefixes) || lower == "pubspec.yaml"_L1 || lower.startsWith("lib/"_L1);
}

bool isSourceLike(const QString &path)
{
    const QString lower = path.toLower();
    if (std::any_of(kSourceExtensions.begin(), kSourceExtensions.end(),
                    [&lower](QLatin1StringView extension) { return lower.endsWith(extension); }))
        return true;
    const QString name = lastComponent(lower).toString();
    return equalsAny(name, kSourceFileNames) || name.startsWith("dockerfile"_L1);
}

void addParentFolders(const QString &clean, QSet<QString> &folders)
{
    // Deepest first, stopping at one already known, whose own folders are known with it.
    for (qsizetype slash = clean.lastIndexOf(u'/'); slash > 0; slash = clean.lastIndexOf(u'/', slash - 1)) {
        const qsizetype before = folders.size();
        folders.insert(clean.left(slash));
        if (folders.size() == before)
            return;
    }
}

bool standsForFolder(const QString &path, const QString &content)
{
    return isMarkerByItself(path, sanitize(path), content);
}

bool isDirectoryMarker(const QString &path, const QString &content, const QSet<QString> &allPaths)
{
    const QString clean = sanitize(path);
    if (isMarkerByItself(path, clean, content))
        return true;
    const QString folderPrefix = clean + u'/';
    return std::any_of(allPaths.begin(), allPaths.end(),
                       [&folderPrefix](const QString &other) { return other.startsWith(folderPrefix); });
}

QSet<QString> parentFolders(const QList<WorkspaceFileItem> &files)
{
    QSet<QString> folders;
    for (const WorkspaceFileItem &file : files)
        addParentFolders(sanitize(file.path()), folders);
    return folders;
}

bool isFolderEntry(const QString &cleanPath, const QSet<QString> &folders)
{
    return folders.contains(cleanPath);
}

QList<WorkspaceFileItem> stripFolderEntries(const QList<WorkspaceFileItem> &files)
{
    const QSet<QString> folders = parentFolders(files);
    QList<WorkspaceFileItem> kept;
    kept.reserve(files.size());
    for (const WorkspaceFileItem &file : files) {
        const QString clean = sanitize(file.path());
        if (!clean.isEmpty() && !isFolderEntry(clean, folders))
            kept.append(file);
    }
    return kept;
}

QList<WorkspaceFileItem> stripDirectoryMarkers(const QList<WorkspaceFileItem> &files)
{
    // One set of folders rather than a scan of every path per entry: a project holds thousands.
    QStringList cleanPaths;
    cleanPaths.reserve(files.size());
    QSet<QString> folders;
    for (const WorkspaceFileItem &file : files) {
        cleanPaths.append(sanitize(file.path()));
        addParentFolders(cleanPaths.constLast(), folders);
    }
    QList<WorkspaceFileItem> kept;
    kept.reserve(files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString &clean = cleanPaths.at(i);
        const WorkspaceFileItem &file = files.at(i);
        if (!isMarkerByItself(clean, clean, [&file] { return file.isBlank(); }) && !folders.contains(clean))
            kept.append(file);
    }
    return kept;
}

} // namespace qel::ProjectPath
