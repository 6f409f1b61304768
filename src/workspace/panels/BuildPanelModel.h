#pragma once

#include "devices/BuildStep.h"
#include "workspace/panels/PanelTone.h"

#include <QList>
#include <QString>

namespace qel {

// What the Build tab shows, worked out from the device store's Run pipeline and the workspace's
// busy flags. The panel only draws it.
struct BuildPanelModel {
    struct Input {
        QString jobId = {};
        QString jobStatus = {};
        QString buildPhase = {};
        QList<BuildStep> steps = {};
        QString frameworkLabel = {};
        QString runtimeLabel = {};
        QString packageManagerLabel = {};
        QString currentCommand = {};
        QString elapsed = {};
        int attempt = 0;
        int maxAttempts = 0;
        bool hasJobErrors = false;
        bool hasJobLogs = false;
        bool pipelineBusy = false;
        bool chatBusy = false;
        // A Run was asked for and has not returned yet.
        bool runPending = false;
        // The repair loop runs.
        bool fixRunning = false;
        // Why no repair may start, whichever control asks (the chat's build runs, say); empty
        // while one may.
        QString repairOffReason = {};
        // Why nothing may go to the service for the project; empty while it may.
        QString readOnlyReason = {};
    };

    struct Fact {
        QString label;
        QString value;
        friend bool operator==(const Fact &, const Fact &) = default;
    };

    QString title;
    QString status;
    QList<Fact> facts;
    // Empty steps show the hint instead.
    QList<BuildStep> steps;
    // The spinner and Stop.
    bool busy = false;
    QString startTitle;
    bool startEnabled = false;
    bool retryEnabled = false;
    bool sendErrorsEnabled = false;
    bool fixEnabled = false;
    // Why Start and Retry, Send errors and Fix with AI are off; empty while they are on.
    QString runOffReason;
    QString sendErrorsOffReason;
    QString fixOffReason;

    static BuildPanelModel make(const Input &input);

    static const QString kHint;

    // The look of a step's state: a symbol (see SymbolIcon) and its colour.
    static QString stepIcon(BuildStepState state);
    static PanelTone stepTone(BuildStepState state);
};

} // namespace qel
