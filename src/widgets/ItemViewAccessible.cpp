/*
 * Presents an item view to assistive tools as a flat list of children: the shown rows first, then
 * the widgets in the viewport. A factory makes the view's interface, which builds its row list
 * when first asked and registers a row's interface only when that row is asked for. The list and
 * the registered ids are kept side by side, index for index, and are dropped together when the
 * model's structure or a tree's folding changes. A row holds only guarded pointers and a
 * persistent index, so one that outlives its view or model row reports itself invalid.
 */
#include "widgets/ItemViewAccessible.h"

#include "widgets/RowActivation.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QListView>
#include <QPointer>
#include <QTreeView>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

bool isTree(const QAbstractItemView &view)
{
    return qobject_cast<const QTreeView *>(&view) != nullptr;
}

// One row of the view, alive while its view and its model row are.
class ItemRowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    ItemRowAccessible(QAbstractItemView &view, RowActivation &activation, const QModelIndex &index)
        : m_view(&view), m_activation(&activation), m_index(index)
    {
    }

    bool isValid() const override { return m_view && m_activation && m_index.isValid(); }
    // A row is no QObject, which is why indexOfChild() tells rows by their registered ids and only
    // widgets by their object.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        switch (kind) {
        case QAccessible::Name: {
            const QString spoken = m_index.data(Qt::AccessibleTextRole).toString();
            // The model's accessible text wins, and the displayed text stands in when that is
            // empty.
            return spoken.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : spoken;
        }
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }

    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // visualRect() answers in viewport coordinates, so the viewport, not the view with its
        // frame and headers, maps them to the screen.
        const QRect row = m_view->visualRect(m_index);
        return QRect(m_view->viewport()->mapToGlobal(row.topLeft()), row.size());
    }

    QAccessible::Role role() const override
    {
        return m_view && isTree(*m_view) ? QAccessible::TreeItem : QAccessible::ListItem;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = m_view->focusPolicy() != Qt::NoFocus;
        state.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        // The current row stays active when the view loses the focus, while focused needs both.
        state.active = m_view->currentIndex() == m_index;
        if (const QItemSelectionModel *selection = m_view->selectionModel())
            state.selected = selection->isSelected(m_index);
        const QRect row = m_view->visualRect(m_index);
        state.invisible = row.isEmpty();
        state.offscreen = !m_view->viewport()->rect().intersects(row);
        if (isTree(*m_view) && m_index.model()->hasChildren(m_index)) {
            const bool expanded = static_cast<const QTreeView *>(m_view.data())->isExpanded(m_index);
            state.expandable = true;
            state.expanded = expanded;
            state.collapsed = !expanded;
        }
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters because the result is a void pointer: with two base classes, the action
        // part does not start at the address of the object itself.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }

    QStringList keyBindingsForAction(const QString &name) const override
    {
        return name == pressAction() ? QStringList{u"Return"_s} : QStringList();
    }

    void doAction(const QString &name) override
    {
        if (!isValid())
            return;
        if (name == pressAction()) {
            // Activating may change the model, and forgetRows() then deletes this object, so no
            // member is used after this call.
            m_activation->activate(m_index);
        } else if (name == setFocusAction()) {
            m_view->setFocus(Qt::OtherFocusReason);
            m_view->setCurrentIndex(m_index);
        }
    }

private:
    QPointer<QAbstractItemView> m_view;
    QPointer<RowActivation> m_activation;
    const QPersistentModelIndex m_index;
};

// Returning null leaves the object to Qt's other factories, so a view without a RowActivation
// keeps Qt's own interface.
QAccessibleInterface *makeItemViewAccessible(const QString &className, QObject *object)
{
    auto *view = qobject_cast<QAbstractItemView *>(object);
    // Asked once per class on the way up from the object's own: answering for its own class
    // comes before Qt's answers for the item view classes it derives from.
    if (!view || className != QLatin1StringView(object->metaObject()->className()))
        return nullptr;
    RowActivation *activation = RowActivation::of(*view);
    return activation ? new ItemViewAccessible(*view, *activation) : nullptr;
}

} // namespace

void ItemViewAccessible::install()
{
    // Qt keeps a factory function once, so installing it again adds nothing.
    QAccessible::installFactory(&makeItemViewAccessible);
}

ItemViewAccessible::ItemViewAccessible(QAbstractItemView &view, RowActivation &activation)
    : QAccessibleWidget(&view, isTree(view) ? QAccessible::Tree : QAccessible::List), m_activation(activation)
{
    if (QAbstractItemModel *model = view.model()) {
        // Data changes need no connection, since rows read their texts and states from the index
        // when asked. The connections hang on m_modelWatch because this class is no QObject: they
        // end when that member is destroyed, before the captured pointer can dangle.
        const auto forget = [this] { forgetRows(); };
        QObject::connect(model, &QAbstractItemModel::modelReset, &m_modelWatch, forget);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, &m_modelWatch, forget);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &m_modelWatch, forget);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &m_modelWatch, forget);
        QObject::connect(model, &QAbstractItemModel::rowsMoved, &m_modelWatch, forget);
    }
    // Folding changes which rows are shown without a signal from the model.
    if (auto *tree = qobject_cast<QTreeView *>(&view)) {
        QObject::connect(tree, &QTreeView::expanded, &m_modelWatch, [this] { forgetRows(); });
        QObject::connect(tree, &QTreeView::collapsed, &m_modelWatch, [this] { forgetRows(); });
    }
}

