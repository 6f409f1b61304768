#pragma once

#include "workspace/orchestration/DeployOffer.h"
#include "workspace/repair/FrameworkKind.h"
#include "workspace/run/LiveRunSession.h"

#include <QList>
#include <QString>

#include <functional>

namespace qel {

// Which of the toolbar's action buttons show and which can be pressed, from the workspace's
// stores and state. The toolbar only applies it.
struct ToolbarRules {
    struct Input {
        bool pipelineBusy = false;
        bool runPending = false;
        QString mode = {};
        QString selectedId = {};
        bool isWebFramework = false;
        bool hasMultiFramework = false;
        bool lastLocalBuildOk = false;
        QString sessionStatus = {};
        // Against the check that passed.
        DeployOffer::Files deployFiles = DeployOffer::Files::AsChecked;
        LiveRunSession::Kind liveKind = LiveRunSession::Kind::None;
        bool chatBusy = false;
        bool chatBuilding = false;
        bool building = false;
        bool fixRunning = false;
        bool hasJobLogs = false;
        bool hasJobErrors = false;
        QString selectedPath = {};
        bool dirty = false;
        // Why nothing may go to the service for the project; empty while it may.
        QString readOnlyReason = {};
    };

    // Exactly one of Stop all and Run shows: Stop all while the pipeline is busy or an app or a
    // development server is live.
    bool showStop = false;
    bool showRun = true;
    QString runLabel;
    bool runEnabled = true;
    bool deployEnabled = false;
    bool showFlutterGroup = false; // Hot Reload, Hot Restart
    bool showWebGroup = false;     // Refresh, Open, Restart Dev
    bool fixEnabled = false;
    bool saveEnabled = false;
    // Why each button that can be off is off; empty while it is on.
    QString runOffReason;
    QString deployOffReason;
    QString fixOffReason;
    QString saveOffReason;

    static ToolbarRules make(const Input &input);

    // "Run" for the mode "run", else the mode with each word capitalised ("apk" → "Apk").
    static QString runLabelFor(const QString &mode);
    // Next.js without Flutter among the detected kinds, else whatever detectOne finds is Next.js.
    static bool isWebFramework(const QList<FrameworkKind> &detected, const std::function<FrameworkKind()> &detectOne);
    static bool hasMultiFramework(const QList<FrameworkKind> &detected) { return detected.size() > 1; }
};

} // namespace qel
