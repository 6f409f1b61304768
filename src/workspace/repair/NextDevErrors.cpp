#include "workspace/repair/NextDevErrors.h"

#include "common/UnicodePattern.h"
#include "workspace/repair/BuildLocation.h"

#include <QDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel::NextDevErrors {

namespace {

const QString kTrace = u"Import trace for requested module:"_s;

// The start of a failed page's block: "⨯ ./app/page.tsx", "⨯ Error: boom", and the older
// "error - ./app/page.tsx" and "- error ./app/page.tsx".
std::optional<QString> headerText(const QString &line)
{
    for (const QString &marker : {u"⨯"_s, u"error - "_s, u"- error "_s}) {
        if (line.startsWith(marker))
            return line.mid(marker.size()).trimmed();
    }
    return std::nullopt;
}

bool isRequestLine(const QString &line)
{
    static const QRegularExpression request = unicodePattern(u"^(GET|HEAD|POST) \\S+ \\d{3}\\b"_s);
    return request.match(line).hasMatch();
}

// The code frame the compiler draws under its message, in its ASCII and its box-drawing forms.
bool isFrameLine(const QString &line)
{
    static const QRegularExpression numbered = unicodePattern(u"^\\d+\\s*[|│]"_s);
    for (const QString &start : {u",-["_s, u"╭─["_s, u"`-"_s, u"╰─"_s, u":"_s, u"·"_s, u"|"_s, u"│"_s, u">"_s}) {
        if (line.startsWith(start))
            return true;
    }
    return numbered.match(line).hasMatch();
}

// The line a code frame shows under its pointer ("4 | const broken = ;" above ":   ^"): the frame's
// head names where the shown lines begin, not where the error is.
std::optional<qint64> pointedLine(const QStringList &block, qsizetype from)
{
    static const QRegularExpression numbered = unicodePattern(u"^>?\\s*(\\d+)\\s*[|│]"_s);
    std::optional<qint64> last;
    for (qsizetype i = from; i < block.size(); ++i) {
        const QString &line = block.at(i);
        if (const QRegularExpressionMatch match = numbered.match(line); match.hasMatch()) {
            bool fits = false;
            const qint64 number = match.capturedView(1).toLongLong(&fits);
            last = fits ? std::optional(number) : std::nullopt;
            continue;
        }
        const bool pointer = (line.startsWith(u':') || line.startsWith(u'·') || line.startsWith(u'|'))
                             && (line.contains(u'^') || line.contains(u'─'));
        if (pointer)
            return last;
        if (!isFrameLine(line))
            return std::nullopt;
    }
    return std::nullopt;
}

// The file and line of a code frame's head, as printed: ",-[/abs/app/page.tsx:1:16]". Kept even when
// the path is not the working copy's own spelling of it (a folder reached through a link), whose
// line may still be matched to the file the header names.
std::optional<BuildLocation::Location> frameHead(const QString &line)
{
    for (const QString &start : {u",-["_s, u"╭─["_s}) {
        if (!line.startsWith(start) || !line.endsWith(u']'))
            continue;
        const QStringView printed = QStringView(line).sliced(start.size(), line.size() - start.size() - 1);
        const qsizetype columnAt = printed.lastIndexOf(u':');
        const qsizetype lineAt = columnAt > 0 ? printed.lastIndexOf(u':', columnAt - 1) : -1;
        if (lineAt <= 0)
            return std::nullopt;
        bool fits = false;
        const qint64 number = printed.sliced(lineAt + 1, columnAt - lineAt - 1).toLongLong(&fits);
        return BuildLocation::Location{printed.first(lineAt).toString(),
                                       fits && number > 0 ? std::optional(number) : std::nullopt};
    }
    return std::nullopt;
}

// A path the server printed (relative to its folder, or absolute) as a path of the working copy;
// empty for a path outside it, in its packages or in the server's output.
QString projectPath(const QString &printed, const Folders &folders)
{
    const std::optional<QString> relative =
        BuildLocation::projectRelative(QDir(folders.server).filePath(printed), folders.project);
    if (!relative || BuildLocation::isGenerated(*relative, folders.project))
        return {};
    return *relative;
}

// The compiler's own words in a block: its "x"/"×" line, npm's "Module not found", a non-empty
// "Error:" line, else the first line that is no part of the code frame.
QString compileMessage(const QStringList &block)
{
    for (const QString &line : block) {
        if (line.startsWith(u"x "_s) || line.startsWith(u"× "_s))
            return line.mid(2).trimmed();
        if (line.startsWith(u"Module not found"_s))
            return line;
        if (line.startsWith(u"Error:"_s) && line.size() > 6)
            return line.mid(6).trimmed();
    }
    for (const QString &line : block) {
        if (!isFrameLine(line) && line != u"Error:"_s && line != u"Caused by:"_s && line != kTrace
            && !BuildLocation::bare(line))
            return line;
    }
    return u"The page does not compile"_s;
}

struct Candidate {
    BuildLocation::Location printed;
    QString path; // in the working copy; empty when none
};

// The first candidate in the working copy gives the file; the line comes from the first that names
// that file, also where the working copy's folder is printed another way (through a link, say).
void locate(PageError &error, const QList<BuildLocation::Location> &found, const Folders &folders)
{
    QList<Candidate> candidates;
    for (const BuildLocation::Location &location : found)
        candidates.append({location, projectPath(location.path, folders)});
    for (const Candidate &candidate : std::as_const(candidates)) {
        if (candidate.path.isEmpty())
            continue;
        error.path = candidate.path;
        break;
    }
    if (error.path.isEmpty())
        return;
    for (const Candidate &candidate : std::as_const(candidates)) {
        const bool same = candidate.path == error.path || candidate.printed.path.endsWith(u'/' + error.path);
        if (same && candidate.printed.line) {
            error.line = candidate.printed.line;
            return;
        }
    }
}

// Next.js 14 names the place of an error thrown while the page rendered on a header of its own,
// just above the error's: "⨯ app/page.tsx (2:9) @ Home" over "⨯ Error: boom". Its line is the
// source's, where the stack below the error counts in the compiled module.
std::optional<BuildLocation::Location> renderPlace(const QString &header)
{
    static const QRegularExpression place = unicodePattern(u"^(\\S.*) \\((\\d+):\\d+\\) @ \\S+$"_s);
    const QRegularExpressionMatch match = place.match(header);
    if (!match.hasMatch())
        return std::nullopt;
    bool fits = false;
    const qint64 line = match.capturedView(2).toLongLong(&fits);
    return BuildLocation::Location{match.captured(1), fits && line > 0 ? std::optional(line) : std::nullopt};
}

// place: where a render error's own header put it, when one did.
PageError readBlock(const QString &header, const QStringList &block, const Folders &folders,
                    const std::optional<BuildLocation::Location> &place)
{
    PageError error;
    QList<BuildLocation::Location> found;
    // The server's paths are read in its folder; the working copy's are made of them below.
    std::optional<BuildLocation::Location> named = BuildLocation::bare(header, folders.server);
    if (!named)
        named = BuildLocation::in(header, folders.server);
    // A header that is a path, even one outside the working copy, tells of a compile error.
    error.compiles = place || (!named && !header.startsWith(u'.') && !header.startsWith(u'/'));
    for (qsizetype i = 0; i < block.size(); ++i) {
        if (std::optional<BuildLocation::Location> head = frameHead(block.at(i))) {
            if (const std::optional<qint64> pointed = pointedLine(block, i + 1))
                head->line = pointed;
            found.append(*head);
        } else if (block.at(i) == kTrace && i + 1 < block.size()) {
            if (const std::optional<BuildLocation::Location> traced =
                    BuildLocation::bare(block.at(i + 1), folders.server))
                found.append(*traced);
        } else if (error.compiles) {
            if (const std::optional<BuildLocation::Location> frame = BuildLocation::in(block.at(i), folders.server))
                found.append(*frame);
        }
    }
    if (named)
        found.prepend(*named);
    if (place)
        found.prepend(*place);
    QString message = error.compiles ? header : compileMessage(block);
    if (error.compiles && message.startsWith(u"Error:"_s))
        message = message.mid(6).trimmed();
    error.message = message;
    locate(error, found, folders);
    return error;
}

} // namespace

