// The disk world's steps at the edges of the app's own records in ".qel": a list write whose record
// the disk refuses while it has room for the rest (and the reverse), backup folders aged past
// thinning between a revert and its revert back, and links planted among the copies a revert back
// brings and at the record of unfinished writes. Whatever the disk took, nothing older than what the
// service was given comes back after a reopen, nothing a record names is thinned away, and nothing
// is read or written through a link.
#include "DiskWorld.h"

#include "workspace/files/UnfinishedWrites.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace qel::test {

namespace {

// What a link planted among the copies leads to: it must never reach the project or the service.
const QByteArray kLedTo = "-----BEGIN PRIVATE KEY----- led to through a link\n";

const QString kBackupStamp = u"yyyyMMdd-HHmmss"_s;

} // namespace

std::optional<std::string> DiskWorld::writeListRecordApart(quint32 pick, bool refusingTheRecord)
{
    const std::optional<ListWrite> list = chooseListWrite(pick, pick / 2);
    if (!list)
        return std::nullopt;
    const int revertsBefore = count(kRevert);
    {
        const QString below = root + u'/';
        const QString record = below + UnfinishedWrites::relativePath;
        const ScopedWriteFault fault([below, record, refusingTheRecord](const QString &path) {
            if (!path.startsWith(below))
                return 0;
            return (path == record) == refusingTheRecord ? ENOSPC : 0;
        });
        writeList(*list);
        settle();
    }
    const bool reverted = count(kRevert) > revertsBefore;
    if (refusingTheRecord && reverted)
        return "a revert went ahead whose record the disk refused";
    if (refusingTheRecord && list->revertTo && !history().status().startsWith(u"Not reverted — "_s))
        return "a revert whose record the disk refused does not say so: " + history().status().toStdString();
    // What the service was given: none of it may give way to an older text on disk.
    QHash<QString, QByteArray> given;
    for (const standin::StoredFile &file : standIn().state().workspace(u"p1"_s).files)
        given.insert(file.path, file.content.toUtf8());

    // The files the list write began on and did not finish, as its record names them: all of them
    // while it says that a revert is under way.
    const QFileInfo recordThere(root + u'/' + UnfinishedWrites::relativePath);
    const UnfinishedWrites unfinished =
        recordThere.isFile() && !recordThere.isSymLink()
            ? UnfinishedWrites::fromJson(fileContent(root, QString(UnfinishedWrites::relativePath)))
            : UnfinishedWrites();

    // Closed with room again, as after a quit, and opened.
    reopen();
    for (const WorkspaceFileItem &file : store().files()) {
        const auto there = given.constFind(file.path());
        if ((!unfinished.revertUnderWay && !unfinished.digests.contains(file.path())) || there == given.cend()
            || !file.isHeld() || file.contentUtf8() == *there)
            continue;
        // An edit of memory's, or a tool's text the app had not seen yet, is newer.
        if (m_outsideTexts.contains(file.contentUtf8()))
            continue;
        if (m_keptOnDisk.contains(file.contentUtf8()) || textsInSnapshots().contains(file.contentUtf8()))
            return "after a reopen, memory took the older text the list write left on disk at "
                   + file.path().toStdString();
    }
    awaitTask(store().save());
    settle();
    if (store().isDirty())
        return std::nullopt;
    if (auto differ = copiesDiffer())
        return "after a save once the project opened again: " + *differ;
    return std::nullopt;
}

QSet<QString> DiskWorld::ageBackupsPastThinning()
{
    const QString backups = root + u"/.qel/backup"_s;
    const QStringList records{root + u"/.qel/snapshot-copies.json"_s, root + u"/.qel/notice.json"_s};
    const QStringList folders = QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &folder : folders) {
        const QDateTime made = QDateTime::fromString(folder.left(kBackupStamp.size()), kBackupStamp);
        if (!made.isValid())
            continue;
        const QString older = made.addDays(-31).toString(kBackupStamp) + folder.mid(kBackupStamp.size());
        if (QFileInfo::exists(backups + u'/' + older) || !QDir(backups).rename(folder, older))
            continue;
        for (const QString &record : records) {
            QFile file(record);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = file.readAll().replace(("backup/" + folder).toUtf8(), ("backup/" + older).toUtf8());
            file.close();
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(text);
        }
    }
    return {};
}

