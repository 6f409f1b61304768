#include "workspace/repair/BuildLocation.h"

#include "workspace/files/ProjectPath.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace qel::BuildLocation {

namespace {

// The source files builds name, by their extension (letter case matters).
constexpr std::array<QStringView, 26> kExtensions{u"dart", u"ts",  u"tsx",   u"mts",      u"cts",    u"js",  u"jsx",
                                                  u"mjs",  u"cjs", u"swift", u"kt",       u"java",   u"xml", u"gradle",
                                                  u"yaml", u"yml", u"json",  u"py",       u"rs",     u"go",  u"php",
                                                  u"vue",  u"css", u"scss",  u"xcconfig", u"pbxproj"};

// Next.js prints one blank line between the location and its message; a few more are tolerated.
constexpr qsizetype kBlankLinesAbove = 3;

bool isAsciiLetter(char32_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(char32_t c)
{
    return c >= u'0' && c <= u'9';
}

// Letters, marks and digits of any script, and the punctuation that file names hold.
bool isNameCharacter(char32_t c)
{
    if (c < 0x80)
        return isAsciiLetter(c) || isAsciiDigit(c) || QStringView(u"_-.@+~$%").contains(QChar(c));
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

bool isAsciiDigits(QStringView digits)
{
    return !digits.isEmpty()
           && std::all_of(digits.begin(), digits.end(), [](QChar c) { return isAsciiDigit(c.unicode()); });
}

bool isSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

// The code point that ends just before `end`, and the code units it takes.
std::pair<char32_t, qsizetype> codePointBefore(QStringView text, qsizetype end)
{
    const QChar last = text[end - 1];
    if (last.isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate())
        return {QChar::surrogateToUcs4(text[end - 2], last), 2};
    return {last.unicode(), 1};
}

// Where the known extension after the dot at `dot` ends, or -1: the letters and digits after the
// dot, all of them, are one of the extensions, and a name ("page", "[id]", "(shop)") stands
// before the dot.
qsizetype extensionEnd(QStringView text, qsizetype dot)
{
    qsizetype end = dot + 1;
    while (end < text.size() && (isAsciiLetter(text[end].unicode()) || isAsciiDigit(text[end].unicode())))
        ++end;
    const QStringView extension = text.sliced(dot + 1, end - dot - 1);
    if (dot == 0 || extension.isEmpty()
        || std::find(kExtensions.begin(), kExtensions.end(), extension) == kExtensions.end())
        return -1;
    const char32_t last = codePointBefore(text, dot).first;
    return isNameCharacter(last) || last == u']' || last == u')' ? end : -1;
}

bool endsWithExtension(QStringView word)
{
    const qsizetype dot = word.lastIndexOf(u'.');
    return dot > 0 && extensionEnd(word, dot) == word.size();
}

// A line number as printed: decimal digits of at least 1 that fit an integer.
std::optional<qint64> lineNumber(QStringView digits)
{
    if (!isAsciiDigits(digits))
        return std::nullopt;
    bool fits = false;
    const qint64 number = digits.toLongLong(&fits);
    return fits && number >= 1 ? std::optional(number) : std::nullopt;
}

struct Position {
    bool found = false;
    std::optional<qint64> line;
};

// What follows a file name in a reference: ":12" (digits of any script, so that a number in other
// digits is a reference without a line), or TypeScript's "(12,5): error".
Position positionAt(QStringView text, qsizetype at)
{
    if (at + 1 >= text.size())
        return {};
    if (text[at] == u':' && text[at + 1].isDigit()) {
        qsizetype end = at + 1;
        while (end < text.size() && text[end].isDigit())
            ++end;
        return {true, lineNumber(text.sliced(at + 1, end - at - 1))};
    }
    if (text[at] != u'(')
        return {};
    // Read forward only as far as the digits go: a long line is not searched again per reference.
    const auto digitsFrom = [text](qsizetype from) {
        qsizetype end = from;
        while (end < text.size() && isAsciiDigit(text[end].unicode()))
            ++end;
        return end;
    };
    const qsizetype comma = digitsFrom(at + 1);
    if (comma == at + 1 || comma >= text.size() || text[comma] != u',')
        return {};
    const qsizetype close = digitsFrom(comma + 1);
    if (close == comma + 1 || close >= text.size() || text[close] != u')'
        || !text.sliced(close + 1).startsWith(u": error"))
        return {};
    return {true, lineNumber(text.sliced(at + 1, comma - at - 1))};
}

// "C:" before a Windows path, or "file:" (any scheme) before "//": where that prefix begins.
qsizetype prefixStart(QStringView text, qsizetype start)
{
    if (start < 2 || text[start - 1] != u':')
        return start;
    const bool drive = isAsciiLetter(text[start - 2].unicode())
                       && (start == 2 || !isNameCharacter(codePointBefore(text, start - 2).first))
                       && isSeparator(text[start]) && !text.sliced(start).startsWith(u"//");
    if (drive)
        return start - 2;
    if (!text.sliced(start).startsWith(u"//"))
        return start;
    qsizetype scheme = start - 1;
    while (scheme > 0
           && (isAsciiLetter(text[scheme - 1].unicode()) || isAsciiDigit(text[scheme - 1].unicode())
               || QStringView(u"+-.").contains(text[scheme - 1])))
        --scheme;
    return scheme < start - 1 && isAsciiLetter(text[scheme].unicode()) ? scheme : start;
}

// Where the path whose name ends at `nameEnd` begins, or -1 when it is longer than any path may be.
// It runs back over name characters, separators and brackets closed within their folder name
// ("[...slug]", "(shop)"), and over blanks to the first of the words before the name that holds
// a separator, unless a word between ends with an extension of its own: so "src/my app/page.tsx"
// keeps its blank, while "error - lib/main.dart" and "Error in lib/a.dart" begin at "lib".
qsizetype pathStart(QStringView text, qsizetype nameEnd)
{
    const qsizetype limit = std::max<qsizetype>(0, nameEnd - ProjectPath::maxPathBytes);
    qsizetype start = -1; // of the word holding the name, then of an earlier word
    qsizetype at = nameEnd;
    qsizetype wordEnd = nameEnd;
    bool separator = false;
    int squares = 0;
    int parens = 0;
    // The word [at, wordEnd) is read; false once no earlier word can belong to the path.
    const auto takeWord = [&](bool whole) {
        if (start < 0) {
            start = whole ? at : -1;
            return whole;
        }
        if (at == wordEnd)
            return true;
        if (!whole || endsWithExtension(text.sliced(at, wordEnd - at)))
            return false;
        if (separator)
            start = at;
        return true;
    };
    while (at > 0 && at > limit) {
        const auto [c, width] = codePointBefore(text, at);
        if (c == u' ') {
            if (!takeWord(true))
                return start;
            wordEnd = --at;
            separator = false;
            continue;
        }
        bool part = isNameCharacter(c);
        if (c == u'/' || c == u'\\') {
            part = separator = true;
            squares = parens = 0;
        } else if (c == u']' || c == u')') {
            part = true;
            ++(c == u']' ? squares : parens);
        } else if (c == u'[' || c == u'(') {
            int &open = c == u'[' ? squares : parens;
            part = open > 0;
            open -= part ? 1 : 0;
        }
        if (!part)
            break;
        at -= width;
    }
    takeWord(at == 0 || at > limit);
    return start < 0 || start != at ? start : prefixStart(text, start);
}

std::optional<Location> located(QStringView text, qsizetype start, qsizetype end, std::optional<qint64> line,
                                const QString &projectRoot)
{
    const std::optional<QString> path = projectRelative(text.sliced(start, end - start).toString(), projectRoot);
    return path ? std::optional(Location{*path, line}) : std::nullopt;
}

} // namespace

std::optional<Location> in(const QString &line, const QString &projectRoot)
{
    const QStringView text(line);
    for (qsizetype dot = text.indexOf(u'.'); dot >= 0; dot = text.indexOf(u'.', dot + 1)) {
        const qsizetype end = extensionEnd(text, dot);
        if (end < 0)
            continue;
        const Position position = positionAt(text, end);
        if (!position.found)
            continue;
        const qsizetype start = pathStart(text, dot);
        if (start < 0)
            continue;
        if (std::optional<Location> location = located(text, start, end, position.line, projectRoot))
            return location;
    }
    return std::nullopt;
}

std::optional<Location> bare(const QString &line, const QString &projectRoot)
{
    const QStringView text = QStringView(line).trimmed();
    qsizetype end = text.size();
    std::optional<qint64> number;
    // ":line" and ":line:column" may end it.
    for (int i = 0; i < 2; ++i) {
        qsizetype digits = end;
        while (digits > 0 && text[digits - 1].isDigit())
            --digits;
        if (digits == end || digits < 2 || text[digits - 1] != u':')
            break;
        number = lineNumber(text.sliced(digits, end - digits));
        end = digits - 1;
    }
    const qsizetype dot = text.first(end).lastIndexOf(u'.');
    if (dot <= 0 || extensionEnd(text, dot) != end || pathStart(text, dot) != 0)
        return std::nullopt;
    return located(text, 0, end, number, projectRoot);
}

std::optional<Location> above(const QString &message, const QStringList &logs, const QString &projectRoot)
{
    const QStringView wanted = QStringView(message).trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    for (qsizetype i = logs.size() - 1; i > 0; --i) {
        if (!QStringView(logs.at(i)).trimmed().startsWith(wanted))
            continue;
        for (qsizetype j = i - 1; j >= 0 && j >= i - 1 - kBlankLinesAbove; --j) {
            if (!QStringView(logs.at(j)).trimmed().isEmpty())
                return bare(logs.at(j), projectRoot);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Location> of(const QString &line, const QStringList &logs, const QString &projectRoot)
{
    if (std::optional<Location> location = in(line, projectRoot))
        return location;
    return above(line, logs, projectRoot);
}

bool isGenerated(const QString &path, const QString &projectRoot)
{
    static constexpr std::array kAnywhere{".next"_L1, "node_modules"_L1, ".dart_tool"_L1};
    static constexpr std::array kBesideManifest{"build"_L1, "out"_L1, "dist"_L1, "coverage"_L1};
    static constexpr std::array kManifests{"package.json"_L1, "pubspec.yaml"_L1, "build.gradle"_L1,
                                           "build.gradle.kts"_L1};
    const QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
    // The last segment is the file itself.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        const QString name = segments.at(i).toLower();
        const auto named = [&name](QLatin1StringView folder) { return name == folder; };
        if (std::any_of(kAnywhere.begin(), kAnywhere.end(), named))
            return true;
        if (!std::any_of(kBesideManifest.begin(), kBesideManifest.end(), named))
            continue;
        if (i == 0)
            return true;
        if (projectRoot.isEmpty())
            continue;
        const QString folder = projectRoot + u'/' + segments.first(i).join(u'/') + u'/';
        if (std::any_of(kManifests.begin(), kManifests.end(),
                        [&folder](QLatin1StringView manifest) { return QFileInfo::exists(folder + manifest); }))
            return true;
    }
    return false;
}

std::optional<QString> projectRelative(const QString &printed, const QString &projectRoot)
{
    QString path = printed.trimmed();
    path.replace(u'\\', u'/');
    if (const qsizetype scheme = path.indexOf("://"_L1); scheme > 0) {
        if (path.first(scheme).compare("file"_L1, Qt::CaseInsensitive) != 0)
            return std::nullopt;
        path = QUrl::fromPercentEncoding(path.sliced(scheme + 3).toUtf8());
        // "file:///C:/app/x.ts" names "C:/app/x.ts"; "file://host/x.ts" no file of this computer.
        if (!path.startsWith(u'/'))
            return std::nullopt;
        if (path.size() > 3 && isAsciiLetter(path[1].unicode()) && path[2] == u':' && path[3] == u'/')
            path.remove(0, 1);
    }
    const bool drive = path.size() >= 3 && isAsciiLetter(path[0].unicode()) && path[1] == u':' && path[2] == u'/';
    if (path.startsWith(u'/') || drive) {
        QString root = projectRoot;
        root.replace(u'\\', u'/');
        while (root.endsWith(u'/'))
            root.chop(1);
        if (root.isEmpty() || path.size() <= root.size() + 1 || !path.startsWith(root) || path[root.size()] != u'/')
            return std::nullopt;
        path.remove(0, root.size() + 1);
    }
    while (path.startsWith("./"_L1))
        path.remove(0, 2);
    // The one rule every outside path passes: ".." only inside a name, never as a segment.
    const QString clean = ProjectPath::sanitize(path);
    return clean.isEmpty() ? std::nullopt : std::optional(clean);
}

} // namespace qel::BuildLocation
