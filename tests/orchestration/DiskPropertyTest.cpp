// Random interleavings of what the user's tools do to the working copy (appends, same-size
// replaces within one clock tick, new, removed and renamed files, unreadable files, links,
// file/folder swaps, root files named like folders) and the app's work (edits saved and not,
// the pre-run write, saves, backups, pulls, reverts answered yes, focus-in, reloads, reopening),
// through the real workspace against the stand-in. After every step: no text the tools
// wrote is lost (it is on disk, in memory, in a set-aside or a snapshot); after a backup that said
// so, the service holds what the disk holds; nothing is written outside the working copy or into
// a repository; no expired backup loses the only copy of a text.
#include "DiskWorld.h"

#include "support/PropertyRuns.h"
#include "support/TestCases.h"
#include "support/WithoutReadAll.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;

namespace {

using K = DiskStep::Kind;

constexpr int kStepsPerSeed = 40;
// One seed in this many works on a project larger than a snapshot holds; the others stay small, as
// each step over a large one costs more.
constexpr quint32 kBigProjectEvery = 8;

class DiskProperty : public DiskWorld
{
protected:
    // Where the case runs: here, in a child that cannot read every file, or here without
    // unreadable files when no process of this computer can be made so. False when a child ran it.
    bool placeCase(bool &withUnreadableFiles)
    {
        const WithoutReadAll::Outcome outcome = WithoutReadAll::runCurrentCase();
        withUnreadableFiles = outcome.where == WithoutReadAll::Outcome::Where::Here;
        if (outcome.where == WithoutReadAll::Outcome::Where::InChild) {
            EXPECT_TRUE(outcome.passed) << outcome.output.toStdString();
            return false;
        }
        if (outcome.where == WithoutReadAll::Outcome::Where::Nowhere)
            std::cout << "Files that cannot be read are left out: " << outcome.why.toStdString() << '\n';
        return true;
    }
};

// One seed a case, so that each runs in a process and within a time of its own.
class SeededRuns : public DiskProperty, public ::testing::WithParamInterface<quint32>
{
};

} // namespace

TEST_P(SeededRuns, LoseNoOutsideTextAndKeepTheServiceAsTheDisk)
{
    bool withUnreadableFiles = false;
    if (!placeCase(withUnreadableFiles))
        return;
    const quint32 seed = GetParam();
    const DiskWorldShape shape{.unreadableFiles = withUnreadableFiles, .bigProject = seed % kBigProjectEvery == 0};
    const auto runFromTheStart = [this, shape](const std::vector<DiskStep> &steps) {
        begin(shape);
        return run(steps);
    };
    checkSeed(seed, stepsOf(seed, kStepsPerSeed, shape), runFromTheStart, &describe);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeededRuns, ::testing::ValuesIn(propertySeeds({1, 2, 3, 4, 5, 6, 7, 8})),
                         [](const ::testing::TestParamInfo<quint32> &info) {
                             return "seed_" + std::to_string(info.param);
                         });

namespace {

// The shortest sequences the seeded runs found, each a fault once.
struct FoundSequence {
    std::string name;
    std::vector<DiskStep> steps;
    bool unreadableFiles = false;
    bool bigProject = false;
};

class FoundSequences : public DiskProperty, public ::testing::WithParamInterface<FoundSequence>
{
};

} // namespace

