#pragma once

// The pieces the working copy's write operations share between their files. Not for use outside
// WorkingCopy.
#include "common/FileIO.h"
#include "workspace/files/WorkingCopy.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace qel {

// What stands at a path, looked at without following a link.
struct DiskEntry {
    enum class Kind { Missing, File, Folder, Link, Other };
    Kind kind = Kind::Missing;
    DiskStat stat; // of a file

    static DiskEntry at(const QString &absolutePath);
};

// What the existing folders of a path below the root are.
struct ChainCheck {
    qsizetype existing = 0;      // leading segments of the chain that exist
    bool throughLink = false;    // one of them is a symlink
    bool fileInPath = false;     // one of them is not a folder (nor a link)
    bool outside = false;        // through a link, they lead outside the root
    QString reservedRealSegment; // through a link, they lead into this reserved folder
};

// What writing a text at a place meets, and what the disk must still hold there for the text to
// replace it.
struct WorkingCopy::Plan {
    enum class Verdict {
        Skip,             // the disk holds the text, or a change of its own that memory takes in
        Write,            // the disk holds what was last read or written there: replaced
        SetAsideAndWrite, // the disk's text is one nothing else holds: kept aside, then replaced
        KeepAside,        // something else stands there: the text is kept aside, not written
        LeaveAsIs,        // the file cannot be read here: left as it is
    };
    Verdict verdict = Verdict::Skip;
    NotWritten::Why why = NotWritten::Why::Link;  // of KeepAside
    std::optional<DiskStat> expectedStat = {};    // nothing: no file there
    std::optional<QByteArray> expectedBytes = {}; // to tell a change that left the stat as it was
    bool removedOnDisk = false;                   // of Write: the file written was there, and was removed since
};

// A text written beside its place, waiting for the batch to be durable before it replaces it.
struct WorkingCopy::Pending {
    Place place;
    WorkspaceFileItem file;
    QString temporary = {};
    std::optional<DiskStat> expectedStat = {}; // nothing: no file there, unless keepingWhatStands
    std::optional<QByteArray> expectedBytes = {};
    // The disk's text there is one nothing else holds: whatever stands there when the written file
    // takes its place is kept aside, so the path never stands empty meanwhile.
    bool keepingWhatStands = false;
    DiskStat written = {};    // of the temporary, by its own descriptor
    qint64 writtenSeenNs = 0; // when that was known
    bool removedOnDisk = false;

    void wroteBeside(const FileIO::Beside &beside)
    {
        temporary = beside.path;
        written = DiskStat::of(beside.written);
        writtenSeenNs = fileClockNowNs();
    }
};

// One materialize: the folders it has checked or made, so each is looked at once.
struct WorkingCopy::Batch {
    QString resolvedRoot;
    QHash<QString, ChainCheck> checks; // by the clean path of a file's folder
    QSet<QString> folders;             // clean paths known to be real folders
    std::vector<Pending> written;

    // Something was made or moved: what was seen before may have changed.
    void forget()
    {
        checks.clear();
        folders.clear();
    }
};

namespace WorkingCopyParts {

std::filesystem::path fsPath(const QString &path);
bool existsWithoutFollowing(const QString &path);
WorkingCopyError refused(QString message);
// A file standing where a folder is needed (or the reverse) surfaces as one of these.
WorkingCopyError fileSystemError(const QString &message, const std::error_code &code);
// A file's bytes up to a bound: none past it (the file is only opened, to tell whether it can be
// read), nor when they cannot be read.
struct DiskBytes {
    std::optional<QByteArray> bytes;
    bool unreadable = false;
};
DiskBytes readBytesUpTo(const QString &absolutePath, const DiskStat &stat, qint64 maxBytes);

// The error of a write that set files aside or left them before it failed: they are named with it.
WorkingCopyError failedAfter(WorkingCopyError error, const SetAsideFiles &aside);
// The error of a write in the working copy at root, with why no text could be kept aside there
// and what to do, when ".qel" or its backups are no plain folders.
WorkingCopyError withWhyNoBackup(WorkingCopyError error, const QString &root);

// The first length segments below the root, looked at one by one without following links; only a
// chain through a link is resolved, to tell where it really leads. resolvedRoot is worked out on
// first need and kept for the caller's next chain.
ChainCheck checkChain(const QString &root, QString &resolvedRoot, const QStringList &segments, qsizetype length);

} // namespace WorkingCopyParts

} // namespace qel
