/*
 * Sets up a window-modal dialog with one column, sized from a table of measures for the kind of
 * sheet. The width is fixed at construction. The height is either fixed there too or worked out
 * from the content at each show, and again when fitHeight is called.
 */
#include "workspace/window/SheetFrame.h"

#include "widgets/QELTheme.h"
#include "widgets/ThemedLabel.h"

#include <QBoxLayout>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

QString titleOf(WorkspaceSheet sheet)
{
    // Without a default case the compiler can warn when a new sheet has no title. The end of the
    // function must not be reached, and the measures below follow the same pattern.
    switch (sheet) {
    case WorkspaceSheet::NewFile:
        return u"New file"_s;
    case WorkspaceSheet::NewFolder:
        return u"New folder"_s;
    case WorkspaceSheet::FrameworkPicker:
        return u"Choose framework(s) to build"_s;
    case WorkspaceSheet::DeployChoice:
        return u"Deploy web app"_s;
    case WorkspaceSheet::History:
        return u"History & revert"_s;
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace

// The values stand in the order spacing, inset, width, height. History's {12, 20, 520, 420} gives
// 12 between items, a margin of 20 on each side and a window of 520 by 420; nullopt leaves the
// height to fitHeight.
SheetFrame::Metrics SheetFrame::Metrics::of(WorkspaceSheet sheet)
{
    switch (sheet) {
    case WorkspaceSheet::NewFile:
    case WorkspaceSheet::NewFolder:
        return {16, 24, 420, std::nullopt};
    case WorkspaceSheet::FrameworkPicker:
        return {16, 24, 460, std::nullopt};
    case WorkspaceSheet::DeployChoice:
        return {14, 24, 480, std::nullopt};
    case WorkspaceSheet::History:
        return {12, 20, 520, 420};
    }
    Q_UNREACHABLE();
    return {};
}

SheetFrame::SheetFrame(WorkspaceSheet sheet, QWidget *parent)
    : QDialog(parent), m_sheet(sheet), m_column(new QVBoxLayout(this))
{
    // The window's title names the sheet for screen readers and window lists.
    setWindowTitle(titleOf(sheet));
    setWindowModality(Qt::WindowModal);
    QELTheme::fillBackground(*this, QELTheme::bg());

    const Metrics metrics = Metrics::of(sheet);
    m_column->setContentsMargins(metrics.inset, metrics.inset, metrics.inset, metrics.inset);
    m_column->setSpacing(metrics.spacing);
    setFixedWidth(metrics.width);
    if (metrics.height)
        setFixedHeight(*metrics.height);
}

void SheetFrame::fitHeight()
{
    if (Metrics::of(m_sheet).height)
        return;
    // Drops the cached sizes, so that a text changed since the last layout is measured anew.
    m_column->invalidate();
    // Wrapped labels need more height in a narrow window, so the column is asked for its height at
    // the fixed width. It answers -1 when no item's height depends on the width, and the plain
    // size hint is used then.
    const int forWidth = m_column->totalHeightForWidth(width());
    setFixedHeight(forWidth > 0 ? forWidth : m_column->totalSizeHint().height());
}

QLabel *SheetFrame::headline(const QString &title)
{
    return ThemedLabel::make(title, QELTheme::font(13, QFont::DemiBold), QELTheme::text(), this);
}

// The height is set before QDialog's handler runs, because that handler places the dialog by its
// size.
void SheetFrame::showEvent(QShowEvent *event)
{
    fitHeight();
    QDialog::showEvent(event);
}

} // namespace qel
