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
        const bool succeeded = m_session.status() == "success"_L1;
        if (succeeded && !m_sessionSucceeded)
            notePass();
        m_sessionSucceeded = succeeded;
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

void DeployOffer::notePass()
{
    m_readingBack = true;
    publish();
    readBack(++m_passes);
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
