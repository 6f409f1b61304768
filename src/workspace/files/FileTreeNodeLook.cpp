/*
 * Decides how an explorer row looks from plain data, without a widget or a model. The entry's
 * health comes first: where there is one it colours both name and icon, and selection or kind
 * counts only without it. Because the result is a comparable value, equal entries can be checked
 * to give equal looks.
 */
#include "workspace/files/FileTreeNodeLook.h"

#include "workspace/files/FilesStore.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

constexpr int kLeadingInset = 8;
constexpr int kIndentPerLevel = 12;
constexpr int kNameSize = 12; // 11.5 points, rounded to whole pixels

// The platform's standard green in the dark appearance.
QColor standardGreen(float alpha)
{
    QColor green(48, 209, 88);
    green.setAlphaF(alpha);
    return green;
}

QColor withAlpha(QColor color, float alpha)
{
    color.setAlphaF(alpha);
    return color;
}

} // namespace

FileTreeNodeLook FileTreeNodeLook::of(const Entry &entry)
{
    const QColor health = healthColor(entry.health, entry.selected);
    const QColor plainName = entry.selected ? QELTheme::accent() : QELTheme::text();

    FileTreeNodeLook look;
    // An entry two folders deep starts at 8 + 12 * 2 = 32 pixels.
    look.leadingInset = kLeadingInset + kIndentPerLevel * entry.depth;
    look.nameColor = entry.health ? health : plainName;
    // A warning tints name and icon but gets no dot. That leaves the place free for the agents'
    // mark, which a dot for error or ok would keep out.
    look.dot =
        entry.health == PathHealth::Error || entry.health == PathHealth::Ok ? std::optional(health) : std::nullopt;
    // A file the agents wrote while the user typed elsewhere waits, marked, until it is opened.
    if (entry.newFromAgents && !look.dot)
        look.dot = QELTheme::accent();
    if (entry.isFolder) {
        look.chevron = entry.open ? u"chevron.down"_s : u"chevron.right"_s;
        look.icon = u"folder.fill"_s;
        look.iconColor = entry.health ? health : withAlpha(QELTheme::warning(), 0.85f);
    } else {
        look.icon = fileIcon(entry.path);
        look.iconColor = entry.health ? health : (entry.selected ? QELTheme::accent() : QELTheme::muted());
        look.nameDesign = QELTheme::Design::Monospaced;
        // Set for files alone; a selected folder shows it through the colour of its name.
        look.highlighted = entry.selected;
    }
    return look;
}

QString FileTreeNodeLook::fileIcon(const QString &path)
{
    static const QHash<QString, QString> icons{
        {u"dart"_s, u"arrow.triangle.branch"_s},
        {u"swift"_s, u"chevron.left.forwardslash.chevron.right"_s},
        {u"typescript"_s, u"curlybraces"_s},
        {u"javascript"_s, u"curlybraces"_s},
        {u"json"_s, u"curlybraces.square"_s},
        {u"yaml"_s, u"curlybraces.square"_s},
        {u"markdown"_s, u"doc.richtext"_s},
        {u"html"_s, u"globe"_s},
        {u"css"_s, u"globe"_s},
        {u"shell"_s, u"terminal"_s},
    };
    // The keys must match the words FilesStore::language returns; a language missing from the
    // table gets the plain document.
    return icons.value(FilesStore::language(path), u"doc.text"_s);
}

QColor FileTreeNodeLook::healthColor(std::optional<PathHealth> health, bool selected)
{
    if (!health)
        return selected ? QELTheme::accent() : QELTheme::text();
    switch (*health) {
    case PathHealth::Error:
        return QELTheme::danger();
    case PathHealth::Warning:
        return QELTheme::warning();
    case PathHealth::Ok:
        break;
    }
    // Reached by Ok, and also by a value outside the enumerators, so the function returns a colour
    // in each case.
    return standardGreen(0.85f);
}

QFont FileTreeNodeLook::nameFont(QELTheme::Design design)
{
    return QELTheme::font(kNameSize, QFont::Normal, design);
}

} // namespace qel
