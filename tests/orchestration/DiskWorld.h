#pragma once

// A project the app works on while the user's tools change its working copy: the real workspace
// (store, working copy, sync, history and the revert's confirmation) against the stand-in, driven
// by steps of either kind, with what must hold after each of them.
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
        Reopen,
    };
    Kind kind = Kind::Save;
    quint32 pick = 0;
};

std::string describe(const std::vector<DiskStep> &steps);

class DiskWorld : public WorkspaceRoadsTest
{
protected:
    void TearDown() override;

    // A fresh world: the service's project with hostile entries, a working copy holding a
    // repository and an expired backup, and a folder beside it that nothing may touch; the
    // project opened in a workspace.
    void begin(bool withUnreadableFiles);
    // Runs the steps, checking after each; the first thing that does not hold, with the step it
    // followed, or nothing.
    std::optional<std::string> run(const std::vector<DiskStep> &steps);
    // The steps of one seed.
    static std::vector<DiskStep> stepsOf(quint32 seed, int count, bool withUnreadableFiles);
    // The shortest sequence found by dropping steps while the run still fails.
    std::vector<DiskStep> shrink(std::vector<DiskStep> steps, bool withUnreadableFiles);

private:
    void apply(const DiskStep &step);
    void changeOnDisk(const DiskStep &step);
    void work(const DiskStep &step);
    // Lets the disk jobs queued so far end, and what follows them on this thread.
    void settle();
    std::optional<std::string> check(bool backedUp);

    QStringList projectFiles() const;
    QStringList projectFolders() const;
    QList<WorkspaceFileItem> heldFiles() const;
    FilesStore &store() const { return workspace->files(); }
    ProjectHistoryStore &history() const { return workspace->history(); }
    // Opens the project's workspace, as the user does, its autosave left for the steps to do.
    void openWorkspace();
    void supersede(const QByteArray &text);
    QByteArray newText(const char *what);
    // Where every outside text may be found: the working copy and its backups (a file that cannot
    // be read is what it was made unreadable with), memory, the service's snapshots.
    QSet<QByteArray> textsKept();
    QHash<QString, QByteArray> untouchable() const;

    bool m_unreadableFiles = false;
    QSet<QByteArray> m_outsideTexts;         // written by the user's tools, not yet replaced by them
    QHash<quint64, QByteArray> m_unreadable; // by inode: the text of a file made unreadable
    QHash<QString, QByteArray> m_untouchable;
    int m_texts = 0;
    QString m_outside;
};

} // namespace qel::test
