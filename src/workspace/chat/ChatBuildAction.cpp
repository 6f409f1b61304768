#include "workspace/chat/ChatBuildAction.h"

namespace qel {

bool ChatBuildAction::generatesFirst() const
{
    return buildAfterGeneration().has_value();
}

std::optional<ChatBuildAction> ChatBuildAction::buildAfterGeneration() const
{
    switch (m_kind) {
    case Kind::CodegenThenNext:
        return nextBuild(m_deployAfter);
    case Kind::CodegenThenRepair:
        return universalRepair(m_text);
    case Kind::CodegenThenFlutter:
        return flutterBuild();
    case Kind::NextBuild:
    case Kind::UniversalRepair:
    case Kind::ClarifyTargets:
    case Kind::FlutterBuild:
    case Kind::OfferDeploy:
    case Kind::BuildBoth:
        break;
    }
    return std::nullopt;
}

} // namespace qel
