// The disk world's step of a backup the service is slow to take: an autosave's upload held by the
// service, a newer line typed and its backup asked for, then the held one taken by the service;
// one time in two the held one first gets no answer within its (shortened) time. Once the app
// says nothing is left unsaved, the service holds what the disk holds.
#include "DiskWorld.h"

#include "service/APIClientTesting.h"
#include "support/GivenUpTimeouts.h"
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
    if (store().onlyOnDisk() || heldFiles().isEmpty())
        return std::nullopt;
    const bool timesOut = pick % 2 == 1;
    std::optional<APIClientTesting::ScopedRequestTimeouts> shortened;
    if (timesOut)
        shortened.emplace(givenUpTimeouts(kShortened));
    const std::shared_ptr<ServiceFilesQueue> queue = store().serviceQueue();
    // Into a file memory holds when the line is typed: a pass over the disk since the step began
    // may have taken the one picked first away.
    const auto typeInto = [this](quint32 at, const char *what) {
        const QList<WorkspaceFileItem> held = heldFiles();
        if (held.isEmpty())
            return false;
        const WorkspaceFileItem &file = held.at(qsizetype(at % held.size()));
        supersede(file.contentUtf8());
        const QByteArray typed = newText(what);
        m_outsideTexts.insert(typed);
        store().updateFile(file.path(), QString::fromUtf8(typed));
        return true;
    };

    holdNext(kUpload, standin::ScriptedReply::route());
    store().setAutosaveDelay(0ms);
    typeInto(pick / 2, "typed before a held upload");
    if (!waitUntil([this] { return standIn().heldCount() > 0; })) {
        // Memory may not be whole: nothing went out to hold.
        standIn().clearScripts();
        store().setAutosaveDelay(1h);
        return std::nullopt;
    }
    const int sentBefore = count(kUpload);
    // With no file left in memory to type into, no newer backup is owed.
    bool newerOnItsWay = true;
    if (typeInto(pick / 4, "typed past a held upload")) {
        // A held one that times out ends its turn then; the newer one goes and is answered.
        newerOnItsWay =
            timesOut ? waitUntil(
                [&] { return count(kUpload) > sentBefore && !queue->isBusy() && queue->waitingCount() == 0; },
                kHeldUploadBound)
                     : waitUntil([&] { return queue->waitingCount() > 0 || count(kUpload) > sentBefore; });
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
