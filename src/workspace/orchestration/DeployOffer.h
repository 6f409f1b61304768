#pragma once

#include "workspace/run/LiveRunSession.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>

#include <optional>

namespace qel {

class BuildSessionFields;
class FilesStore;
class ProjectPresence;
class WorkspaceState;

// The one owner of whether the project's files passed their check, and so whether the project is
// offered for deploy: a check on this computer passed (a local build, or a run whose page
// answered) and the project's files are still the ones it passed with. Any change to them since
// (an edit, a file of the agents, a repair, a change on disk the app read back) withdraws the
// offer until a check passes again, and so does a failure the session shows after the pass (the
// live page answering an error). A pass counts once per check begun: a success the session takes
// again later (a copy of an older word) is no new pass. What the check's own tools wrote meanwhile
// (Next.js writes next-env.d.ts as it starts) is what the check saw: right after it passes, the
// disk is read back first, and the offer stands from then on. A project the service no longer has
// is offered nothing. Every road to the deploy sheet asks it: the toolbar's Deploy, the sheet's
// buttons, the chat's "deploy it" and the deploy actions. Main thread only.
class DeployOffer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeployOffer)

public:
    // The project's files against the last check that passed.
    enum class Files {
        AsChecked,
        ReadingBack, // the check just passed: what it left on disk is being read back
        Changed,     // or no check passed yet
    };

    // What checks the project again, as the toolbar shows it: the words of an offer withheld name
    // what is on screen.
    enum class CheckAgain {
        Run,
        RestartDev,     // the web server is live: its Restart Dev stands where Run was
        RunUnderWay,    // Stop all stands there: a run, a repair or the chat is at work
        StopAllThenRun, // a live app holds Stop all there
    };
    static CheckAgain checkAgainFor(bool pipelineBusy, LiveRunSession::Kind live);

    static const QString kReadingBack;
    // No check passed yet (or one is under way).
    static QString noCheckPassed(CheckAgain again);
    // The newest check failed.
    static QString checkFailed(CheckAgain again);
    static QString filesChanged(CheckAgain again);

    // Why no deploy is offered; empty when it is. readOnlyReason: why nothing may go to the service
    // for the project, empty while it may.
    static QString whyOff(const QString &readOnlyReason, bool lastLocalBuildOk, const QString &sessionStatus,
                          Files files, CheckAgain again);

    // The stores outlive it.
    DeployOffer(FilesStore &files, const BuildSessionFields &session, const WorkspaceState &state,
                const ProjectPresence &presence, QObject *parent = nullptr);

    Files files() const;
    QString whyOff() const;
    bool holds() const { return whyOff().isEmpty(); }
    // What the toolbar shows to check the project again.
    void setCheckAgain(CheckAgain again);

    // A check of the project began (a run, a repair's check, the service's build the session
    // shows): the next success the session shows is its pass, as it is after the session showed a
    // check under way.
    void noteCheckBegun();

Q_SIGNALS:
    // files() or the words of why no deploy is offered changed.
    void changed();

private:
    void notePass();
    void withdraw();
    QCoro::Task<> readBack(quint64 pass);
    void publish();

    FilesStore &m_files;
    const BuildSessionFields &m_session;
    const WorkspaceState &m_state;
    const ProjectPresence &m_presence;
    // The files' revision the last check passed with.
    std::optional<quint64> m_passedRevision;
    quint64 m_passes = 0;
    bool m_readingBack = false;
    // A check began, or showed under way, since the last pass was taken.
    bool m_checkOpen = true;
    bool m_sessionSucceeded = false;
    bool m_sessionFailed = false;
    Files m_shown = Files::Changed;
    CheckAgain m_checkAgain = CheckAgain::Run;
};

} // namespace qel
