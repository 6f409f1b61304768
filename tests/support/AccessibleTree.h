#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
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
