#pragma once

#include "common/Expected.h"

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
    // By path, a digest of the list's text the service held there when the latest write of it
    // began: found on disk (the window's close wrote it, say), it is left over too, as whatever
    // the service holds now is newer.
    QHash<QString, QByteArray> serviceDigests;
    // A revert changed, or is about to change, the service's copy, and no record names the files
    // it replaces yet: the service's list is the project's until a write puts it on disk (see
    // noteRevert).
    bool revertUnderWay = false;

    bool isEmpty() const { return digests.isEmpty() && !revertUnderWay; }
    static QByteArray digestOf(const QByteArray &text);

    QByteArray toJson() const;
    // A malformed element is skipped; a text that is no record reads as an empty one.
    static UnfinishedWrites fromJson(const QByteArray &json);

    // The record of the working copy; empty when it is missing or does not decode.
    static UnfinishedWrites read(const WorkingCopy &copy);
    // Adds the files of the list whose text differs from what this program last knew on disk,
    // and writes the record whole, atomically (QelRecordFile); a revert's own list, which names
    // every file the revert replaces, takes the place of what noteRevert said. Of the files the
    // record names, those at fromService hold the service's text. Why not, when the record could
    // not be written: then the write must not begin.
    static Expected<Done, QString> noteAbout(const WorkingCopy &copy, const QList<WorkspaceFileItem> &files,
                                             bool revert = false, const QSet<QString> &fromService = {});
    // Before a revert changes the service's copy: the record says so and names every file of the
    // list it replaces (current), as big as the revert's own record, so that a disk with room
    // for less refuses it now; the next opening takes the service's list whole, should no write
    // put it on disk before. The paths it named, or why not, when it could not be written: then
    // the revert must not go ahead.
    static Expected<QSet<QString>, QString> noteRevert(const WorkingCopy &copy,
                                                       const QList<WorkspaceFileItem> &current);
    // The revert noted did not change the service's copy: the record no longer says so, nor names
    // the paths noteRevert named.
    static void dropRevert(const WorkingCopy &copy, const QSet<QString> &named);
    // Every file holds memory's text: the record goes.
    static void clear(const WorkingCopy &copy);

    friend bool operator==(const UnfinishedWrites &, const UnfinishedWrites &) = default;
};

} // namespace qel
