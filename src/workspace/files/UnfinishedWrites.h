#pragma once

#include <QByteArray>
#include <QHash>
#include <QLatin1StringView>
#include <QList>
#include <QSet>
#include <QString>

namespace qel {

class WorkingCopy;
class WorkspaceFileItem;

// The files a write of a whole list (a pull, a revert) is about to replace, each with a digest of
// the text this program last knew there. Kept in ".qel/unfinished.json" from before the write
// begins until the disk holds memory's text of every one: a write the disk stops part-way leaves
// older texts in those files, which the next opening must not take for the project's.
struct UnfinishedWrites {
    static constexpr QLatin1StringView relativePath{".qel/unfinished.json"};

    // By project path; an empty digest when the text there was not known.
    QHash<QString, QByteArray> digests;
    // The paths whose text there the service had received: the others' is kept aside before the
    // list's text takes its place.
    QSet<QString> atService;

    bool isEmpty() const { return digests.isEmpty(); }
    static QByteArray digestOf(const QByteArray &text);

    QByteArray toJson() const;
    // A malformed element is skipped; a text that is no record reads as an empty one.
    static UnfinishedWrites fromJson(const QByteArray &json);

    // The record of the working copy; empty when it is missing or does not decode.
    static UnfinishedWrites read(const WorkingCopy &copy);
    // Adds the files of the list whose text differs from what this program last knew on disk,
    // and writes the record whole, atomically. Never through a ".qel" that is not a plain folder.
    static void noteAbout(const WorkingCopy &copy, const QList<WorkspaceFileItem> &files);
    // Every file holds memory's text: the record goes.
    static void clear(const WorkingCopy &copy);

    friend bool operator==(const UnfinishedWrites &, const UnfinishedWrites &) = default;
};

} // namespace qel
