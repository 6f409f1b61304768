#include "workspace/window/WorkspaceSplitArea.h"

#include "widgets/QELTheme.h"
#include "workspace/window/PaneBounds.h"
#include "workspace/window/PaneSlot.h"

#include <QResizeEvent>
#include <QSplitter>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// The panes whose size the user sets beside the editor.
constexpr WorkspacePane kSizedPanes[] = {WorkspacePane::SidePanel, WorkspacePane::BottomPane, WorkspacePane::ChatPane};

// Thin lines in the border colour; a pane is dragged down to its minimum, never collapsed.
void styleSplit(QSplitter &split)
{
    split.setChildrenCollapsible(false);
    split.setHandleWidth(1);
    split.setStyleSheet(u"QSplitter::handle { background: %1; }"_s.arg(QELTheme::css(QELTheme::border())));
}

} // namespace

WorkspaceSplitArea::WorkspaceSplitArea(WorkspaceLayout &layout, QWidget *parent)
    : QSplitter(Qt::Horizontal, parent), m_layout(layout), m_column(new QSplitter(Qt::Vertical, this)),
      m_side(new PaneSlot(u"sidePanel"_s, QELTheme::sidebar(), this)),
      m_editor(new PaneSlot(u"editorPane"_s, QELTheme::bg(), m_column)),
      m_bottom(new PaneSlot(u"bottomPane"_s, QELTheme::bg(), m_column)),
      m_chat(new PaneSlot(u"chatPane"_s, QELTheme::sidebar(), this)), m_filler(new QWidget(this))
{
    styleSplit(*this);
    styleSplit(*m_column);
    QELTheme::fillBackground(*m_filler, QELTheme::bg());
    addWidget(m_side);
    addWidget(m_column);
    addWidget(m_chat);
    addWidget(m_filler);
    m_column->addWidget(m_editor);
    m_column->addWidget(m_bottom);
    // The editor takes what the window gains or loses; the others keep their size.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setStretchFactor(2, 0);
    setStretchFactor(3, 1);
    m_column->setStretchFactor(0, 1);
    m_column->setStretchFactor(1, 0);
    m_editor->setMinimumSize(PaneBounds::editorPaneMinimum);

    connect(&m_layout, &WorkspaceLayout::panesChanged, this, &WorkspaceSplitArea::followLayout);
    // What the user drags is the size a pane keeps while the window changes.
    connect(this, &QSplitter::splitterMoved, this, &WorkspaceSplitArea::rememberSizes);
    connect(m_column, &QSplitter::splitterMoved, this, &WorkspaceSplitArea::rememberSizes);
    followLayout();
}

QWidget *WorkspaceSplitArea::paneWidget(WorkspacePane pane) const
{
    switch (pane) {
    case WorkspacePane::SidePanel:
        return m_side;
    case WorkspacePane::EditorColumn:
        return m_column;
    case WorkspacePane::BottomPane:
        return m_bottom;
    case WorkspacePane::ChatPane:
        return m_chat;
    }
    Q_UNREACHABLE();
    return nullptr;
}

const QSplitter *WorkspaceSplitArea::splitOf(WorkspacePane pane) const
{
    return pane == WorkspacePane::BottomPane ? m_column : this;
}

int WorkspaceSplitArea::paneSize(WorkspacePane pane) const
{
    QWidget *widget = paneWidget(pane);
    if (widget->isHidden())
        return 0;
    const QSplitter *split = splitOf(pane);
    return split->sizes().value(split->indexOf(widget));
}

void WorkspaceSplitArea::followLayout()
{
    rememberSizes();
    for (const WorkspacePane pane : allWorkspacePanes) {
        QWidget *widget = paneWidget(pane);
        const PaneBounds bounds = PaneBounds::of(pane, m_layout.layoutFocus());
        if (pane == WorkspacePane::BottomPane) {
            widget->setMinimumHeight(bounds.minimum);
            widget->setMaximumHeight(bounds.maximum);
        } else {
            widget->setMinimumWidth(bounds.minimum);
            widget->setMaximumWidth(bounds.maximum);
        }
        // An absent pane is hidden, which takes it out of its split altogether.
        widget->setVisible(m_layout.isShown(pane));
    }
    m_filler->setVisible(!m_layout.isShown(WorkspacePane::EditorColumn));
    placeSizes();
}

void WorkspaceSplitArea::rememberSizes()
{
    // Sizes count only where the user could set them: beside the editor. A pane alone just fills,
    // and a pane still at the size it was placed at keeps the size it was placed from.
    if (!m_placed || m_column->isHidden())
        return;
    for (const WorkspacePane pane : kSizedPanes) {
        if (const int size = paneSize(pane); size > 0 && size != m_placedSizes.value(pane))
            m_lastSizes.insert(pane, size);
    }
}

void WorkspaceSplitArea::placeSizes()
{
    if (width() <= 0 || height() <= 0)
        return;
    const LayoutFocus focus = m_layout.layoutFocus();
    const auto sizeOf = [&](WorkspacePane pane) {
        if (!m_layout.isShown(pane))
            return 0;
        const PaneBounds bounds = PaneBounds::of(pane, focus);
        return bounds.clamp(m_lastSizes.value(pane, bounds.ideal));
    };

    int shownInRow = 0;
    for (int i = 0; i < count(); ++i)
        shownInRow += widget(i)->isHidden() ? 0 : 1;
    const int rowRoom = width() - handleWidth() * qMax(shownInRow - 1, 0);
    int side = sizeOf(WorkspacePane::SidePanel);
    if (m_layout.isShown(WorkspacePane::EditorColumn)) {
        int chat = sizeOf(WorkspacePane::ChatPane);
        roomForEditor(rowRoom, side, chat);
        setSizes({side, qMax(rowRoom - side - chat, 0), chat, 0});
    } else {
        // Without the editor the chat takes its room, as far as the chat's bounds allow.
        const PaneBounds chatBounds = PaneBounds::of(WorkspacePane::ChatPane, focus);
        const int chat = m_layout.isShown(WorkspacePane::ChatPane) ? chatBounds.clamp(rowRoom - side) : 0;
        setSizes({side, 0, chat, qMax(rowRoom - side - chat, 0)});
    }

    const int bottom = sizeOf(WorkspacePane::BottomPane);
    m_column->setSizes({qMax(height() - m_column->handleWidth() - bottom, 0), bottom});
    for (const WorkspacePane pane : kSizedPanes)
        m_placedSizes.insert(pane, paneSize(pane));
    m_placed = true;
}

// In a narrow window the chat, then the side panel give up width down to their minimums until the
// editor column has its room: the explorer's and the environment's rows need theirs more than the
// conversation does.
void WorkspaceSplitArea::roomForEditor(int rowRoom, int &side, int &chat) const
{
    int lacking = PaneBounds::editorColumnRoom - (rowRoom - side - chat);
    const LayoutFocus focus = m_layout.layoutFocus();
    for (const auto &[pane, width] :
         {std::pair{WorkspacePane::ChatPane, &chat}, std::pair{WorkspacePane::SidePanel, &side}}) {
        if (lacking <= 0 || *width == 0)
            continue;
        const int given = qMin(lacking, *width - PaneBounds::of(pane, focus).minimum);
        *width -= qMax(given, 0);
        lacking -= qMax(given, 0);
    }
}

void WorkspaceSplitArea::resizeEvent(QResizeEvent *event)
{
    QSplitter::resizeEvent(event);
    // The editor takes what the window gains or loses; the splitter alone would take from every
    // pane alike.
    placeSizes();
}

} // namespace qel
