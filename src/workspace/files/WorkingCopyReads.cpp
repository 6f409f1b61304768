// The read side of WorkingCopy: project roots and the source files on disk.
#include "workspace/files/WorkingCopy.h"

#include "common/FileIO.h"
#include "common/Text.h"
#include "workspace/files/ProjectPath.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <array>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

constexpr std::array kFlutterRootCandidates{"pubspec.yaml"_L1, "mobile/pubspec.yaml"_L1, "app/pubspec.yaml"_L1,
                                            "flutter/pubspec.yaml"_L1};
constexpr std::array kNodeRootCandidates{"package.json"_L1, "web/package.json"_L1, "apps/web/package.json"_L1};

QString parentFolder(const QString &relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    return slash < 0 ? QString() : relativePath.left(slash);
}

// Folders are answered relative to the working copy, "" for the copy itself.
template <std::size_t N>
std::optional<QString> firstCandidateFolder(const QString &root, const std::array<QLatin1StringView, N> &candidates)
{
    for (QLatin1StringView candidate : candidates) {
        if (QFileInfo::exists(root + u'/' + candidate))
            return parentFolder(QString(candidate));
    }
    return std::nullopt;
}

// A pubspec.yaml in a dependency or below any "build" folder belongs to no project of ours;
// those folders are not searched, so they use up none of the entries either.
std::optional<QString> deepSearchPubspec(const QString &root)
{
    const PreservedTrees dependencies(std::nullopt, std::nullopt);
    std::optional<QString> found;
    int examined = 0;
    walkWorkingCopy(root, [&](const WalkEntry &entry) {
        if (++examined > WorkingCopy::flutterSearchEntries)
            return WalkStep::Stop;
        if (entry.info.isSymLink())
            return WalkStep::Continue;
        if (entry.info.isDir())
            return entry.info.fileName() == "build"_L1 || dependencies.contains(entry.relativePath)
                       ? WalkStep::SkipChildren
                       : WalkStep::Continue;
        if (entry.info.fileName() != "pubspec.yaml"_L1)
            return WalkStep::Continue;
        found = parentFolder(entry.relativePath);
        return WalkStep::Stop;
    });
    return found;
}

std::optional<QString> flutterRootFolder(const QString &root)
{
    if (auto folder = firstCandidateFolder(root, kFlutterRootCandidates))
        return folder;
    return deepSearchPubspec(root);
}

std::optional<QString> absoluteFolder(const QString &root, const std::optional<QString> &folder)
{
    if (!folder)
        return std::nullopt;
    return folder->isEmpty() ? root : root + u'/' + *folder;
}

bool isReportedSymLink(const WalkEntry &entry)
{
    // A link to a folder may hold sources; a link to a file counts when its name is a source's.
    return entry.info.isDir() || ProjectPath::isSourceLike(entry.relativePath);
}

} // namespace

std::optional<QString> WorkingCopy::flutterProjectRoot() const
{
    if (!isValid())
        return std::nullopt;
    return absoluteFolder(m_root, flutterRootFolder(m_root));
}

std::optional<QString> WorkingCopy::nodeProjectRoot() const
{
    if (!isValid())
        return std::nullopt;
    return absoluteFolder(m_root, firstCandidateFolder(m_root, kNodeRootCandidates));
}

bool WorkingCopy::hasSourceFilesOnDisk() const
{
    if (!isValid())
        return false;
    // The look-ups that stat a few names go before the walk that searches for a pubspec.yaml.
    return nodeProjectRoot() || QFileInfo::exists(m_root + "/lib"_L1) || QFileInfo::exists(m_root + "/app"_L1)
           || flutterProjectRoot();
}

PreservedTrees WorkingCopy::preservedTrees() const
{
    if (!isValid())
        return PreservedTrees(std::nullopt, std::nullopt);
    return PreservedTrees(flutterRootFolder(m_root), firstCandidateFolder(m_root, kNodeRootCandidates));
}

Expected<QString, PassedOverFile::Reason> WorkingCopy::readSourceText(const QString &absolutePath)
{
    using Reason = PassedOverFile::Reason;
    const QFileInfo info(absolutePath);
    // Only regular files: opening a pipe or a device would block or never end.
    if (!info.isFile())
        return Unexpected(Reason::Unreadable);
    if (info.size() > maxFileBytes)
        return Unexpected(Reason::TooLarge);
    const auto bytes = FileIO::readWhole(absolutePath, maxFileBytes);
    if (!bytes)
        return Unexpected(Reason::Unreadable);
    // A byte-order mark stays in the text, so writing it back keeps the file as it was.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return Unexpected(Reason::NotUtf8);
    if (Text::hasMoreGraphemesThan(text, maxTextCharacters))
        return Unexpected(Reason::TooLong);
    return text;
}

SourceRead WorkingCopy::readAllSourceFiles(int limit) const
{
    SourceRead read;
    if (!isValid())
        return read;
    const PreservedTrees preserved = preservedTrees();
    walkWorkingCopy(m_root, [&](const WalkEntry &entry) {
        const QString &path = entry.relativePath;
        if (preserved.contains(path))
            return WalkStep::SkipChildren;
        if (entry.info.isSymLink()) {
            if (isReportedSymLink(entry))
                read.passedOver.append({path, PassedOverFile::Reason::SymLink});
            return WalkStep::Continue;
        }
        if (!entry.info.isFile() || !ProjectPath::isSourceLike(path))
            return WalkStep::Continue;
        if (read.files.size() >= limit) {
            read.stoppedAtLimit = true;
            return WalkStep::Stop;
        }
        auto text = readSourceText(entry.info.filePath());
        if (text)
            read.files.append(WorkspaceFileItem(path, std::move(text).value()));
        else
            read.passedOver.append({path, text.error()});
        return WalkStep::Continue;
    });
    sortByPath(read.files);
    return read;
}

} // namespace qel
