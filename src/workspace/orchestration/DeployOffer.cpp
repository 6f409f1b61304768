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

DeployOffer::CheckAgain DeployOffer::checkAgainFor(bool pipelineBusy, LiveRunSession::Kind live)
{
    if (live == LiveRunSession::Kind::Web)
        return CheckAgain::RestartDev;
    if (pipelineBusy)
        return CheckAgain::RunUnderWay;
    return live == LiveRunSession::Kind::None ? CheckAgain::Run : CheckAgain::StopAllThenRun;
}

QString DeployOffer::noCheckPassed(CheckAgain again)
{
    const QString opens = u"Deploy opens after a successful local run — "_s;
    switch (again) {
    case CheckAgain::Run:
        return opens + u"press Run first"_s;
    case CheckAgain::RestartDev:
        return opens + u"press Restart Dev first"_s;
    case CheckAgain::RunUnderWay:
        return opens + u"one is under way"_s;
    case CheckAgain::StopAllThenRun:
        return opens + u"press Stop all, then Run"_s;
    }
    return {};
}

QString DeployOffer::checkFailed(CheckAgain again)
{
    const QString failed = u"The project's last local check failed — "_s;
    switch (again) {
    case CheckAgain::Run:
        return failed + u"press Run again once it is fixed"_s;
    case CheckAgain::RestartDev:
        return failed + u"press Restart Dev once it is fixed"_s;
    case CheckAgain::RunUnderWay:
        return failed + u"Deploy opens after the run under way succeeds"_s;
    case CheckAgain::StopAllThenRun:
        return failed + u"press Stop all, then Run, once it is fixed"_s;
    }
    return {};
}

QString DeployOffer::filesChanged(CheckAgain again)
{
    const QString changed = u"The project's files changed since its last successful local run — "_s;
    switch (again) {
    case CheckAgain::Run:
        return changed + u"press Run again before deploying"_s;
    case CheckAgain::RestartDev:
        return changed + u"press Restart Dev before deploying"_s;
    case CheckAgain::RunUnderWay:
        return changed + u"Deploy opens after the run under way succeeds"_s;
    case CheckAgain::StopAllThenRun:
        return changed + u"press Stop all, then Run, before deploying"_s;
    }
    return {};
}

QString DeployOffer::whyOff(const QString &readOnlyReason, bool lastLocalBuildOk, const QString &sessionStatus,
                            Files files, CheckAgain again)
{
    if (!readOnlyReason.isEmpty())
        return readOnlyReason;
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
        if (succeeded && !m_sessionSucceeded && m_checkOpen)
            notePass();
        else if (failed && !m_sessionFailed)
            withdraw();
        m_sessionSucceeded = succeeded;
        m_sessionFailed = failed;
    });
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
    m_readingBack = true;
    publish();
    readBack(++m_passes);
}

// The newest word on the files is a failure: the pass before it, or one still reading back, no
// longer stands.
void DeployOffer::withdraw()
{
    ++m_passes;
    m_passedRevision.reset();
    m_readingBack = false;
    publish();
}

QCoro::Task<> DeployOffer::readBack(quint64 pass)
{
    const QPointer<DeployOffer> self(this);
    co_await m_files.readBackDisk();
    // A later check passed meanwhile: its own reading back decides.
    if (!self || pass != m_passes)
        co_return;
    m_passedRevision = m_files.filesRevision();
    m_readingBack = false;
    publish();
}

void DeployOffer::publish()
{
    const Files now = files();
    if (now == m_shown)
        return;
    m_shown = now;
    Q_EMIT changed();
}

} // namespace qel
