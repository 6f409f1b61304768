#pragma once

#include <QStringView>

#include <functional>

// Which project file a path from tool output or an issue names. Paths match by whole components:
// equal, or one ends with "/" followed by the other, so "lib/main.dart" names
// "mobile/lib/main.dart" and "/home/u/app/lib/main.dart", while "a.dart" never names "data.dart".
namespace qel::PathMatch {

bool namesSameFile(QStringView a, QStringView b);

// The index of the entry that `path` names: an entry equal to it first, otherwise the first that
// names the same file; -1 when none does. `pathOf` gives an entry's path.
template <typename List, typename PathOf>
qsizetype indexOfFile(QStringView path, const List &entries, PathOf pathOf)
{
    if (path.isEmpty())
        return -1;
    qsizetype firstByComponents = -1;
    qsizetype index = 0;
    for (const auto &entry : entries) {
        const QStringView entryPath = std::invoke(pathOf, entry);
        if (entryPath == path)
            return index;
        if (firstByComponents < 0 && namesSameFile(path, entryPath))
            firstByComponents = index;
        ++index;
    }
    return firstByComponents;
}

} // namespace qel::PathMatch
