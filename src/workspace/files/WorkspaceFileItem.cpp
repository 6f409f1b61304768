/*
 * Holds a file's text as UTF-8 bytes beside its length in UTF-16 units, and keeps lists of files
 * in path order. Both content setters replace bytes and length together and mark the file held, so
 * the length can be read without decoding. Sorting and insertion share one key and one comparison,
 * so a file inserted into a sorted list lands where a full sort would put it.
 */
#include "workspace/files/WorkspaceFileItem.h"

#include "common/Text.h"

#include <QStringDecoder>
#include <QUtf8StringView>

#include <algorithm>

namespace qel {

namespace {

// UTF-16 units order code points except where a surrogate meets U+E000..U+FFFF; this moves
// surrogates above that range, as their code points are.
char32_t codePointRank(char16_t unit)
{
    // Surrogates land on 0xF800..0xFFFF and 0xE000..0xFFFF on 0xD800..0xF7FF, so 0xD83D ranks as
    // 0xF83D, above 0xFFFF at 0xF7FF.
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return char32_t(unit) + 0x2000;
    if (unit >= 0xE000)
        return char32_t(unit) - 0x800;
    return unit;
}

// Valid UTF-8 takes one UTF-16 unit for each byte that starts a character, two for a
// four-byte one.
qsizetype utf16Length(QByteArrayView utf8)
{
    qsizetype length = 0;
    for (const char byte : utf8) {
        const auto unit = uchar(byte);
        // Continuation bytes add nothing: C3 A9 counts one, while F0 9F 98 80 counts one here and
        // one more below.
        length += (unit & 0xC0) != 0x80;
        length += unit >= 0xF0;
    }
    return length;
}

} // namespace

QString textFromUtf8(QByteArrayView utf8)
{
    // Stateless turns a sequence cut off at the end into a replacement character instead of
    // holding it back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

bool sortKeyPrecedes(QStringView a, QStringView b)
{
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    // Testing b first makes equal keys return false, as the sort's strict ordering requires.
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

WorkspaceFileItem::WorkspaceFileItem(QString path, const QString &content) : m_path(std::move(path))
{
    setContent(content);
}

WorkspaceFileItem WorkspaceFileItem::fromUtf8(QString path, QByteArray content)
{
    WorkspaceFileItem item(std::move(path));
    item.setContentUtf8(std::move(content));
    return item;
}

WorkspaceFileItem WorkspaceFileItem::onDisk(QString path)
{
    WorkspaceFileItem item(std::move(path));
    // The flag is what tells this file from a held one with empty content, in equality and in the
    // hash.
    item.m_held = false;
    return item;
}

QString WorkspaceFileItem::content() const
{
    return textFromUtf8(m_content);
}

bool WorkspaceFileItem::isBlank() const
{
    for (const char byte : m_content) {
        const auto unit = uchar(byte);
        // Beyond ASCII, white space is Unicode's to tell.
        if (unit >= 0x80)
            return content().trimmed().isEmpty();
        if (unit != ' ' && (unit < '\t' || unit > '\r'))
            return false;
    }
    return true;
}

bool WorkspaceFileItem::hasMoreCharactersThan(qsizetype limit) const
{
    // A grapheme takes at least one UTF-16 unit, so a length within the limit settles the answer
    // without decoding.
    return m_length > limit && Text::graphemeCount(content()) > limit;
}

void WorkspaceFileItem::setContent(const QString &content)
{
    m_content = content.toUtf8();
    // The encoder leaves room for three bytes a unit.
    m_content.squeeze();
    m_length = content.size();
    m_held = true;
}

void WorkspaceFileItem::setContentUtf8(QByteArray content)
{
    // The check must come before the count, since utf16Length is right only for valid UTF-8.
    if (!QUtf8StringView(content).isValidUtf8()) {
        setContent(textFromUtf8(content));
        return;
    }
    m_content = std::move(content);
    // A buffer read in pieces holds room past its end.
    if (m_content.capacity() > m_content.size())
        m_content.squeeze();
    m_length = utf16Length(m_content);
    m_held = true;
}

size_t qHash(const WorkspaceFileItem &item, size_t seed) noexcept
{
    // Hashes the same three fields that equality compares; the length follows from the content.
    return qHashMulti(seed, item.path(), item.contentUtf8(), item.isHeld());
}

bool pathPrecedes(const QString &a, const QString &b)
{
    return sortKeyPrecedes(pathSortKey(a), pathSortKey(b));
}

void sortByPath(QList<WorkspaceFileItem> &files)
{
    QList<std::pair<QString, WorkspaceFileItem>> keyed;
    keyed.reserve(files.size());
    // Each key is built once here, not at every comparison, and before its file is moved from.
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
    // The binary search below needs sorted keys; an unsorted list is sorted whole instead.
    if (!std::is_sorted(keys.cbegin(), keys.cend(), sortKeyPrecedes)) {
        files.append(std::move(file));
        sortByPath(files);
        return;
    }
    // After the entries with an equal key, as the stable sort of the appended list puts it.
    const QString key = pathSortKey(file.path());
    const auto place = std::upper_bound(keys.cbegin(), keys.cend(), key, sortKeyPrecedes);
    // Keys and files run in parallel, so the key's position is also the file's.
    files.insert(place - keys.cbegin(), std::move(file));
}

qsizetype indexOfPath(const QList<WorkspaceFileItem> &files, const QString &path)
{
    // Compares paths exactly, without normalising, so two spellings that sort as equal are still
    // different files here.
    const auto found = std::find_if(files.cbegin(), files.cend(),
                                    [&path](const WorkspaceFileItem &file) { return file.path() == path; });
    return found == files.cend() ? -1 : qsizetype(found - files.cbegin());
}

} // namespace qel