TEST_P(FoundSequences, HoldEveryRule)
{
    const FoundSequence &sequence = GetParam();
    bool withUnreadableFiles = false;
    if (sequence.unreadableFiles && !placeCase(withUnreadableFiles))
        return;
    if (sequence.unreadableFiles && !withUnreadableFiles)
        GTEST_SKIP() << "this computer cannot make a file this process cannot read";
    begin({.unreadableFiles = withUnreadableFiles, .bigProject = sequence.bigProject});
    const std::optional<std::string> broken = run(sequence.steps);
    EXPECT_FALSE(broken) << *broken;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FoundSequences,
    ::testing::Values(
        // A change on disk after the last backup, then the pull of a cloud repair whose service
        // changed another file: the pull's whole read of the working copy moved the stamps.
        FoundSequence{"append_then_pull", {{K::Append, 3}, {K::Pull, 1}, {K::Backup, 0}}},
        // A file made while the service worked, where the prune never looks (lib/, a .txt).
        FoundSequence{"made_under_lib_then_pull_then_backup",
                      {{K::Create, 0}, {K::Create, 2}, {K::Pull, 0}, {K::Backup, 0}}},
        // A file changed, then made unreadable, then a pull and a revert.
        FoundSequence{"unreadable_then_pull_and_revert",
                      {{K::Append, 1}, {K::MakeUnreadable, 1}, {K::Pull, 3}, {K::Revert, 0}, {K::Backup, 0}},
                      true},
        // A file replaced by a link, its target edited, then the pre-run write.
        FoundSequence{"link_then_pre_run_write", {{K::Link, 2}, {K::Append, 2}, {K::PreRunWrite, 0}, {K::Backup, 0}}},
        // A folder turned into a file, a file into a folder, then a save.
        FoundSequence{"swaps_then_save",
                      {{K::FolderToFile, 1}, {K::FileToFolder, 0}, {K::EditSaved, 1}, {K::Backup, 0}}},
        // A file that could not be read when the project opened, then replaced by a folder: the
        // backup kept the service's text of it as one left as it is.
        FoundSequence{"unreadable_at_opening_then_a_folder",
                      {{K::Create, 958},
                       {K::MakeUnreadable, 419},
                       {K::Delete, 138},
                       {K::Reopen, 114},
                       {K::Create, 965},
                       {K::RootFileNamedLikeAFolder, 863},
                       {K::Delete, 649},
                       {K::FileToFolder, 475},
                       {K::Backup, 807}},
                      true},
        // A root file named "test", then a pull and a backup.
        FoundSequence{"root_test_file_then_pull", {{K::RootFileNamedLikeAFolder, 0}, {K::Pull, 0}, {K::Backup, 0}}},
        // A root file named like a folder the app knows, made unreadable, then a save.
        FoundSequence{"unreadable_root_file_named_like_a_folder_then_save",
                      {{K::Delete, 503}, {K::RootFileNamedLikeAFolder, 647}, {K::MakeUnreadable, 709}, {K::Save, 727}},
                      true},
        // A project past the snapshot's cap, an edit saved and backed up, reverted and reverted back.
        FoundSequence{"revert_past_the_snapshot_cap_and_back",
                      {{K::EditSaved, 5}, {K::Backup, 0}, {K::RevertAndBack, 1}, {K::Backup, 0}},
                      false,
                      true},
        // The explorer's Delete after a tool appended to the file, made a file in the folder,
        // swapped a file for a folder, or put a link in a file's place.
        FoundSequence{"delete_after_an_append", {{K::Append, 0}, {K::ExplorerDelete, 0}, {K::Backup, 0}}},
        FoundSequence{"delete_a_folder_after_a_file_made_in_it",
                      {{K::Create, 0}, {K::ExplorerDelete, 3}, {K::ExplorerDelete, 5}, {K::Backup, 0}}},
        FoundSequence{"delete_after_a_swap_and_a_link",
                      {{K::FileToFolder, 0},
                       {K::Link, 1},
                       {K::ExplorerDelete, 4},
                       {K::ExplorerDelete, 8},
                       {K::ExplorerDelete, 2},
                       {K::Backup, 0}}},
        // A full disk during an edit, a save, the pre-run write and an agent's file; a Reload and a
        // pull after them.
        FoundSequence{"full_disk_then_reload_and_pull",
                      {{K::WriteOnFullDisk, 0},
                       {K::Reload, 0},
                       {K::WriteOnFullDisk, 9},
                       {K::Pull, 1},
                       {K::WriteOnFullDisk, 2},
                       {K::WriteOnFullDisk, 7},
                       {K::Save, 0},
                       {K::Backup, 0}}},
        // A line typed on a full disk, then the window closed and the project opened again.
        FoundSequence{"full_disk_then_reopen", {{K::WriteOnFullDisk, 848}, {K::Reopen, 370}, {K::Backup, 0}}},
        // The project forgotten by the service, then an agent's file on a full disk.
        FoundSequence{"forgotten_then_an_agents_file_on_a_full_disk",
                      {{K::ServiceForgets, 319}, {K::WriteOnFullDisk, 7}}},
        // A file made unreadable, the project opened again, then forgotten by the service: the
        // backup's request for the service's text of the file is refused.
        FoundSequence{"unreadable_then_reopen_then_forgotten",
                      {{K::MakeUnreadable, 676}, {K::Reopen, 370}, {K::ServiceForgets, 12}},
                      true},
        // A file this program cannot read whose text memory alone holds (an edit, a slow backup's,
        // the service's from a pull), then the window closed and the project opened again.
        FoundSequence{"unreadable_edited_then_reopen",
                      {{K::Delete, 179}, {K::MakeUnreadable, 310}, {K::EditUnsaved, 642}, {K::Reopen, 80}},
                      true},
        FoundSequence{"unreadable_then_an_upload_taken_late_then_reopen",
                      {{K::MakeUnreadable, 845}, {K::UploadTakenLate, 370}, {K::Reopen, 738}},
                      true},
        FoundSequence{"unreadable_then_pull_then_reopen",
                      {{K::Create, 595}, {K::Delete, 436}, {K::MakeUnreadable, 983}, {K::Pull, 695}, {K::Reopen, 735}},
                      true},
        // A file turned into a folder, a line typed for it on a full disk, then a revert: the
        // typed text went with the entry a folder now stands for.
        FoundSequence{"folder_then_full_disk_then_revert",
                      {{K::FileToFolder, 484}, {K::WriteOnFullDisk, 901}, {K::Revert, 133}}},
        // A line typed for a file this program cannot read, then a pull: the service's text took
        // its place in memory.
        FoundSequence{"unreadable_typed_then_pull",
                      {{K::Create, 585},
                       {K::RootFileNamedLikeAFolder, 444},
                       {K::ExplorerDelete, 666},
                       {K::ExplorerDelete, 204},
                       {K::MakeUnreadable, 236},
                       {K::WriteOnFullDisk, 310},
                       {K::Pull, 354}},
                      true},
        // A backup the service takes after answering the pull or the revert that followed it.
        FoundSequence{"upload_taken_after_the_pull", {{K::UploadTakenLate, 1}, {K::Backup, 0}}},
        FoundSequence{"upload_taken_after_the_revert", {{K::UploadTakenLate, 3}, {K::Backup, 0}}},
        // A line typed, its autosave taken late, a tool's append to that file, then a cloud repair of
        // it: the repair's backup carried the append, yet the pull kept it over the repair's text.
        FoundSequence{"typed_then_a_cloud_repair_of_the_file_a_tool_changed", {{K::UploadTakenLate, 826}}},
        FoundSequence{"upload_taken_after_a_cloud_repair", {{K::UploadTakenLate, 5}, {K::Backup, 0}}},
        // Another program's save between a write's last look and its rename: in place, by rename,
        // where nothing was, a folder, a link; with and without a save.
        FoundSequence{"writers_at_the_rename",
                      {{K::WriterAtRename, 0},
                       {K::WriterAtRename, 6},
                       {K::WriterAtRename, 2},
                       {K::WriterAtRename, 8},
                       {K::WriterAtRename, 4},
                       {K::Backup, 0}}},
        // A repair's rewrite of a user's file, the file changed at its last look or not.
        FoundSequence{"heals_over_a_users_file", {{K::HealOverFile, 0}, {K::HealOverFile, 3}, {K::Backup, 0}}},
        // The service loses the project; then an agent's file, a generation's end, a pull, a reply
        // on its way, or a revert.
        FoundSequence{"forgotten_then_an_agents_file", {{K::ServiceForgets, 0}, {K::Backup, 0}}},
        FoundSequence{"forgotten_then_a_generations_end", {{K::ServiceForgets, 1}, {K::Backup, 0}}},
        FoundSequence{"forgotten_then_a_pull", {{K::ServiceForgets, 2}, {K::Pull, 1}}},
        FoundSequence{"forgotten_with_a_reply_on_its_way", {{K::ServiceForgets, 3}, {K::Backup, 0}}},
        FoundSequence{"forgotten_then_a_revert", {{K::ServiceForgets, 228}, {K::Revert, 282}}},
        // The project forgotten by the service, then an agent's new file met by another program's.
        FoundSequence{"forgotten_then_an_agents_file_at_the_rename",
                      {{K::ServiceForgets, 438}, {K::WriterAtRename, 847}}},
        // A heal, a writer at the rename and a revert, then the service loses the project and the
        // snapshot the revert took with it.
        FoundSequence{"heal_and_revert_then_forgotten",
                      {{K::HealOverFile, 397}, {K::WriterAtRename, 735}, {K::Revert, 732}, {K::ServiceForgets, 89}}},
        // A project past the snapshot's cap reverted, the window closed and the project opened
        // again, then reverted back: the copies the revert kept come back after the restart too.
        FoundSequence{"revert_past_the_snapshot_cap_reopen_and_back",
                      {{K::EditSaved, 5}, {K::Backup, 0}, {K::RevertReopenAndBack, 1}, {K::Backup, 0}},
                      false,
                      true},
        // A tool's ">>" to a file just as the app sets its text aside for an edit, saved or not.
        FoundSequence{"appends_at_a_set_aside", {{K::SetAsideAppend, 0}, {K::SetAsideAppend, 3}, {K::Backup, 0}}},
        // A heal refused over a file changed at its last look, in a project past the snapshot's cap
        // with a write the full disk refused, then a revert: the revert's save reads the change in.
        FoundSequence{"heal_refused_then_revert_past_the_cap",
                      {{K::WriteOnFullDisk, 406}, {K::HealOverFile, 639}, {K::Revert, 283}},
                      false,
                      true},
        // A line typed for a file this program cannot read, then the file removed by a tool and the
        // working copy read again: the typed text went with the file.
        FoundSequence{"unreadable_typed_then_removed_then_reload",
                      {{K::ExplorerDelete, 761},
                       {K::MakeUnreadable, 405},
                       {K::EditUnsaved, 225},
                       {K::Delete, 780},
                       {K::Reload, 478}},
                      true},
        FoundSequence{"unreadable_typed_then_forgotten_then_removed_then_reload",
                      {{K::ExplorerDelete, 761},
                       {K::MakeUnreadable, 405},
                       {K::ServiceForgets, 865},
                       {K::EditUnsaved, 225},
                       {K::Delete, 780},
                       {K::Reload, 478}},
                      true},
        // A line typed and saved for a file this program cannot read, then the file readable again,
        // changed by a tool or not, and the working copy read again: the disk's text took the typed
        // one's place.
        FoundSequence{"unreadable_typed_then_readable_then_reload",
                      {{K::FolderToFile, 341},
                       {K::Rename, 432},
                       {K::Create, 249},
                       {K::MakeUnreadable, 943},
                       {K::EditSaved, 493},
                       {K::MakeReadable, 676},
                       {K::Reload, 996}},
                      true},
        FoundSequence{"unreadable_typed_then_readable_and_changed_then_reload",
                      {{K::FolderToFile, 341},
                       {K::Create, 249},
                       {K::MakeUnreadable, 943},
                       {K::RootFileNamedLikeAFolder, 340},
                       {K::EditSaved, 493},
                       {K::Reload, 204},
                       {K::MakeReadable, 676},
                       {K::WriterAtRename, 652},
                       {K::Append, 254},
                       {K::Reload, 996}},
                      true},
        // A line typed, the window closed while the service holds its backup, the project opened
        // again and pulled: the pull waits, and nothing older comes back.
        FoundSequence{"reopened_while_the_closed_windows_backup_is_held",
                      {{K::ReopenWhileUploadHeld, 1}, {K::Backup, 0}}},
        // A revert or a pull the full disk stops after some of its files, with the project opened
        // again before the next backup or not.
        FoundSequence{"revert_stopped_part_way",
                      {{K::Snapshot, 0}, {K::EditSaved, 2}, {K::ListWriteOnFullDisk, 5}, {K::Save, 0}, {K::Backup, 0}}},
        FoundSequence{"pull_stopped_part_way", {{K::ListWriteOnFullDisk, 4}, {K::Reload, 0}, {K::Backup, 0}}},
        FoundSequence{"revert_stopped_part_way_then_reopen",
                      {{K::Snapshot, 0}, {K::EditSaved, 1}, {K::ReopenAfterListWrite, 9}, {K::Backup, 0}}},
        FoundSequence{"pull_stopped_at_once_then_reopen", {{K::ReopenAfterListWrite, 0}, {K::Backup, 0}}},
        // A tool's append at a refused heal's last look, then a revert the full disk stops before
        // that file, then a save or a reopen: the write that finishes the revert keeps the append.
        FoundSequence{"heal_refused_then_revert_stopped_part_way_then_save",
                      {{K::ExplorerDelete, 204},
                       {K::HealOverFile, 929},
                       {K::ListWriteOnFullDisk, 223},
                       {K::Save, 0},
                       {K::Backup, 0}}},
        FoundSequence{"heal_refused_then_revert_stopped_part_way_then_reopen",
                      {{K::ExplorerDelete, 204}, {K::HealOverFile, 929}, {K::ReopenAfterListWrite, 223}}},
        // A text the service never had (a tool's append at a set-aside, a line typed), then a pull
        // or a revert the full disk stops before it replaces it, then a reopen, a save, another
        // pull or a revert: whatever finishes the write keeps that text aside first.
        FoundSequence{"append_at_a_set_aside_then_pull_stopped_and_reopen",
                      {{K::SetAsideAppend, 717}, {K::ReopenAfterListWrite, 16}}},
        FoundSequence{"append_at_a_set_aside_then_pull_stopped_and_save",
                      {{K::SetAsideAppend, 717}, {K::ListWriteOnFullDisk, 16}, {K::Save, 0}, {K::Backup, 0}}},
        FoundSequence{"edited_then_pull_stopped_then_revert_and_back",
                      {{K::EditUnsaved, 314}, {K::ListWriteOnFullDisk, 458}, {K::RevertAndBack, 201}}},
        FoundSequence{"revert_stopped_and_reopen_then_a_tools_append_then_pull_stopped_and_reopen",
                      {{K::ReopenAfterListWrite, 231}, {K::UploadTakenLate, 19}, {K::ReopenAfterListWrite, 650}}},
        // A project past the snapshot's cap reverted and reverted back across a reopen, then a
        // revert the full disk stops: the status says so, though nothing came back either.
        FoundSequence{"revert_past_the_cap_and_back_then_revert_stopped",
                      {{K::Reopen, 410},
                       {K::UploadTakenLate, 857},
                       {K::RevertReopenAndBack, 49},
                       {K::ReopenAfterListWrite, 491},
                       {K::ListWriteOnFullDisk, 905}},
                      false,
                      true},
        // A project the service lost, a line typed and saved on a full disk, the file removed by a
        // tool, then the window closed with the disk still full: the typed text had neither the
        // disk nor the service.
        FoundSequence{"forgotten_then_typed_on_a_full_disk_then_removed_then_closed_on_it",
                      {{K::ServiceForgets, 829}, {K::WriteOnFullDisk, 785}, {K::Delete, 998}, {K::Reopen, 31}}},
        // A repair's rewrite the window's watch reads back while a pull takes the service's change
        // of that file, the pull's write stopped by a full disk, then a reopen: the read-back set the
        // disk against memory's text from before the pull and put the disk's over the service's.
        FoundSequence{"heal_read_back_during_a_pull_stopped_then_reopen",
                      {{K::Pull, 621},
                       {K::Reopen, 420},
                       {K::ListWriteOnFullDisk, 358},
                       {K::HealOverFile, 516},
                       {K::ReopenAfterListWrite, 936}}},
        // A project past the snapshot's cap, a file past it moved by a tool, then a revert and the
        // revert back: when the revert's save takes the move in, the file comes back where the tool
        // put it, not where memory last saw it.
        FoundSequence{
            "moved_past_the_cap_then_revert_and_back",
            {{K::EditUnsaved, 845}, {K::Rename, 450}, {K::RevertAndBack, 421}, {K::RootFileNamedLikeAFolder, 452}},
            false,
            true},
        // A line typed for a file this program cannot read, on a full disk, then the file readable
        // again and a pull: the service's text took the place of the only copy of the typed one.
        FoundSequence{"unreadable_typed_on_a_full_disk_then_readable_then_pull",
                      {{K::MakeUnreadable, 352},
                       {K::ExplorerDelete, 971},
                       {K::WriteOnFullDisk, 144},
                       {K::MakeReadable, 843},
                       {K::Pull, 791}},
                      true},
        // A file this program could not read when a list came, the list's text stopped by a full
        // disk, then an edit saved, a tool's move and a delete: the save wrote the edit over the
        // unread file, keeping its mode (none), so the edit left with the move, where nothing reads it.
        FoundSequence{"unreadable_under_a_stopped_list_then_edit_saved_then_moved",
                      {{K::Rename, 775},
                       {K::ExplorerDelete, 804},
                       {K::FolderToFile, 560},
                       {K::MakeUnreadable, 463},
                       {K::UploadTakenLate, 392},
                       {K::MakeUnreadable, 41},
                       {K::RevertReopenAndBack, 285},
                       {K::RevertReopenAndBack, 442},
                       {K::Append, 356},
                       {K::ReopenAfterListWrite, 141},
                       {K::EditSaved, 212},
                       {K::Rename, 542},
                       {K::ExplorerDelete, 514}},
                      true},
        // A file that cannot be read, moved by a tool and taken in so, then made readable within
        // the second its stamp was taken: on a file system that keeps whole seconds its times stay
        // as they were, and the save's backup sent a text memory did not take in.
        FoundSequence{"unreadable_moved_then_readable_in_the_same_second_then_save",
                      {{K::MakeUnreadable, 955},
                       {K::RootFileNamedLikeAFolder, 948},
                       {K::Link, 938},
                       {K::Rename, 558},
                       {K::FocusIn, 123},
                       {K::MakeReadable, 281},
                       {K::EditSaved, 234}},
                      true},
        // What a tool appended at the heal's last look is kept by a pull that a full disk stops:
        // where the file system keeps whole seconds its bytes were read again, and the pull's list
        // carrying it was taken as the service's text, so the next pull wrote over it.
        FoundSequence{"appended_at_the_heals_last_look_then_full_disk_lists_then_pull",
                      {{K::MakeUnreadable, 47},
                       {K::Revert, 571},
                       {K::ReopenAfterListWrite, 421},
                       {K::HealOverFile, 439},
                       {K::ListWriteOnFullDisk, 192},
                       {K::MakeReadable, 905},
                       {K::MakeReadable, 478},
                       {K::WriteOnFullDisk, 823},
                       {K::Pull, 183},
                       {K::ExplorerDelete, 798}},
                      true},
        // A file moved away by a tool, then a revert that a full disk stopped before it wrote the
        // file again: its record of unfinished files trusted the stamp of the file no longer there,
        // so the reopening read the project without it.
        FoundSequence{"unreadable_moved_and_readable_then_full_disk_then_stopped_list_and_reopen",
                      {{K::MakeUnreadable, 681},
                       {K::Rename, 297},
                       {K::MakeUnreadable, 278},
                       {K::MakeReadable, 150},
                       {K::Rename, 400},
                       {K::WriteOnFullDisk, 176},
                       {K::ReopenAfterListWrite, 963}},
                      true},
        // A tool's same-size change in one tick over a typed text, then a list a full disk stopped
        // and a reopen: the reopen takes the tool's newer text, memory's own stays kept aside.
        FoundSequence{"unseen_same_size_change_over_typed_text_then_stopped_list_and_reopen",
                      {{K::RevertReopenAndBack, 982},
                       {K::Link, 154},
                       {K::UploadTakenLate, 921},
                       {K::HealOverFile, 383},
                       {K::WriteOnFullDisk, 38},
                       {K::SameSizeInOneTick, 383},
                       {K::ListWriteOnFullDisk, 460},
                       {K::ReopenAfterListWrite, 883},
                       {K::MakeUnreadable, 827}},
                      true},
        // Another program's read-write open across the swap of a chat reply's text of the file it
        // writes in place: an append, a same-size change or nothing; write access taken before the
        // swap or after the app's look at what came out; closed at once or after the reply.
        FoundSequence{"in_place_writers_across_a_streamed_reply",
                      {{K::InPlaceAcrossReply, 0},
                       {K::InPlaceAcrossReply, 1},
                       {K::InPlaceAcrossReply, 2},
                       {K::InPlaceAcrossReply, 3},
                       {K::InPlaceAcrossReply, 4},
                       {K::InPlaceAcrossReply, 5},
                       {K::InPlaceAcrossReply, 6},
                       {K::InPlaceAcrossReply, 7},
                       {K::InPlaceAcrossReply, 8},
                       {K::InPlaceAcrossReply, 9},
                       {K::InPlaceAcrossReply, 10},
                       {K::InPlaceAcrossReply, 11},
                       {K::Backup, 0}}},
        // The same where a folder was made a file under an edit the full disk refused: memory holds
        // a folder there, keeps the reply's first texts aside unwritten and writes a later one.
        FoundSequence{"in_place_writer_across_a_streamed_reply_where_memory_holds_a_folder",
                      {{K::FolderToFile, 550}, {K::WriteOnFullDisk, 842}, {K::InPlaceAcrossReply, 621}}},
        // A chat reply asked for in a window reopened after the service lost the project, before
        // the window learned it: no reply comes, so nothing of it is to be found.
        FoundSequence{"in_place_writer_across_a_reply_asked_for_a_project_the_service_lost",
                      {{K::ServiceForgets, 337}, {K::Reopen, 449}, {K::InPlaceAcrossReply, 180}}},
        // An autosave the service holds, a newer line typed, then the held one taken: the newer
        // backup went out while the held one had no answer, and the service took the older text
        // last. The same with the held one timed out before the newer backup went.
        FoundSequence{"autosave_held_past_a_newer_line", {{K::UploadHeldPastNewer, 912}, {K::Backup, 0}}},
        FoundSequence{"autosave_timed_out_past_a_newer_line", {{K::UploadHeldPastNewer, 1}, {K::Backup, 0}}},
        // A revert whose record of being under way the disk refused went ahead at the service; its
        // files came, but a reopen before them would have sent the older disk texts back.
        FoundSequence{"revert_whose_record_the_disk_refuses", {{K::RecordRefused, 61}}},
        // A line typed in the app, then a pull whose record alone the disk refused: memory took
        // the service's list all the same, and the window's close wrote it over the line, keeping
        // no copy.
        FoundSequence{"unsaved_edit_then_a_pull_whose_record_the_disk_refuses",
                      {{K::EditUnsaved, 174}, {K::RecordRefused, 48}}},
        // A file a tool moved away, which the service then changed, and a pull on a disk full but
        // for the record: the pull could keep the service's text aside nowhere, and the next
        // backup sent the list without it.
        FoundSequence{"moved_here_changed_at_the_service_then_a_pull_on_a_disk_full_but_for_the_record",
                      {{K::ExplorerDelete, 455}, {K::Rename, 697}, {K::FullButTheRecord, 804}}},
        // The same behind a text a full disk refused, behind links among the copies of a revert,
        // and behind a link at the record.
        FoundSequence{"text_the_full_disk_refused_then_a_pull_on_a_disk_full_but_for_the_record",
                      {{K::WriteOnFullDisk, 276}, {K::FullButTheRecord, 128}}},
        FoundSequence{"links_among_the_copies_then_a_pull_on_a_disk_full_but_for_the_record",
                      {{K::Link, 96},
                       {K::Link, 364},
                       {K::LinkAmongCopies, 20},
                       {K::WriteOnFullDisk, 393},
                       {K::FullButTheRecord, 842}}},
        FoundSequence{
            "link_at_the_record_then_a_pull_on_a_disk_full_but_for_the_record",
            {{K::ExplorerDelete, 71}, {K::MakeUnreadable, 22}, {K::LinkAtTheRecord, 214}, {K::FullButTheRecord, 268}}},
        // A file a tool moved away, then a pull on a disk full but for the record of a list in
        // which the service changed another file: the pull stopped at the moved file's text, and
        // the next backup sent the older text of the other.
        FoundSequence{"moved_here_then_a_pull_that_stops_before_another_change_of_the_service",
                      {{K::Revert, 641}, {K::Rename, 697}, {K::FullButTheRecord, 804}}},
        FoundSequence{"folder_made_and_moved_then_a_pull_that_stops_before_another_change_of_the_service",
                      {{K::FileToFolder, 178}, {K::Rename, 697}, {K::FullButTheRecord, 804}}},
        // A folder made a file, then an autosave held: the pass over the disk before it took the
        // file picked for the newer line away, and the step typed it into nothing.
        FoundSequence{"folder_made_a_file_then_an_autosave_held_past_a_newer_line",
                      {{K::WriterAtRename, 523},
                       {K::InPlaceAcrossReply, 921},
                       {K::FileToFolder, 815},
                       {K::FileToFolder, 976},
                       {K::EditUnsaved, 196},
                       {K::FolderToFile, 38},
                       {K::UploadHeldPastNewer, 54}}},
        // A file a tool made a folder, whose text the service then changed, and a pull on a disk
        // full but for the record: the service's text, where its own list needs that folder, could
        // be kept aside nowhere, the pull's hold left it out, and the next backup replaced it.
        FoundSequence{"file_made_a_folder_changed_at_the_service_then_a_pull_on_a_disk_full_but_for_the_record",
                      {{K::FileToFolder, 992}, {K::WriteOnFullDisk, 113}, {K::FullButTheRecord, 746}}},
        // Two texts a list write left unsaved, one where a folder stands and one the full disk
        // refused: the status gave the first reason only, and never said that the disk is full.
        FoundSequence{"folder_and_full_disk_both_refuse_a_list_write",
                      {{K::FolderToFile, 227},
                       {K::EditSaved, 984},
                       {K::Link, 172},
                       {K::ListWriteOnFullDisk, 291},
                       {K::Pull, 17},
                       {K::WriterAtRename, 334},
                       {K::FolderToFile, 535},
                       {K::ListWriteOnFullDisk, 851}},
                      false,
                      true},
        // A file a tool made a folder, its removal and the folder's file taken in by one pass, then
        // the folder made a file again and an autosave held: the removal taken forgot the stamp of
        // the file found in the folder, so no later pass saw it go, and the backups sent it.
        FoundSequence{"file_made_a_folder_taken_in_then_a_file_again_then_an_autosave_held_past_a_newer_line",
                      {{K::FileToFolder, 1}, {K::FocusIn, 315}, {K::FolderToFile, 1}, {K::UploadHeldPastNewer, 54}}},
        // A folder made a file, then an autosave held: the held one's pass takes that file in, and
        // the newer line is typed into it.
        FoundSequence{"folder_made_a_file_then_a_newer_line_typed_into_it_past_a_held_autosave",
                      {{K::FolderToFile, 571}, {K::UploadHeldPastNewer, 524}}},
        // A file a tool made a folder, taken in, a line typed in that folder's file on a full disk
        // before the removal went to the service, then a pull: the typed line stood below the
        // service's file of that name, memory held both, and the backups sent the file where the
        // disk has a folder.
        FoundSequence{"file_made_a_folder_text_typed_in_it_on_a_full_disk_then_a_pull",
                      {{K::Create, 2},
                       {K::Backup, 0},
                       {K::FileToFolder, 4},
                       {K::FocusIn, 0},
                       {K::WriteOnFullDisk, 34},
                       {K::Pull, 0},
                       {K::UploadHeldPastNewer, 0}}},
        // Pulls and reverts whose record alone is refused, and whose record alone is taken.
        FoundSequence{"list_writes_with_the_record_apart_from_the_rest",
                      {{K::RecordRefused, 0},
                       {K::FullButTheRecord, 1},
                       {K::FullButTheRecord, 2},
                       {K::RecordRefused, 3},
                       {K::Backup, 0}}},
        // A link at the record of unfinished writes, to a file outside the project: the next list
        // write wrote its record through it.
        FoundSequence{"link_at_the_record_then_revert", {{K::LinkAtTheRecord, 263}}},
        FoundSequence{"link_at_the_record_then_pull", {{K::LinkAtTheRecord, 114}}},
        // The backup folders aged past thinning between a revert past the cap and its revert back:
        // the opening thinned the folder the record of the copies names, and files did not come back.
        FoundSequence{"revert_past_the_cap_backups_aged_then_back", {{K::RevertAgedAndBack, 24}}, false, true},
        // A link among the copies a revert past the cap kept: the revert back brought what it
        // leads to into the project, and the backup sent it to the service.
        FoundSequence{"revert_past_the_cap_link_among_the_copies_then_back",
                      {{K::LinkAmongCopies, 0}, {K::LinkAmongCopies, 1}},
                      false,
                      true},
        // A revert the full disk stopped before a file's text, the service's change of that file,
        // then a pull on a disk full but for the record: the window's close wrote the revert's text,
        // and the reopening took it for a newer one and sent it over the service's. With the file's
        // older text on disk, with none (removed in the explorer), and past the snapshot's cap.
        FoundSequence{"revert_stopped_then_changed_at_the_service_then_a_pull_on_a_disk_full_but_for_the_record",
                      {{K::FullButTheRecord, 892}, {K::ListWriteOnFullDisk, 567}, {K::FullButTheRecord, 412}}},
        FoundSequence{
            "removed_then_revert_stopped_then_changed_at_the_service_then_a_pull_on_a_disk_full_but_for_the_record",
            {{K::WriteOnFullDisk, 5},
             {K::HealOverFile, 214},
             {K::ExplorerDelete, 26},
             {K::ListWriteOnFullDisk, 103},
             {K::FullButTheRecord, 14}}},
        FoundSequence{
            "revert_past_the_cap_stopped_then_changed_at_the_service_then_a_pull_on_a_disk_full_but_for_the_record",
            {{K::FolderToFile, 307},
             {K::RecordRefused, 438},
             {K::RevertReopenAndBack, 915},
             {K::RevertAndBack, 617},
             {K::Snapshot, 880},
             {K::LinkAtTheRecord, 637},
             {K::ListWriteOnFullDisk, 375},
             {K::FullButTheRecord, 140}},
            false,
            true},
        // Links among the copies of two reverts past the cap: each planted its own tree outside.
        FoundSequence{"links_among_the_copies_of_two_reverts_past_the_cap",
                      {{K::MakeUnreadable, 804},
                       {K::Reload, 635},
                       {K::FolderToFile, 458},
                       {K::UploadTakenLate, 548},
                       {K::Link, 31},
                       {K::Append, 447},
                       {K::MakeReadable, 923},
                       {K::Revert, 209},
                       {K::RevertAgedAndBack, 970},
                       {K::RecordRefused, 704},
                       {K::Backup, 602},
                       {K::Append, 991},
                       {K::LinkAmongCopies, 693},
                       {K::UploadTakenLate, 745},
                       {K::SameSizeInOneTick, 880},
                       {K::UploadTakenLate, 840},
                       {K::Create, 999},
                       {K::FileToFolder, 883},
                       {K::FocusIn, 334},
                       {K::Create, 773},
                       {K::RootFileNamedLikeAFolder, 18},
                       {K::RecordRefused, 813},
                       {K::FolderToFile, 524},
                       {K::MakeReadable, 434},
                       {K::LinkAtTheRecord, 88},
                       {K::UploadHeldPastNewer, 796},
                       {K::InPlaceAcrossReply, 325},
                       {K::UploadHeldPastNewer, 477},
                       {K::Delete, 535},
                       {K::FullButTheRecord, 296},
                       {K::EditSaved, 46},
                       {K::LinkAmongCopies, 104}},
                      true,
                      true},
        // The service loses the project, then windows reopened (one while a backup is held) whose
        // saves and list writes are checked before the window has learned the loss.
        FoundSequence{"forgotten_then_reopened_windows_save_before_they_learn_it",
                      {{K::Reload, 867},
                       {K::SameSizeInOneTick, 201},
                       {K::Save, 689},
                       {K::Reopen, 815},
                       {K::RootFileNamedLikeAFolder, 15},
                       {K::Rename, 343},
                       {K::WriteOnFullDisk, 332},
                       {K::UploadHeldPastNewer, 121},
                       {K::ReopenWhileUploadHeld, 43},
                       {K::ServiceForgets, 380},
                       {K::Revert, 563},
                       {K::RootFileNamedLikeAFolder, 775},
                       {K::SameSizeInOneTick, 473},
                       {K::Revert, 716},
                       {K::ReopenWhileUploadHeld, 817},
                       {K::EditUnsaved, 737},
                       {K::Create, 357},
                       {K::Pull, 528},
                       {K::FileToFolder, 806},
                       {K::Reopen, 986},
                       {K::FullButTheRecord, 380},
                       {K::ReopenWhileUploadHeld, 514},
                       {K::PreRunWrite, 128},
                       {K::Save, 140}},
                      false,
                      true},
        // A list the full disk stopped, a save refused, a reply written into a folder made a file,
        // then a file made unreadable and the project reopened with room: the editor's failed open
        // of that file took the status, which no longer said that the disk is full.
        FoundSequence{"full_disk_list_then_unreadable_file_then_reopen_keeps_the_disk_full_status",
                      {{K::ListWriteOnFullDisk, 371},
                       {K::WriteOnFullDisk, 191},
                       {K::EditSaved, 15},
                       {K::FolderToFile, 935},
                       {K::InPlaceAcrossReply, 275},
                       {K::MakeUnreadable, 822},
                       {K::ReopenAfterListWrite, 727}},
                      true,
                      true},
        // Writes that left what came out of their swaps waiting, then a program writing in place
        // across a chat reply's swap: the save after it settled an older waiting file first.
        FoundSequence{"writes_waiting_then_in_place_across_a_reply",
                      {{K::RevertAgedAndBack, 497},
                       {K::Pull, 827},
                       {K::UploadTakenLate, 172},
                       {K::EditSaved, 121},
                       {K::WriteOnFullDisk, 962},
                       {K::LinkAtTheRecord, 873},
                       {K::InPlaceAcrossReply, 585}},
                      true},
        // A file replaced by a link, then a revert answered by a gateway's page and taken after a
        // newer save: the line typed where the link stands is kept aside, and the service rightly
        // lacks it.
        FoundSequence{"set_aside_appends_and_a_link_then_a_revert_taken_late",
                      {{K::SetAsideAppend, 395},
                       {K::Backup, 184},
                       {K::SetAsideAppend, 435},
                       {K::Link, 348},
                       {K::RequestTakenLate, 582}},
                      true},
        // A file the reopened window left as it is (it could not be read) moved away by a tool:
        // memory's text of it goes back in its place, and the service holds what the disk holds.
        FoundSequence{
            "left_as_it_is_then_moved_then_a_held_upload",
            {{K::MakeUnreadable, 950}, {K::ReopenWhileUploadHeld, 567}, {K::Rename, 68}, {K::UploadHeldPastNewer, 974}},
            true},
        // The same, where the disk's text was known before the file could not be read: the
        // revert's text left off it goes there once it can be read again.
        FoundSequence{"known_then_unreadable_then_a_list_on_a_full_disk_then_readable",
                      {{K::WriterAtRename, 530},
                       {K::MakeUnreadable, 604},
                       {K::ListWriteOnFullDisk, 935},
                       {K::MakeReadable, 69},
                       {K::UploadHeldPastNewer, 630}},
                      true},
        // The service's change taken over a file that cannot be read, which a tool then makes
        // readable: neither text is dropped.
        FoundSequence{"a_service_change_over_an_unreadable_file_then_readable",
                      {{K::Delete, 791},
                       {K::MakeUnreadable, 622},
                       {K::SetAsideAppend, 559},
                       {K::FullButTheRecord, 598},
                       {K::ReopenAfterListWrite, 218},
                       {K::MakeReadable, 496},
                       {K::RecordRefused, 780}},
                      true}),
    CaseName());
