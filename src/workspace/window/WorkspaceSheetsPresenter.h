#pragma once

#include "workspace/orchestration/WorkspaceSheets.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace qel {

class SheetFrame;

// Presents the window's sheets while their flags are set: setting a flag opens the sheet's frame
// over the window, clearing it closes the frame, and a frame the user dismisses (Escape) clears
// its flag. Nothing else runs on closing. Each sheet's view fills its frame through the content
// given for it; a sheet without one opens as an empty frame.
class WorkspaceSheetsPresenter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceSheetsPresenter)

public:
    // Fills a new frame from the state of the moment; runs each time the sheet opens.
    using Content = std::function<void(SheetFrame &frame)>;

    // The frames are children of the window and go with it.
    WorkspaceSheetsPresenter(WorkspaceSheets &sheets, QWidget &window);

    void setContent(WorkspaceSheet sheet, Content content);
    // The open frame of the sheet, if any.
    SheetFrame *frame(WorkspaceSheet sheet) const { return m_frames.value(sheet); }

private:
    void follow(WorkspaceSheet sheet);

    WorkspaceSheets &m_sheets;
    QWidget &m_window;
    QHash<WorkspaceSheet, Content> m_contents;
    QHash<WorkspaceSheet, QPointer<SheetFrame>> m_frames;
};

} // namespace qel
