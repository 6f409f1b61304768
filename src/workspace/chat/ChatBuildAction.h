#pragma once

#include <QString>

#include <optional>

namespace qel {

// What the chat asks the workspace to do: a local build, run, deploy or repair, or a question back
// to the user. The "codegenThen" kinds ask for a generation first and carry the build that follows it.
// Two actions are equal when their kind and payload are.
class ChatBuildAction final
{
public:
    enum class Kind {
        NextBuild,
        UniversalRepair,
        CodegenThenNext,
        CodegenThenRepair,
        ClarifyTargets,
        FlutterBuild,
        OfferDeploy,
        CodegenThenFlutter,
        BuildBoth,
    };

    static ChatBuildAction nextBuild(bool deployAfter) { return {Kind::NextBuild, deployAfter, {}}; }
    static ChatBuildAction universalRepair(const QString &stack) { return {Kind::UniversalRepair, false, stack}; }
    static ChatBuildAction codegenThenNext(bool deployAfter) { return {Kind::CodegenThenNext, deployAfter, {}}; }
    static ChatBuildAction codegenThenRepair(const QString &stack) { return {Kind::CodegenThenRepair, false, stack}; }
    static ChatBuildAction clarifyTargets(const QString &message) { return {Kind::ClarifyTargets, false, message}; }
    static ChatBuildAction flutterBuild() { return {Kind::FlutterBuild, false, {}}; }
    static ChatBuildAction offerDeploy() { return {Kind::OfferDeploy, false, {}}; }
    static ChatBuildAction codegenThenFlutter() { return {Kind::CodegenThenFlutter, false, {}}; }
    static ChatBuildAction buildBoth() { return {Kind::BuildBoth, false, {}}; }

    Kind kind() const { return m_kind; }
    // NextBuild and CodegenThenNext: the deploy step follows a successful build.
    bool deployAfter() const { return m_deployAfter; }
    // UniversalRepair and CodegenThenRepair: the stack to repair.
    const QString &stack() const { return m_text; }
    // ClarifyTargets: the question shown to the user.
    const QString &message() const { return m_text; }

    // A generation runs before the build.
    bool generatesFirst() const;
    // The build a "codegenThen" action hands over once its generation ended; absent for the others.
    std::optional<ChatBuildAction> buildAfterGeneration() const;

    // The one-line text the feed and the transcript show when the action is handed to the workspace.
    QString label() const;

    friend bool operator==(const ChatBuildAction &, const ChatBuildAction &) = default;

private:
    ChatBuildAction(Kind kind, bool deployAfter, const QString &text)
        : m_kind(kind), m_deployAfter(deployAfter), m_text(text)
    {
    }

    Kind m_kind;
    bool m_deployAfter;
    QString m_text; // the stack or the message, by kind
};

} // namespace qel
