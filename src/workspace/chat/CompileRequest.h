#pragma once

#include "workspace/chat/ChatBuildAction.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace qel {

// One code-generation request as its entry point asks for it.
struct CompileRequest {
    // The most project files one request carries.
    static constexpr int defaultMaxFiles = 48;

    QString prompt;                               // sent unchanged
    QString framework;                            // the project's framework name; sent as "flutter" when empty
    QString compileMode = QStringLiteral("auto"); // "auto" or "build" let a build follow
    bool thinkMax = false;
    bool showUserBubble = true; // the prompt becomes a user line and is recorded in the history
    std::optional<QJsonObject> approvedPlan = std::nullopt;
    std::optional<ChatBuildAction> pendingBuildAction = std::nullopt; // wins over the automatic choice
    // The build when the files after the generation call for none.
    std::optional<ChatBuildAction> fallbackBuildAction = std::nullopt;
    int maxFiles = defaultMaxFiles;
    bool preferPathsFromPrompt = false; // files the prompt names go first
    bool repairs = false;               // a repair request: its files are narrated as repairs
    // A one-issue repair's issue: the files it names change as they arrive, any other only when
    // the answer names it too (RepairPrompts::mayChange).
    std::optional<QString> changesNamedBy = std::nullopt;
    bool userPrompt = false; // the user's own words: a failure gives them back to the composer
};

} // namespace qel
