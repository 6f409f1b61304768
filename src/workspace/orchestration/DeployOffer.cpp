/*
 * Decides whether deploy is offered and words the reason when it is not. A pass, from the session
 * turning to success or from the local build flag, starts reading the disk back; when that ends,
 * the files' revision is recorded as the checked one. From then on files() compares that revision
 * with the store's current one, and whyOff weighs the result with the read-only reason and the
 * build's status. A failure in the session drops the recorded revision. The pass counter ties each
 * reading back to the newest pass or failure.
 */
#include "workspace/orchestration/DeployOffer.h"

#include "workspace/build/BuildSessionFields.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/ProjectPresence.h"
#include "workspace/orchestration/WorkspaceState.h"

#include <QPointer>

#include <utility>

using namespace Qt::StringLiterals;

namespace qel {

const QString DeployOffer::kReadingBack =
    u"Reading back what the successful run left on disk — Deploy opens in a moment"_s;

// A live web server is tested first, so it gives RestartDev even while the pipeline is busy. Any
// other live app gives RunUnderWay while busy and StopAllThenRun once idle.
DeployOffer::CheckAgain DeployOffer::checkAgainFor(bool pipelineBusy, LiveRunSession::Kind live)
{
    if (live == LiveRunSession::Kind::Web)
        return CheckAgain::RestartDev;
    if (pipelineBusy)
        return CheckAgain::RunUnderWay;
    return live == LiveRunSession::Kind::None ? CheckAgain::Run : CheckAgain::StopAllThenRun;
}

namespace {

enum class Withheld { NoCheckPassed, CheckFailed, FilesChanged };

// Why Deploy is off, by why and by what the toolbar shows to check the project again (in the order
// of DeployOffer::CheckAgain).
constexpr QStringView kWithheld[3][4] = {
    {u"Deploy opens after a successful local run — press Run first",
     u"Deploy opens after a successful local run — press Restart Dev first",
     u"Deploy opens after a successful local run — one is under way",
     u"Deploy opens after a successful local run — press Stop all, then Run"},
    {u"The project's last local check failed — press Run again once it is fixed",
     u"The project's last local check failed — press Restart Dev once it is fixed",
     u"The project's last local check failed — Deploy opens after the run under way succeeds",
     u"The project's last local check failed — press Stop all, then Run, once it is fixed"},
    {u"The project's files changed since its last successful local run — press Run again before deploying",
     u"The project's files changed since its last successful local run — press Restart Dev before deploying",
     u"The project's files changed since its last successful local run — Deploy opens after the run under way "
     u"succeeds",
     u"The project's files changed since its last successful local run — press Stop all, then Run, before "
     u"deploying"}};

QString withheld(Withheld why, DeployOffer::CheckAgain again)
{
    // Both enums serve as plain indexes, so their order must match the table's: FilesChanged with
    // StopAllThenRun reads kWithheld[2][3]. A new value in either needs its row or column.
    return kWithheld[int(why)][int(again)].toString();
}

} // namespace

QString DeployOffer::noCheckPassed(CheckAgain again)
{
    return withheld(Withheld::NoCheckPassed, again);
}

QString DeployOffer::checkFailed(CheckAgain again)
{
    return withheld(Withheld::CheckFailed, again);
}

QString DeployOffer::filesChanged(CheckAgain again)
{
    return withheld(Withheld::FilesChanged, again);
}

QString DeployOffer::whyOff(const QString &readOnlyReason, bool lastLocalBuildOk, const QString &sessionStatus,
                            Files files, CheckAgain again)
{
    // The order sets which reason is shown when several hold: read-only first, then the check's
    // outcome, then the files.
    if (!readOnlyReason.isEmpty())
        return readOnlyReason;
    // A local build that passed skips both status tests, so only the files can still withhold the
    // offer. Without it, the status "success" gets past them too, while "running" or an empty
    // status ends in noCheckPassed.
    if (!lastLocalBuildOk && sessionStatus == "failed"_L1)
        return checkFailed(again);
    if (!lastLocalBuildOk && sessionStatus != "success"_L1)
        return noCheckPassed(again);
    switch (files) {
    case Files::AsChecked:
        break;
    case Files::ReadingBack:
        return kReadingBack;
    case Files::Changed:
        return filesChanged(again);
    }
    return {};
}

DeployOffer::DeployOffer(FilesStore &files, const BuildSessionFields &session, const WorkspaceState &state,
                         const ProjectPresence &presence, QObject *parent)
    : QObject(parent), m_files(files), m_session(session), m_state(state), m_presence(presence)
{
    connect(&m_presence, &ProjectPresence::missingChanged, this, &DeployOffer::changed);
    connect(&m_session, &BuildSessionFields::changed, this, [this] {
        const QString status = m_session.status();
        const bool succeeded = status == "success"_L1;
        const bool failed = status == "failed"_L1;
        // A check under way shows in the session ("running", "verifying", "Starting … build…").
        if (!succeeded && !failed && status != "cancelled"_L1)
            m_checkOpen = true;
        // The session's signal covers all its fields, so a new log line comes here with the status
        // unchanged. Comparing with the remembered flags lets only the turn to success or failure
        // act; m_checkOpen also keeps out a success that no check came before.
        if (succeeded && !m_sessionSucceeded && m_checkOpen)
            notePass();
        else if (failed && !m_sessionFailed)
            withdraw();
        m_sessionSucceeded = succeeded;
        m_sessionFailed = failed;
    });
    // This road doesn't ask for an open check: each change of the flag to true counts as a pass.
    // The flag going false is left to the session's status.
    connect(&m_state, &WorkspaceState::lastLocalBuildOkChanged, this, [this] {
        if (m_state.lastLocalBuildOk())
            notePass();
    });
    connect(&m_files, &FilesStore::filesChanged, this, &DeployOffer::publish);
}

DeployOffer::Files DeployOffer::files() const
{
    if (m_readingBack)
        return Files::ReadingBack;
    // If the check passed at revision 7 and an edit moves the store to 8, the result is Changed.
    // With no recorded revision it is Changed as well.
    return m_passedRevision && *m_passedRevision == m_files.filesRevision() ? Files::AsChecked : Files::Changed;
}

QString DeployOffer::whyOff() const
{
    return whyOff(m_presence.readOnlyReason(), m_state.lastLocalBuildOk(), m_session.status(), files(), m_checkAgain);
}

void DeployOffer::setCheckAgain(CheckAgain again)
{
    if (std::exchange(m_checkAgain, again) != again)
        Q_EMIT changed();
}

void DeployOffer::noteCheckBegun()
{
    m_checkOpen = true;
}

void DeployOffer::notePass()
{
    m_checkOpen = false;
    // Set before publish, so listeners see ReadingBack at once, and file changes found during the
    // reading don't show as Changed.
    m_readingBack = true;
    publish();
    readBack(++m_passes);
}

// The newest word on the files is a failure: the pass before it, or one still reading back, no
// longer stands.
void DeployOffer::withdraw()
{
    // Raising the counter without starting a reading makes one still in flight find a different
    // number and return, so it cannot restore the offer after the failure.
    ++m_passes;
    m_passedRevision.reset();
    m_readingBack = false;
    publish();
}

QCoro::Task<> DeployOffer::readBack(quint64 pass)
{
    // This object may be destroyed while the disk is read. The pointer is therefore tested before
    // any member is touched, m_passes included.
    const QPointer<DeployOffer> self(this);
    co_await m_files.readBackDisk();
    // A later check passed meanwhile: its own reading back decides.
    if (!self || pass != m_passes)
        co_return;
    // Taken after the reading, so changes it brought into the store belong to the accepted
    // revision. Taken before, the check's own output would withdraw the offer.
    m_passedRevision = m_files.filesRevision();
    m_readingBack = false;
    publish();
}

void DeployOffer::publish()
{
    const Files now = files();
    // Many file changes leave the state as it was: once it is Changed, further edits emit nothing.
    if (now == m_shown)
        return;
    // Updated before the signal, so a slot that leads back here compares with the current state
    // and doesn't emit it twice.
    m_shown = now;
    Q_EMIT changed();
}

} // namespace qel