QString PageError::issueLine() const
{
    const QString lowered = message.toLower();
    const QString words =
        lowered.contains(u"error"_s) || lowered.contains(u"module not found"_s) ? message : u"Error: "_s + message;
    if (path.isEmpty())
        return words;
    return path + (line ? u':' + QString::number(*line) : QString()) + u": "_s + words;
}

std::optional<PageError> find(const QStringList &printed, const Folders &folders)
{
    // The server colours its output even into a pipe; webpack names a module
    // "webpack-internal:///(rsc)/./app/page.tsx", a path in the server's folder.
    static const QRegularExpression colours(u"\x1b\\[[0-9;]*[A-Za-z]"_s);
    static const QRegularExpression webpackModule(u"webpack-internal:///(?:\\([^)/]*\\)/)?"_s);
    QStringList lines;
    lines.reserve(printed.size());
    for (const QString &line : printed)
        lines.append(QString(line).remove(colours).remove(webpackModule).trimmed());
    std::optional<BuildLocation::Location> place;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<QString> header = headerText(lines.at(i));
        if (!header)
            continue;
        if (const std::optional<BuildLocation::Location> named = renderPlace(*header)) {
            place = named;
            continue;
        }
        QStringList block;
        for (qsizetype j = i + 1; j < lines.size(); ++j) {
            const QString &line = lines.at(j);
            if (headerText(line) || isRequestLine(line))
                break;
            if (!line.isEmpty())
                block.append(line);
        }
        return readBlock(*header, block, folders, place);
    }
    // The place was printed, its error not (yet): the page failed while it rendered there.
    if (place) {
        PageError error = readBlock(u"Error: The page failed while it rendered"_s, {}, folders, place);
        error.placeOnly = true;
        return error;
    }
    return std::nullopt;
}

std::optional<Request> request(const QString &line)
{
    static const QRegularExpression asked = unicodePattern(u"^(?:GET|HEAD) (\\S+) (\\d{3})\\b"_s);
    const QRegularExpressionMatch match = asked.match(line.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QString target = match.captured(1);
    const auto end = std::find_if(target.cbegin(), target.cend(), [](QChar c) { return c == u'?' || c == u'#'; });
    return Request{.target = target, .path = target.left(end - target.cbegin()), .status = match.captured(2).toInt()};
}

std::optional<int> requestStatus(const QString &line, const QString &path)
{
    const std::optional<Request> asked = request(line);
    if (!asked || asked->path != path)
        return std::nullopt;
    return asked->status;
}

bool isPage(const QString &path)
{
    if (!path.startsWith(u'/') || path.startsWith(u"/_next/") || path.startsWith(u"/__next") || path == u"/api"_s
        || path.startsWith(u"/api/"))
        return false;
    return !path.mid(path.lastIndexOf(u'/') + 1).contains(u'.');
}

} // namespace qel::NextDevErrors
