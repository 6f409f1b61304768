#pragma once

// A project the app works on while the user's tools change its working copy: the real workspace
// (store, working copy, sync, history and the revert's confirmation) against the stand-in, driven
// by steps of either kind, with what must hold after each of them.
#include "GivenUpRequests.h"
#include "WorkspaceRoadsFixture.h"

#include "workspace/files/ProjectHistoryStore.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::test {

// One step: what it does, and the number that picks its file, path or text.
struct DiskStep {
    enum class Kind {
        // The user's tools, on disk.
        Append,
        SameSizeInOneTick, // another text of the same size, the times set back as a coarse clock leaves them
        Create,
        Delete,
        Rename,
        MakeUnreadable, // mode 000
        MakeReadable,
        Link,         // a file replaced by a link, or a new link leading outside
        FileToFolder, // a file replaced by a folder of the same name
        FolderToFile, // a folder replaced by a file of the same name
        RootFileNamedLikeAFolder,
        // The app's work.
        EditUnsaved,
        EditSaved,
        PreRunWrite,
        Save,
        Backup,
        Pull, // the service changes a file or not, then the pull a cloud repair makes
        Snapshot,
        Revert,
        FocusIn,
        Reload,
        Reopen, // one in five with the disk full as the window closes, and room again to open it
        // The guards' edges.
        RevertAndBack,         // a revert through the question, then one to the snapshot it kept first
        ExplorerDelete,        // the explorer's Delete of a file or a folder it shows
        WriteOnFullDisk,       // an edit, then a save, the pre-run write or an agent's file, on a full disk
        UploadTakenLate,       // a backup the service takes after answering the pull, revert or repair after it
        WriterAtRename,        // another program's save between a write's last look and its rename
        HealOverFile,          // a repair's rewrite of a file it keeps aside, the file changed at its last look or not
        ServiceForgets,        // the service loses the project; then what would bring the service's text
        SetAsideAppend,        // a tool's ">>" to a file as the app sets its text aside for the user's edit
        RevertReopenAndBack,   // a revert through the question, the window closed and opened, then the revert back
        ListWriteOnFullDisk,   // a revert or a pull whose write the disk stops after some of its files
        ReopenAfterListWrite,  // the same, then the project closed and opened again once there is room
        ReopenWhileUploadHeld, // a line typed, the window closed while the service holds its backup, reopened and
                               // pulled
        InPlaceAcrossReply,    // another program's read-write open across the swap of a chat reply's text of the file
        UploadHeldPastNewer,   // an autosave held by the service past a newer line's backup, then taken
        // The records' edges (DiskWorldRecords.cpp).
        RecordRefused,     // a revert or a pull whose record alone the disk refuses; reopened with room, saved
        FullButTheRecord,  // the same with every write refused but the record's
        RevertAgedAndBack, // a revert, the backup folders aged past thinning and reopened, then the revert back
        LinkAmongCopies,   // a revert, a link planted among the copies it kept, then the revert back
        LinkAtTheRecord,   // a link at ".qel/unfinished.json", then a revert or a pull
        // A revert, cloud repair, explorer delete, new file, import or rename whose request the app
        // gave up on, a newer line saved, then the service's late take of the request
        // (DiskWorldGivenUp.cpp).
        RequestTakenLate,
    };
    Kind kind = Kind::Save;
    quint32 pick = 0;
};

std::string describe(const std::vector<DiskStep> &steps);

// What a world starts with besides its steps.
struct DiskWorldShape {
    bool unreadableFiles = false; // files this process cannot read may be made
    bool bigProject = false;      // more files than a snapshot holds
};

class DiskWorld : public WorkspaceRoadsTest
{
protected:
    void TearDown() override;

    // A fresh world: the service's project with hostile entries, a working copy holding a
    // repository and an expired backup, and a folder beside it that nothing may touch; the
    // project opened in a workspace.
    void begin(DiskWorldShape shape);
    // Runs the steps, checking after each; the first thing that does not hold, with the step it
    // followed, or nothing.
    std::optional<std::string> run(const std::vector<DiskStep> &steps);
    // The steps of one seed.
    static std::vector<DiskStep> stepsOf(quint32 seed, int count, DiskWorldShape shape);

private:
    // The step; what did not hold during it, if anything.
    std::optional<std::string> apply(const DiskStep &step);
    void changeOnDisk(const DiskStep &step);
    std::optional<std::string> work(const DiskStep &step);

