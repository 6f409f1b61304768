// The workspace's deploy actions: one request to the service's hosting per choice of the deploy
// sheet, and the offer that follows a successful local build.
#include "workspace/orchestration/WorkspaceOrchestrator.h"

#include "service/APIClient.h"
#include "service/KeychainStore.h"
#include "service/ServicePaths.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/editor/TerminalStore.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/orchestration/DeployOffer.h"
#include "workspace/orchestration/HostingProvision.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceState.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel {

bool WorkspaceOrchestrator::deployWithheld()
{
    const QString why = m_workspace.deployOffer().whyOff();
    if (why.isEmpty())
        return false;
    say(why + u'.');
    return true;
}

// The offer is asked of the files as the disk holds them: another program's change there is read
// back first. No second request starts meanwhile.
QCoro::Task<bool> WorkspaceOrchestrator::mayDeployNow()
{
    const RequestGuard guard(this);
    WorkspaceSheets &sheets = m_workspace.state().sheets();
    sheets.setDeployPending(true);
    co_await m_workspace.files().readBackDisk();
    if (!guard.ownerAlive())
        co_return false;
    sheets.setDeployPending(false);
    co_return !deployWithheld();
}

QCoro::Task<> WorkspaceOrchestrator::deployPressed()
{
    if (m_workspace.state().sheets().deployPending())
        co_return;
    const RequestGuard guard(this);
    const bool offered = co_await mayDeployNow();
    if (guard.ownerAlive() && offered)
        openDeploySheet();
}

QCoro::Task<> WorkspaceOrchestrator::deployToUserVercel(QString token)
{
    if (m_workspace.state().sheets().deployPending())
        co_return;
    announce(WorkspaceAction::DeployToUserVercel);
    const RequestGuard guard(this);
    const bool offered = co_await mayDeployNow();
    if (!guard.ownerAlive() || !offered)
        co_return;
    const QString trimmed = HostingProvision::trimmedToken(token);
    if (trimmed.isEmpty()) {
        say(HostingProvision::blankTokenText);
        co_return;
    }
    // Kept whatever the deploy's outcome: the next opening of the sheet offers it again.
    KeychainStore::store(trimmed, HostingProvision::vercelTokenAccount);
    co_await provision(DeployMode::UserVercel, trimmed);
}

QCoro::Task<> WorkspaceOrchestrator::deployRequestHosting()
{
    if (m_workspace.state().sheets().deployPending())
        co_return;
    announce(WorkspaceAction::DeployRequestHosting);
    const RequestGuard guard(this);
    const bool offered = co_await mayDeployNow();
    if (!guard.ownerAlive() || !offered)
        co_return;
    co_await provision(DeployMode::Platform, {});
}

QCoro::Task<> WorkspaceOrchestrator::requestHostingOnly()
{
    if (m_workspace.state().sheets().deployPending())
        co_return;
    announce(WorkspaceAction::RequestHostingOnly);
    const RequestGuard guard(this);
    const bool offered = co_await mayDeployNow();
    if (!guard.ownerAlive() || !offered)
        co_return;
    co_await provision(DeployMode::Request, {});
}

void WorkspaceOrchestrator::offerDeployAfterSuccess(const QString &frameworkLabel)
{
    announce(WorkspaceAction::OfferDeployAfterSuccess);
    const QString offer = HostingProvision::offerText(frameworkLabel);
    // One success is offered once: the roads that end a run may each reach here.
    const QList<ChatLine> &lines = m_workspace.chat().lines();
    const auto lastSaid = std::find_if(lines.crbegin(), lines.crend(),
                                       [](const ChatLine &line) { return line.role == ChatLine::assistantRole; });
    if (lastSaid != lines.crend() && lastSaid->text == offer)
        return;
    say(offer);
}

QCoro::Task<> WorkspaceOrchestrator::provision(DeployMode mode, QString token)
{
    const RequestGuard guard(this);
    m_workspace.state().sheets().setDeployPending(true);
    m_workspace.terminal().append(HostingProvision::startLine(mode));

    // Named before the co_await. Nothing of the call, the token least of all, is logged.
    ServiceCall call{.path = ServicePaths::hostingProvision,
                     .method = u"POST"_s,
                     .body = HostingProvision::requestBody(m_workspace.project().id(), mode, token)};
    const auto reply = co_await m_workspace.api().requestJSON(std::move(call));
    if (!guard.ownerAlive())
        co_return;
    m_workspace.state().sheets().setDeployPending(false);
    const QString text = reply ? HostingProvision::replyText(mode, *reply, token)
                               : HostingProvision::failureText(mode, reply.error().description(), token);
    say(text);
    m_workspace.terminal().append(HostingProvision::logPrefix + text);
    const std::optional<QString> label = HostingProvision::snapshotLabel(mode);
    if (reply && label)
        co_await m_workspace.history().createSnapshot(*label, m_workspace.files().files());
}

void WorkspaceOrchestrator::say(const QString &chatLine)
{
    m_workspace.chat().appendLine(ChatLine::make(ChatLine::assistantRole, chatLine));
}

} // namespace qel
