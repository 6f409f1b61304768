#pragma once

#include "workspace/build/BuildIssueItem.h"
#include "workspace/build/BuildTimelineEntry.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace qel {

// What the window reads of the project's build session: its status, log and error lines, issue
// rows and timeline, and whether a build or a repair pass runs. The build session store provides them; the window and
// the orchestrator know only this. Main thread only.
class BuildSessionFields : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BuildSessionFields)

public:
    ~BuildSessionFields() override = default;

    // Empty until a build starts; then "Starting <label> build…", a job status or a word the
    // workspace sets ("success", "failed", "cancelled", ...).
    virtual QString status() const = 0;
    virtual QStringList logs() const = 0;
    // The error lines, without device-status noise.
    virtual QStringList errors() const = 0;
    virtual bool isBuilding() const = 0;
    virtual bool isFixing() const = 0;
    // The issue rows: from the error lines and the editor's rescans.
    virtual QList<BuildIssueItem> issues() const = 0;
    // Oldest first.
    virtual QList<BuildTimelineEntry> timeline() const = 0;

Q_SIGNALS:
    // Any field changed.
    void changed();

protected:
    explicit BuildSessionFields(QObject *parent = nullptr) : QObject(parent) {}
};

} // namespace qel
