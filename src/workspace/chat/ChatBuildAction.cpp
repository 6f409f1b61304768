/*
 * Derives from an action's kind which build follows its generation and which text announces it.
 * generatesFirst asks buildAfterGeneration, so the kinds that start with a generation are listed
 * in one switch.
 */
#include "workspace/chat/ChatBuildAction.h"

using namespace Qt::StringLiterals;

namespace qel {

bool ChatBuildAction::generatesFirst() const
{
    return buildAfterGeneration().has_value();
}

std::optional<ChatBuildAction> ChatBuildAction::buildAfterGeneration() const
{
    // Both switches name each kind and have no default, so a compiler that warns about unhandled
    // enum values points here when a kind is added.
    switch (m_kind) {
    case Kind::CodegenThenNext:
        // The deploy wish survives the generation: codegenThenNext(true) hands over
        // nextBuild(true).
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

QString ChatBuildAction::label() const
{
    switch (m_kind) {
    case Kind::NextBuild:
        return u"Building Next.js locally on this computer — no Vercel deploy from Run…"_s;
    case Kind::UniversalRepair:
        // For the repair kinds m_text is the stack, so "python" reads "Building python — analyzing
        // issues…".
        return u"Building "_s + m_text + u" — analyzing issues, fixing, and explaining each repair…"_s;
    case Kind::CodegenThenNext:
        return u"Generating code, then Next.js local build…"_s;
    case Kind::CodegenThenRepair:
        return u"Generating "_s + m_text + u" code, then validate & fix…"_s;
    case Kind::ClarifyTargets:
        return u"Multiple build targets detected — need your choice…"_s;
    case Kind::FlutterBuild:
        return u"Building Flutter app from chat — local only, streaming logs and fixes…"_s;
    case Kind::OfferDeploy:
        return u"Deploy options — your Vercel account or request Qel hosting…"_s;
    case Kind::CodegenThenFlutter:
        return u"Generating code, then Flutter local build…"_s;
    case Kind::BuildBoth:
        return u"Building Flutter + Next.js locally (isolated trees, no Vercel)…"_s;
    }
    return {};
}

} // namespace qel
