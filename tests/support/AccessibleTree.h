#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace qel::test {

// The accessibility tree as an assistive tool reads it, from a widget down; hidden parts are left out.
inline void forEachAccessible(QAccessibleInterface *node, const std::function<void(QAccessibleInterface &)> &visit)
{
    if (!node || !node->isValid() || node->state().invisible)
        return;
    visit(*node);
    for (int i = 0, count = node->childCount(); i < count; ++i)
        forEachAccessible(node->child(i), visit);
}

inline void forEachAccessible(QWidget &root, const std::function<void(QAccessibleInterface &)> &visit)
{
    forEachAccessible(QAccessible::queryAccessibleInterface(&root), visit);
}

// The roles a user acts on: each needs a name.
inline bool isControl(QAccessible::Role role)
{
    static const QSet<QAccessible::Role> controls{
        QAccessible::PushButton,     QAccessible::CheckBox, QAccessible::RadioButton,  QAccessible::ButtonMenu,
        QAccessible::ButtonDropDown, QAccessible::ComboBox, QAccessible::EditableText, QAccessible::SpinBox,
        QAccessible::Slider,         QAccessible::ListItem, QAccessible::TreeItem,     QAccessible::Link,
        QAccessible::PageTab,        QAccessible::List,     QAccessible::Tree};
    return controls.contains(role);
}

// Every control under the widget that an assistive tool cannot name, described by its role and
// the object that carries it.
inline QStringList unnamedControls(QWidget &root)
{
    QStringList unnamed;
    forEachAccessible(root, [&unnamed](QAccessibleInterface &node) {
        if (!isControl(node.role()) || !node.text(QAccessible::Name).trimmed().isEmpty())
            return;
        QObject *object = node.object();
        QAccessibleInterface *parent = object ? nullptr : node.parent();
        if (!object && parent)
            object = parent->object();
        unnamed.append(QStringLiteral("%1 %2 \"%3\"")
                           .arg(QString::fromLatin1(qAccessibleRoleString(node.role())),
                                object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("?"),
                                object ? object->objectName() : QString()));
    });
    return unnamed;
}

// Names that several controls carry because they are one action in several places: Stop all is in
// the toolbar, the chat's header and its composer, the chat focus toggle in the activity bar and
// the chat's header, Rescan in both device lists.
inline const QSet<QString> &oneActionNames()
{
    static const QSet<QString> names{QStringLiteral("Stop all"), QStringLiteral("Focus chat"),
                                     QStringLiteral("Leave chat focus"), QStringLiteral("Rescan")};
    return names;
}

// Counts the names of the controls under the widget, and of the entries of a menu. Rows of lists
// and trees are named by what they show, so they are left out.
inline void countControlNames(QWidget &root, QMap<QString, int> &counts)
{
    forEachAccessible(root, [&counts](QAccessibleInterface &node) {
        const QAccessible::Role role = node.role();
        if ((isControl(role) || role == QAccessible::MenuItem) && role != QAccessible::ListItem
            && role != QAccessible::TreeItem && role != QAccessible::List && role != QAccessible::Tree)
            ++counts[node.text(QAccessible::Name)];
    });
}

// The names that more than one of the counted controls carries, save those of one action.
inline QStringList sharedControlNames(const QMap<QString, int> &counts)
{
    QStringList shared;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > 1 && !oneActionNames().contains(it.key()))
            shared.append(it.key());
    }
    return shared;
}

inline QStringList sharedControlNames(QWidget &root)
{
    QMap<QString, int> counts;
    countControlNames(root, counts);
    return sharedControlNames(counts);
}

inline QAccessibleInterface *findAccessible(QWidget &root, QAccessible::Role role, const QString &name)
{
    QAccessibleInterface *found = nullptr;
    forEachAccessible(root, [&](QAccessibleInterface &node) {
        if (!found && node.role() == role && node.text(QAccessible::Name) == name)
            found = &node;
    });
    return found;
}

} // namespace qel::test