ItemViewAccessible::~ItemViewAccessible()
{
    forgetRows();
}

QAbstractItemView &ItemViewAccessible::view() const
{
    return *static_cast<QAbstractItemView *>(widget());
}

QList<QWidget *> ItemViewAccessible::shownWidgets() const
{
    QList<QWidget *> shown;
    for (QObject *child : view().viewport()->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        // isHidden() asks about the widget itself, so the children stay the same while the whole
        // window is hidden.
        if (widget && !widget->isHidden())
            shown.append(widget);
    }
    return shown;
}

QAccessibleInterface *ItemViewAccessible::child(int index) const
{
    const QList<QPersistentModelIndex> &shown = rows();
    // Widgets are numbered on from the rows: with 5 rows and 2 widgets, index 6 is widget 1, and
    // index 7 gives value(2), a null pointer, and so no child.
    if (index >= shown.size())
        return QAccessible::queryAccessibleInterface(shownWidgets().value(index - shown.size()));
    // A negative index is below the size too and ends here, as does a row whose model index has
    // died while the list still holds it.
    if (index < 0 || !shown.at(index).isValid())
        return nullptr;
    // An id of 0 marks a row not asked for yet. Once registered, the row gives the same interface
    // on each call until forgetRows(). The rows() call above has sized m_rowIds to match.
    QAccessible::Id &id = m_rowIds[index];
    if (id == 0)
        id = QAccessible::registerAccessibleInterface(new ItemRowAccessible(view(), m_activation, shown.at(index)));
    return QAccessible::accessibleInterface(id);
}

int ItemViewAccessible::childCount() const
{
    return int(rows().size() + shownWidgets().size());
}

int ItemViewAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child)
        return -1;
    if (auto *widget = qobject_cast<QWidget *>(child->object())) {
        const qsizetype shown = shownWidgets().indexOf(widget);
        return shown < 0 ? -1 : int(rows().size() + shown);
    }
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child));
    // Without the check, an id of 0 would match the first row not yet registered. A row from an
    // earlier list has an id that is no longer here and gives -1.
    return id == 0 ? -1 : int(m_rowIds.indexOf(id));
}

QAccessibleInterface *ItemViewAccessible::childAt(int x, int y) const
{
    const QPoint local = view().viewport()->mapFromGlobal(QPoint(x, y));
    // Widgets come before rows because they lie on top of them in the viewport; their geometry and
    // indexAt() both use its coordinates.
    for (QWidget *widget : shownWidgets()) {
        if (widget->geometry().contains(local))
            return QAccessible::queryAccessibleInterface(widget);
    }
    const QModelIndex index = view().indexAt(local);
    // The list holds column 0 only, so a hit on column 2 of a row is looked up by that row's first
    // cell.
    const qsizetype row = index.isValid() ? rows().indexOf(index.siblingAtColumn(0)) : -1;
    return row < 0 ? nullptr : child(int(row));
}

QAccessibleInterface *ItemViewAccessible::focusChild() const
{
    const QModelIndex current = view().currentIndex();
    // When the focus is in a widget inside the view, such as an editor, the view itself lacks it
    // and no row is reported.
    const qsizetype row = current.isValid() && view().hasFocus() ? rows().indexOf(current.siblingAtColumn(0)) : -1;
    return row < 0 ? nullptr : child(int(row));
}

const QList<QPersistentModelIndex> &ItemViewAccessible::rows() const
{
    // Filled on demand and kept until forgetRows(), with one id slot for each row. The returned
    // reference is good only until then.
    if (!m_rows) {
        QList<QPersistentModelIndex> shown;
        appendRowsBelow(view().rootIndex(), shown);
        m_rows = std::move(shown);
        m_rowIds = QList<QAccessible::Id>(m_rows->size(), 0);
    }
    return *m_rows;
}

// Walks depth first, so the order is the one on screen: an expanded A with children A1 and A2,
// followed by B, gives A, A1, A2, B. With A folded it gives A, B.
void ItemViewAccessible::appendRowsBelow(const QModelIndex &parent, QList<QPersistentModelIndex> &rows) const
{
    const QAbstractItemModel *model = view().model();
    if (!model)
        return;
    const auto *tree = qobject_cast<const QTreeView *>(&view());
    const auto *list = qobject_cast<const QListView *>(&view());
    for (int row = 0, count = model->rowCount(parent); row < count; ++row) {
        if ((tree && tree->isRowHidden(row, parent)) || (list && list->isRowHidden(row)))
            continue;
        const QModelIndex index = model->index(row, 0, parent);
        rows.append(index);
        if (tree && tree->isExpanded(index))
            appendRowsBelow(index, rows);
    }
}

void ItemViewAccessible::forgetRows()
{
    // Registered interfaces belong to Qt's accessibility cache, so they are released there by id;
    // slots still at 0 never had one. List and ids must go together, because child() uses one
    // index for both.
    for (const QAccessible::Id id : std::as_const(m_rowIds)) {
        if (id != 0)
            QAccessible::deleteAccessibleInterface(id);
    }
    m_rowIds.clear();
    m_rows.reset();
}

} // namespace qel
