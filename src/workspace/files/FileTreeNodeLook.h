#pragma once

#include "widgets/QELTheme.h"
#include "workspace/files/PathHealth.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

namespace qel {

// What one explorer row shows, from what the row is: kind, selection, open state, health, and
// whether the agents wrote it while the user was typing elsewhere.
struct FileTreeNodeLook {
    // What decides the look.
    struct Entry {
        QString path;
        bool isFolder = false;
        bool selected = false;
        bool open = false;
        int depth = 0;
        std::optional<PathHealth> health;
        bool newFromAgents = false; // written by the agents, not opened since
    };

    static constexpr int chevronBox = 10;
    static constexpr int chevronSize = 9;
    static constexpr int iconSize = 11;
    static constexpr int dotSize = 6;
    static constexpr int spacing = 6;
    static constexpr int trailingInset = 8;
    static constexpr int verticalInset = 4;

    QString chevron; // a symbol name; empty for a file
    QString icon;    // a symbol name
    QColor iconColor;
    QColor nameColor;
    QELTheme::Design nameDesign = QELTheme::Design::Default;
    std::optional<QColor> dot;
    bool highlighted = false; // the selection's background
    int leadingInset = 0;

    static FileTreeNodeLook of(const Entry &entry);
    // The symbol of a file by the language of its path: "arrow.triangle.branch" for Dart, ...,
    // "doc.text" for anything without one of its own.
    static QString fileIcon(const QString &path);
    // The colour of a health state; without one, the plain text colour (accent when selected).
    static QColor healthColor(std::optional<PathHealth> health, bool selected);
    // The name's font.
    static QFont nameFont(QELTheme::Design design);

    friend bool operator==(const FileTreeNodeLook &, const FileTreeNodeLook &) = default;
};

} // namespace qel
