#pragma once

#include "support/TestSupport.h"
#include "workspace/orchestration/DeployOffer.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceState.h"

namespace qel::test {

// A local build of the workspace's files as they are passed: deploy is offered once what it left
// on disk was read back. False when that did not happen within the bound.
inline bool offerDeploy(Workspace &workspace)
{
    workspace.state().setLastLocalBuildOk(true);
    return waitUntil([&workspace] { return workspace.deployOffer().holds(); });
}

} // namespace qel::test
