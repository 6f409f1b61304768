#pragma once

#include "workspace/build/BuildIssueItem.h"
#include "workspace/build/BuildTimelineEntry.h"
#include "workspace/panels/PanelTone.h"
#include "workspace/repair/EditorIssue.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qel {

// What the Issues tab shows: one list of what is wrong (the build session's rows, else rows made
// from the run's error lines and the editor's issues), each with its repair state, and the fix
// timeline. The app's own device-status lines never appear. The panel only draws it.
struct IssuesPanelModel {
    struct Input {
        QList<BuildIssueItem> sessionIssues = {};
        bool sessionFixing = false;
        QList<BuildTimelineEntry> timeline = {};
        QStringList jobErrors = {};
        QList<EditorIssue> editorIssues = {};
        bool chatBusy = false;
        QString chatPhase = {};
        // The repair loop runs.
        bool fixRunning = false;
        // A whole-project scan runs.
        bool scanning = false;
        // What the last scan the user asked for found.
        QString scanSummary = {};
        // Why no repair may start, whichever control asks (the chat's build runs, say); empty
        // while one may.
        QString repairOffReason = {};
        friend bool operator==(const Input &, const Input &) = default;
    };

    struct Row {
        QString id = {};
        QString icon = {};
        PanelTone iconTone = PanelTone::Danger;
        QString source = {}; // upper case
        bool fixing = false;
        bool fixed = false;
        QString message = {};
        QString location = {}; // empty: no location line
        // Where the location points, for opening it.
        QString path = {};
        std::optional<qint64> line = std::nullopt;
        friend bool operator==(const Row &, const Row &) = default;
    };

    struct TimelineLine {
        QString text;
        bool error = false;
        friend bool operator==(const TimelineLine &, const TimelineLine &) = default;
    };

    // The empty text stands in place of the list.
    bool showEmptyText = false;
    QList<Row> rows;
    bool showTimeline = false;
    QList<TimelineLine> timeline;
    // The spinner and repairText in the header.
    bool repairing = false;
    QString repairText;
    // Under the header while not empty.
    QString scanSummary;
    bool scanEnabled = true;
    bool fixAllEnabled = true;
    // Why each button is off; empty while it is on.
    QString scanOffReason;
    QString fixAllOffReason;

    static IssuesPanelModel make(const Input &input);

    // The candidate rows without device-status noise, in order.
    static QList<BuildIssueItem> composeIssues(const Input &input);
    static Row row(const BuildIssueItem &issue);
    // The timeline section shows: some entry has the kind "fix" (its lines may still be none).
    static bool hasFixEntry(const QList<BuildTimelineEntry> &timeline);
    // The "fix" and "error" entries that are not device-status noise, the last 40 of them; none
    // unless the timeline holds a "fix" entry.
    static QList<TimelineLine> timelineLines(const QList<BuildTimelineEntry> &timeline);

    static constexpr qsizetype kTimelineLines = 40;
    static const QString kEmptyText;
};

} // namespace qel
