#pragma once

#include <QString>

namespace qel {

class Workspace;

// Why no repair may start now, whichever control would start it: the toolbar's Fix, the chat's
// Fix issues, the Build tab's and the editor's Fix with AI, the Issues tab's Fix all with AI. Each
// control adds its own conditions after these.
struct RepairRules {
    struct Input {
        // Why nothing may go to the service for the project; empty while it may.
        QString readOnlyReason = {};
        bool chatBusy = false;
        // The chat's build runs in the project's folder.
        bool chatBuilding = false;
    };

    // Empty when a repair may start.
    static QString offReason(const Input &input);
    // The same, of the workspace as it is now.
    static QString offReason(const Workspace &workspace);
    // Why no repair starts while the chat's follow-up build runs in the project's folder.
    static QString chatBuildingReason();
    // What the chat says of a repair asked for that cannot start, and why.
    static QString refusedLine(const QString &why);
};

} // namespace qel
