#include "workspace/files/WorkspaceFileItem.h"

#include <algorithm>

namespace qel {

namespace {

// UTF-16 units order code points except where a surrogate meets U+E000..U+FFFF; this moves
// surrogates above that range, as their code points are.
char32_t codePointRank(char16_t unit)
{
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return char32_t(unit) + 0x2000;
    if (unit >= 0xE000)
        return char32_t(unit) - 0x800;
    return unit;
}

} // namespace

bool sortKeyPrecedes(QStringView a, QStringView b)
{
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (mismatch.second == b.end())
        return false;
    if (mismatch.first == a.end())
        return true;
    return codePointRank(mismatch.first->unicode()) < codePointRank(mismatch.second->unicode());
}

QString pathSortKey(const QString &path)
{
    return path.normalized(QString::NormalizationForm_C);
}

WorkspaceFileItem WorkspaceFileItem::onDisk(QString path)
{
    WorkspaceFileItem item(std::move(path), QString());
    item.m_held = false;
    return item;
}

size_t qHash(const WorkspaceFileItem &item, size_t seed) noexcept
{
    return qHashMulti(seed, item.path(), item.content(), item.isHeld());
}

bool pathPrecedes(const QString &a, const QString &b)
{
    return sortKeyPrecedes(pathSortKey(a), pathSortKey(b));
}

void sortByPath(QList<WorkspaceFileItem> &files)
{
    QList<std::pair<QString, WorkspaceFileItem>> keyed;
    keyed.reserve(files.size());
    for (WorkspaceFileItem &file : files)
        keyed.emplace_back(pathSortKey(file.path()), std::move(file));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return sortKeyPrecedes(a.first, b.first); });
    files.clear();
    for (auto &entry : keyed)
        files.append(std::move(entry.second));
}

void insertByPath(QList<WorkspaceFileItem> &files, WorkspaceFileItem file)
{
    QList<QString> keys;
    keys.reserve(files.size());
    for (const WorkspaceFileItem &held : std::as_const(files))
        keys.append(pathSortKey(held.path()));
    if (!std::is_sorted(keys.cbegin(), keys.cend(), sortKeyPrecedes)) {
        files.append(std::move(file));
        sortByPath(files);
        return;
    }
    // After the entries with an equal key, as the stable sort of the appended list puts it.
    const QString key = pathSortKey(file.path());
    const auto place = std::upper_bound(keys.cbegin(), keys.cend(), key, sortKeyPrecedes);
    files.insert(place - keys.cbegin(), std::move(file));
}

qsizetype indexOfPath(const QList<WorkspaceFileItem> &files, const QString &path)
{
    const auto found = std::find_if(files.cbegin(), files.cend(),
                                    [&path](const WorkspaceFileItem &file) { return file.path() == path; });
    return found == files.cend() ? -1 : qsizetype(found - files.cbegin());
}

} // namespace qel
