#pragma once

#include "workspace/chat/ChatBuildAction.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace qel {

// What the workspace does for a chat request. Each callback is a plain function that returns the
// task of a coroutine taking its arguments by value: a capturing lambda must not be a coroutine.
// The store keeps them only while the request runs.
struct ChatCallbacks {
    // A file the agents wrote: the workspace stores it, selects and shows it. Without it the request
    // stores the file in the file store itself.
    std::function<QCoro::Task<>(QString path, QString content)> onFileUpdated = {};
    // Once a request's files were merged and saved: the workspace reloads them.
    std::function<QCoro::Task<>()> onFilesChanged = {};
    // The build, run, deploy or repair that follows; without it no build is handed over.
    std::function<QCoro::Task<>(ChatBuildAction action)> onBuildAction = {};
};

} // namespace qel
