/*
 * Turns a change of a sheet's flag into a frame opened or dropped, and sends a frame's own
 * dismissal back through the flag, so both ways of closing end in follow.
 */
#include "workspace/window/WorkspaceSheetsPresenter.h"

#include "workspace/window/SheetFrame.h"

namespace qel {

WorkspaceSheetsPresenter::WorkspaceSheetsPresenter(WorkspaceSheets &sheets, QWidget &window)
    : QObject(&window), m_sheets(sheets), m_window(window)
{
    connect(&m_sheets, &WorkspaceSheets::shownChanged, this, &WorkspaceSheetsPresenter::follow);
}

void WorkspaceSheetsPresenter::setContent(WorkspaceSheet sheet, Content content)
{
    m_contents.insert(sheet, std::move(content));
}

void WorkspaceSheetsPresenter::follow(WorkspaceSheet sheet)
{
    if (!m_sheets.isShown(sheet)) {
        if (SheetFrame *frame = m_frames.take(sheet)) {
            frame->hide();
            // Deleted later because this may run inside the frame's own finished signal.
            frame->deleteLater();
        }
        return;
    }
    // An open frame stays as it is when its flag is announced again.
    if (m_frames.value(sheet))
        return;
    auto *frame = new SheetFrame(sheet, &m_window);
    if (const Content content = m_contents.value(sheet))
        content(*frame);
    connect(frame, &QDialog::finished, &m_sheets, [sheets = &m_sheets, sheet] { sheets->setShown(sheet, false); });
    m_frames.insert(sheet, frame);
    frame->open();
}

} // namespace qel
