#pragma once

#include "workspace/orchestration/WorkspaceSheets.h"

#include <QDialog>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace qel {

// The frame of one of the window's sheets: a window-modal panel on the window's background whose
// items stand in one leading-aligned column, with the sheet's spacing, inset and width (and height,
// for the history sheet); the others take their height from their content. The sheet's own view
// fills column().
class SheetFrame final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SheetFrame)

public:
    struct Metrics {
        int spacing;
        int inset;
        int width;
        std::optional<int> height;

        static Metrics of(WorkspaceSheet sheet);
    };

    SheetFrame(WorkspaceSheet sheet, QWidget *parent = nullptr);

    WorkspaceSheet sheet() const { return m_sheet; }
    QVBoxLayout &column() const { return *m_column; }
    // A sheet without a height of its own takes the height of what it holds when it shows; a
    // view that grows or shrinks while shown asks again.
    void fitHeight();
    // The sheet's title in the headline style, for the sheet to place.
    QLabel *headline(const QString &title);

protected:
    void showEvent(QShowEvent *event) override;

private:
    const WorkspaceSheet m_sheet;
    QVBoxLayout *m_column;
};

} // namespace qel