    // The guards' edges (DiskWorldEdges.cpp), each checking what must hold right after it.
    // With reopenBetween, the window closed and the project opened again between the two;
    // between runs before that and answers the copies that need not come back.
    std::optional<std::string> revertAndBack(quint32 pick, bool reopenBetween = false,
                                             QSet<QString> (DiskWorld::*between)() = nullptr);
    std::optional<std::string> deleteInExplorer(quint32 pick);
    std::optional<std::string> writeOnFullDisk(quint32 pick);
    std::optional<std::string> takeUploadLate(quint32 pick);
    // A pull, a revert or a cloud repair, begun.
    QCoro::Task<> requestAfterUpload(quint32 pick);
    // A revert through the question, or a cloud repair of one file; none while the step cannot be
    // made.
    std::optional<QCoro::Task<>> beginRevert(quint32 pick);
    std::optional<QCoro::Task<>> beginCloudRepair(quint32 pick);
    std::optional<std::string> writeAtRename(quint32 pick);
    std::optional<std::string> healOverFile(quint32 pick);
    std::optional<std::string> forgetProject(quint32 pick);
    // (DiskWorldSetAside.cpp)
    std::optional<std::string> appendAtSetAside(quint32 pick);
    // The texts of the list that memory holds where the disk took none: by path.
    // A list write a step makes, as its pick chooses: a pull, after a change at the service, or a
    // revert answered yes; none while the step cannot be made.
    struct ListWrite {
        std::optional<ProjectSnapshotMeta> revertTo; // none for a pull
    };
    std::optional<ListWrite> chooseListWrite(quint32 pick, quint32 snapshotPick);
    void writeList(const ListWrite &list);
    std::optional<std::string> writeListOnFullDisk(quint32 pick, QHash<QString, QByteArray> *unwritten = nullptr);
    std::optional<std::string> reopenAfterListWrite(quint32 pick);
    std::optional<std::string> reopenWhileUploadHeld(quint32 pick);
    // (DiskWorldInPlace.cpp)
    std::optional<std::string> writeInPlaceAcrossReply(quint32 pick);
    // (DiskWorldHeldUpload.cpp)
    std::optional<std::string> holdUploadPastNewer(quint32 pick);
    // (DiskWorldRecords.cpp)
    std::optional<std::string> writeListRecordApart(quint32 pick, bool refusingTheRecord);
    std::optional<std::string> revertAndBackThroughALink(quint32 pick);
    std::optional<std::string> linkAtTheRecord(quint32 pick);
    // (DiskWorldGivenUp.cpp)
    std::optional<std::string> takeRequestLate(quint32 pick);
    // The request, made as the user makes it; false when the step cannot make it.
    bool makeGivenUpRequest(GivenUpAction action, quint32 pick);
    // Between a revert and its revert back.
    QSet<QString> ageBackupsPastThinning();
    QSet<QString> linkAmongTheCopies();
    void reopenOnFullDisk();
    // A revert asked for in History and answered yes.
    void revertThroughQuestion(const ProjectSnapshotMeta &snapshot);
    // The service changes one of its files, as its repair would; its new text is kept track of.
    void changeAtService(quint32 pick);
    // Memory, the disk and the service hold the same texts (a file that cannot be read aside); once
    // the service lost the project, the open window knows it.
    std::optional<std::string> copiesDiffer();
    // From now on, no request may name the project: the open workspace knows the service lost it.
    void noteKnownMissing();
    // Lets the disk jobs queued so far end, and what follows them on this thread.
    void settle();
    // Whether the work a closed window left on the project's disk queue ended within the bound.
    bool closedWindowsDiskWorkEnded();
    std::optional<std::string> check(bool backedUp);

    // Where a copy holds a file the disk does not: what the disk has at its path instead.
    std::string whatStandsAt(const QString &path) const;
    QStringList projectFiles() const;
    QStringList readableProjectFiles() const;
    QStringList projectFolders() const;
    QList<WorkspaceFileItem> heldFiles() const;
    FilesStore &store() const { return workspace->files(); }
    ProjectHistoryStore &history() const { return workspace->history(); }
    // Opens the project's workspace, as the user does, its autosave left for the steps to do.
    void openWorkspace();
    // Closes the window and opens the project again.
    void reopen();
    void supersede(const QByteArray &text);
    QByteArray newText(const char *what);
    // Where every outside text may be found, and where it stands: the working copy and its backups
    // (a file that cannot be read is what it was made unreadable with), memory, the service's
    // snapshots.
    QHash<QByteArray, QString> textsKept(const QHash<QByteArray, QString> &onDisk);
    // The texts of the service's snapshots of the project, while it has the project.
    QSet<QByteArray> textsInSnapshots();
    // The texts of the files in the working copy and its backup folders, each with a path of it.
    QHash<QByteArray, QString> textsOnDisk() const;
    // The text of a file on disk, or what it was made unreadable with.
    QByteArray textAt(const QString &path) const;
    QHash<QString, QByteArray> untouchable() const;

    DiskWorldShape m_shape;
    // Written by the user (in the editor or with their tools) or by the service's repair, not yet
    // replaced by the user.
    QSet<QByteArray> m_outsideTexts;
    // Where each outside text stood at the last check: said when one is then nowhere.
    QHash<QByteArray, QString> m_lastSeen;
    // What stood on disk where the app removed or replaced something: found in the working copy or
    // its backup folders, or in a snapshot once the app read it in.
    QSet<QByteArray> m_keptOnDisk;
    // What only the service's snapshots held when the service lost the project.
    QSet<QByteArray> m_lostWithTheService;
    // Where the stand-in's record stood once the open workspace knew the project missing.
    std::optional<qsizetype> m_knownMissingFrom;
    QHash<quint64, QByteArray> m_unreadable; // by inode: the text of a file made unreadable
    QHash<QString, QByteArray> m_untouchable;
    int m_texts = 0;
    QString m_outside;
};

} // namespace qel::test