QSet<QString> DiskWorld::linkAmongTheCopies()
{
    // In the newest backup folder a record names: the copies' first folder (or the first copy)
    // goes aside, its texts staying below ".qel", and a link to the same tree outside, whose files
    // hold another text, takes its place.
    const QString backups = root + u"/.qel/backup"_s;
    const QStringList folders =
        QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name | QDir::Reversed);
    QFile record(root + u"/.qel/snapshot-copies.json"_s);
    const QByteArray recorded = record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray();
    for (const QString &folder : folders) {
        if (!recorded.contains(("backup/" + folder).toUtf8()))
            continue;
        const QString below = backups + u'/' + folder;
        const QStringList copies = filesBelow(below);
        if (copies.isEmpty())
            return {};
        const QString top = copies.constFirst().section(u'/', 0, 0);
        QSet<QString> away;
        for (const QString &path : copies) {
            if (path == top || path.startsWith(top + u'/'))
                away.insert(path);
        }
        const QString aside = root + u"/.qel/displaced/"_s + folder;
        if (!QDir().mkpath(aside) || !QDir().rename(below + u'/' + top, aside + u'/' + top))
            return {};
        // A tree of its own: an earlier planting may have left a file where this one needs a folder.
        QString tree = m_outside + u"/tree"_s;
        for (int n = 2; QFileInfo::exists(tree); ++n)
            tree = m_outside + u"/tree-%1"_s.arg(n);
        if (away.contains(top)) {
            putFile(tree, u"key.pem"_s, kLedTo);
            putLink(tree + u"/key.pem"_s, below, top);
        } else {
            for (const QString &path : std::as_const(away))
                putFile(tree, path.mid(top.size() + 1), kLedTo);
            putLink(tree, below, top);
        }
        m_untouchable = untouchable();
        return away;
    }
    return {};
}

std::optional<std::string> DiskWorld::revertAndBackThroughALink(quint32 pick)
{
    if (auto broken = revertAndBack(pick, pick % 2 == 1, &DiskWorld::linkAmongTheCopies))
        return broken;
    for (const QString &path : projectFiles()) {
        if (textAt(path) == kLedTo)
            return "what a link among the copies leads to came into the project at " + path.toStdString();
    }
    for (const standin::StoredFile &file : standIn().state().workspace(u"p1"_s).files) {
        if (file.content.toUtf8() == kLedTo)
            return "what a link among the copies leads to reached the service at " + file.path.toStdString();
    }
    return std::nullopt;
}

std::optional<std::string> DiskWorld::linkAtTheRecord(quint32 pick)
{
    const QString record = root + u'/' + UnfinishedWrites::relativePath;
    const QFileInfo there(record);
    if (there.exists() || there.isSymLink() || !QFileInfo(there.path()).isDir() || QFileInfo(there.path()).isSymLink())
        return std::nullopt;
    if (!QFile::link(m_outside + u"/x.ts"_s, record))
        return "no link could be planted at the record";
    enum class List { Pull, Revert, Count };
    const QList<ProjectSnapshotMeta> snapshots = history().snapshots();
    if (List(pick % quint32(List::Count)) == List::Revert && !snapshots.isEmpty() && !store().onlyOnDisk()) {
        revertThroughQuestion(snapshots.at(qsizetype(pick / 2 % snapshots.size())));
    } else {
        if (!store().onlyOnDisk())
            changeAtService(pick / 2);
        awaitTask(store().pullKeepingEditsAfter(store().editMark()));
    }
    settle();
    // The check after every step finds the file outside as it was; the link itself was replaced,
    // or stands where no record was written.
    if (QFileInfo(record).isSymLink() && QFileInfo(record).symLinkTarget() != m_outside + u"/x.ts"_s)
        return "the link at the record leads elsewhere now";
    return std::nullopt;
}

} // namespace qel::test
