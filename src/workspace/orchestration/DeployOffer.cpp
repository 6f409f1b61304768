#include "workspace/orchestration/DeployOffer.h"

#include "workspace/build/BuildSessionFields.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/ProjectPresence.h"
#include "workspace/orchestration/WorkspaceState.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace qel {

const QString DeployOffer::kNoCheckPassed = u"Deploy opens after a successful local build — press Run first"_s;
const QString DeployOffer::kReadingBack =
    u"Reading back what the successful run left on disk — Deploy opens in a moment"_s;
const QString DeployOffer::kFilesChanged =
    u"The project's files changed since its last successful local run — press Run again before deploying"_s;

QString DeployOffer::whyOff(const QString &readOnlyReason, bool lastLocalBuildOk, const QString &sessionStatus,
                            Files files)
{
    if (!readOnlyReason.isEmpty())
        return readOnlyReason;
    if (!lastLocalBuildOk && sessionStatus != "success"_L1)
        return kNoCheckPassed;
    switch (files) {
    case Files::AsChecked:
        break;
    case Files::ReadingBack:
        return kReadingBack;
    case Files::Changed:
        return kFilesChanged;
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
    return whyOff(m_presence.readOnlyReason(), m_state.lastLocalBuildOk(), m_session.status(), files());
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
