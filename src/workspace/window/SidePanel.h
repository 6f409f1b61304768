#pragma once

#include "workspace/orchestration/SideRail.h"

#include <QHash>
#include <QWidget>

class QStackedWidget;

namespace qel {

class FileTreeView;
class SectionLabel;
class Workspace;

// The side panel beside the activity bar: a header with the section's name and a minimise
// button over the section the layout chooses. The explorer is built here and marks the files the
// last issue scan found fault with; the devices and environment sections come from their owners
// through setSection.
class SidePanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidePanel)

public:
    explicit SidePanel(Workspace &workspace, QWidget *parent = nullptr);

    FileTreeView &explorer() const { return *m_explorer; }
    // The view shown for a section; the one there before is deleted.
    void setSection(SideRail rail, QWidget *view);
    QWidget *section(SideRail rail) const { return m_sections.value(rail); }
    QString title() const;

private:
    void showSection();
    void showHealth();
    void selectFile(const QString &path);

    Workspace &m_workspace;
    SectionLabel *m_title;
    QStackedWidget *m_stack;
    FileTreeView *m_explorer;
    QHash<SideRail, QWidget *> m_sections;
};

} // namespace qel
