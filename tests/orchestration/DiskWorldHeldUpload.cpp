// The disk world's step of a backup the service is slow to take: an autosave's upload held by the
// service, a newer line typed and its backup asked for, then the held one taken by the service;
// one time in two the held one first gets no answer within its (shortened) time. Once the app
// says nothing is left unsaved, the service holds what the disk holds.
#include "DiskWorld.h"

#include "service/APIClientTesting.h"
#include "workspace/files/ServiceFilesQueue.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace qel::test {

namespace {

constexpr std::chrono::milliseconds kHeldUploadBound = 60s;
// Short enough for a step, long enough that the newer backup is answered within it.
constexpr ReplyTimeouts kShortened{400ms, 2s};

} // namespace

std::optional<std::string> DiskWorld::holdUploadPastNewer(quint32 pick)
{
    const QList<WorkspaceFileItem> held = heldFiles();
    if (store().onlyOnDisk() || held.isEmpty())
        return std::nullopt;
    const bool timesOut = pick % 2 == 1;
    std::optional<APIClientTesting::ScopedRequestTimeouts> shortened;
    if (timesOut)
        shortened.emplace(kShortened);
    const std::shared_ptr<ServiceFilesQueue> queue = store().serviceQueue();
    const auto typeInto = [this](const WorkspaceFileItem &file, const char *what) {
        const qsizetype index = indexOfPath(store().files(), file.path());
        supersede(index >= 0 ? store().files().at(index).contentUtf8() : file.contentUtf8());
        const QByteArray typed = newText(what);
        m_outsideTexts.insert(typed);
        store().updateFile(file.path(), QString::fromUtf8(typed));
    };

    holdNext(kUpload, standin::ScriptedReply::route());
    store().setAutosaveDelay(0ms);
    typeInto(held.at(qsizetype(pick / 2 % held.size())), "typed before a held upload");
    if (!waitUntil([this] { return standIn().heldCount() > 0; })) {
        // Memory may not be whole: nothing went out to hold.
        standIn().clearScripts();
        store().setAutosaveDelay(1h);
        return std::nullopt;
    }
    const int sentBefore = count(kUpload);
    typeInto(held.at(qsizetype(pick / 4 % held.size())), "typed past a held upload");
    bool newerOnItsWay = false;
    if (timesOut) {
        // The held one ends its turn at its time-out; the newer one goes and is answered.
        newerOnItsWay =
            waitUntil([&] { return count(kUpload) > sentBefore && !queue->isBusy() && queue->waitingCount() == 0; },
                      kHeldUploadBound);
    } else {
        newerOnItsWay = waitUntil([&] { return queue->waitingCount() > 0 || count(kUpload) > sentBefore; });
    }
    store().setAutosaveDelay(1h);
    standIn().releaseHeld();
    // What goes again once the held one can no longer land has gone too.
    const bool ended = waitUntil(
        [&] {
            return !queue->isBusy() && queue->waitingCount() == 0
                   && !store().status().startsWith(u"Cloud backup not confirmed"_s);
        },
        kHeldUploadBound);
    settle();
    if (!newerOnItsWay)
        return "the newer line's backup neither waited for the held one nor went out";
    if (!ended)
        return "the backups did not end";
    if (store().isDirty() || store().onlyOnDisk())
        return std::nullopt;
    if (auto differ = copiesDiffer())
        return "once the held upload was taken and nothing was left unsaved: " + *differ;
    return std::nullopt;
}

} // namespace qel::test
