/*
 * Keeps two strings in step: the file's exact text, and the shown text, whose positions an editor
 * works with. They differ in length by the hidden prefix, by line ends that take two file units,
 * and by soft breaks that take none; filePosition adds these up from sorted lists of shown
 * positions. The constructor builds the strings and lists in one pass, and replace afterwards
 * updates them together. The lookups are binary searches, so the lists must stay ascending and
 * must match m_shown after each edit.
 */
#include "workspace/editor/EditorText.h"

#include "common/TextLines.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

constexpr QChar kByteOrderMark{0xFEFF};
// How far back from a piece's longest end a space or punctuation is looked for.
constexpr qsizetype kBreakSearch = 200;

// A piece may end after these and read as a wrapped line.
bool endsAPiece(QChar c)
{
    return c.isSpace() || c == u',' || c == u';' || c == u'{' || c == u'}' || c == u'(' || c == u')' || c == u'['
           || c == u']' || c == u'>';
}

qsizetype pieceEnd(QStringView line, qsizetype start)
{
    // Ends are tried from the longest downwards, so a piece is as long as a good break allows. For
    // start 0 in a longer line, the ends 1000 down to 801 are tried; if none follows a suitable
    // character the piece ends at 1000, or at 999 when unit 999 is the first half of a surrogate
    // pair.
    const qsizetype longest = start + EditorText::longLine;
    if (longest >= line.size())
        return line.size();
    for (qsizetype end = longest; end > longest - kBreakSearch; --end) {
        if (endsAPiece(line[end - 1]))
            return end;
    }
    return line[longest - 1].isHighSurrogate() ? longest - 1 : longest;
}

// Drops the positions in [position, position + removed), moves the later ones by shift and puts
// the added ones (ascending, within the edit) in their place.
void replacePositions(std::vector<qsizetype> &positions, qsizetype position, qsizetype removed, qsizetype shift,
                      const std::vector<qsizetype> &added)
{
    // The position and removed count are in the old text's terms, the added positions in the new
    // one's. With {5, 10, 20}, an edit at 8 that removes 5 units and adds 2 has shift -3: 10 is
    // dropped, 20 becomes 17, and an added 9 gives {5, 9, 17}. Shifting comes before erasing
    // because erase invalidates the iterator to the later ones.
    const auto first = std::lower_bound(positions.begin(), positions.end(), position);
    const auto last = std::lower_bound(first, positions.end(), position + removed);
    std::for_each(last, positions.end(), [shift](qsizetype &at) { at += shift; });
    const auto kept = positions.erase(first, last);
    positions.insert(kept, added.cbegin(), added.cend());
}

} // namespace

EditorText::EditorText(QString fileText) : m_file(std::move(fileText))
{
    // A document may drop a byte order mark at the start of a text it is given.
    while (m_hiddenPrefix < m_file.size() && m_file.at(m_hiddenPrefix) == kByteOrderMark)
        ++m_hiddenPrefix;
    const QStringView visible = QStringView(m_file).sliced(m_hiddenPrefix);
    m_shown.reserve(visible.size());
    // Counts of each form, in the order ties are settled.
    const std::array<QString, 4> forms{u"\n"_s, u"\r\n"_s, u"\r"_s, QString(QChar::ParagraphSeparator)};
    std::array<qsizetype, 4> counts{};
    for (const TextLines::Line &line : TextLines::lines(visible)) {
        appendShownLine(visible.sliced(line.start, line.length));
        if (line.endLength == 0)
            continue;
        // Noted before the separator is appended, while the size is still the position the
        // separator will get.
        if (line.endLength == 2)
            m_wideEnds.push_back(m_shown.size());
        m_shown.append(QChar::ParagraphSeparator);
        const QStringView form = visible.sliced(line.start + line.length, line.endLength);
        // The place of the form in the array is also the place of its count. This relies on
        // TextLines reporting no line end other than these four.
        ++counts[std::find(forms.cbegin(), forms.cend(), form) - forms.cbegin()];
    }
    // max_element returns the first of equal counts, which makes the order of forms decide ties. A
    // text without line ends has four zero counts and so gets the line feed.
    m_commonLineEnd = forms[std::max_element(counts.cbegin(), counts.cend()) - counts.cbegin()];
}

void EditorText::appendShownLine(QStringView line)
{
    const std::vector<qsizetype> starts = pieceStarts(line);
    auto nextStart = starts.cbegin();
    for (qsizetype i = 0; i < line.size(); ++i) {
        // The break goes in before the unit that starts the next piece, and its position is taken
        // from m_shown, which already includes earlier breaks. Units of the line are replaced one
        // for one, so only the breaks change its length.
        if (nextStart != starts.cend() && *nextStart == i) {
            m_softBreaks.push_back(m_shown.size());
            m_shown.append(QChar::ParagraphSeparator);
            ++nextStart;
        }
        m_shown.append(endsBlock(line[i]) ? QChar::ReplacementCharacter : line[i]);
    }
}

std::vector<qsizetype> EditorText::pieceStarts(QStringView line)
{
    std::vector<qsizetype> starts;
    // An unbroken line of 2500 units gives 1000 and 2000; the next end is 2500, the line's size,
    // which stops the loop. An empty line stops it at once.
    for (qsizetype start = pieceEnd(line, 0); start < line.size(); start = pieceEnd(line, start))
        starts.push_back(start);
    return starts;
}

bool EditorText::isSoftBreak(qsizetype shown) const
{
    return std::binary_search(m_softBreaks.cbegin(), m_softBreaks.cend(), shown);
}

qsizetype EditorText::softBreaksBefore(qsizetype shown) const
{
    // A soft break at the position itself is not counted, only those in front of it.
    return std::lower_bound(m_softBreaks.cbegin(), m_softBreaks.cend(), shown) - m_softBreaks.cbegin();
}

QString EditorText::plainText(qsizetype from, qsizetype to) const
{
    // Positions out of range are cut to the text, and a stretch whose end lies before its start
    // gives an empty text.
    from = std::clamp<qsizetype>(from, 0, m_shown.size());
    to = std::clamp<qsizetype>(to, from, m_shown.size());
    QString text;
    text.reserve(to - from);
    auto soft = std::lower_bound(m_softBreaks.cbegin(), m_softBreaks.cend(), from);
    for (qsizetype i = from; i < to; ++i) {
        if (soft != m_softBreaks.cend() && *soft == i) {
            ++soft;
            continue;
        }
        // As a document's own copy gives its text.
        const QChar c = m_shown.at(i);
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            text.append(u'\n');
        else if (c == QChar::Nbsp)
            text.append(u' ');
        else
            text.append(c);
    }
    return text;
}

qsizetype EditorText::filePosition(qsizetype shown) const
{
    // For a file of one byte order mark, "ab", CR LF and "cd", the shown position of "c" is 3: one
    // hidden mark plus 3 plus one wide end is file position 5. A soft break maps to the same file
    // position as the character after it, since it takes no room in the file.
    const auto wideBefore = std::lower_bound(m_wideEnds.cbegin(), m_wideEnds.cend(), shown) - m_wideEnds.cbegin();
    return m_hiddenPrefix + shown + wideBefore - softBreaksBefore(shown);
}

bool EditorText::isLineEnd(qsizetype shown) const
{
    return shown >= 0 && shown < m_shown.size() && m_shown.at(shown) == QChar::ParagraphSeparator
           && !isSoftBreak(shown);
}

QString EditorText::lineEndAt(qsizetype shown) const
{
    // The file holds CR LF here, so reading it would give the wrong form. Reporting the lone CR
    // lets replace write it alone again later. Callers must pass the position of a line end, not
    // of a soft break.
    if (std::binary_search(m_joinedCrs.cbegin(), m_joinedCrs.cend(), shown))
        return u"\r"_s;
    const qsizetype at = filePosition(shown);
    return m_file.sliced(at, TextLines::endLengthAt(m_file, at));
}

QString EditorText::fileTextOf(qsizetype shown) const
{
    if (shown < 0 || shown >= m_shown.size())
        return {};
    if (m_shown.at(shown) != QChar::ParagraphSeparator)
        return QString(m_file.at(filePosition(shown)));
    return isSoftBreak(shown) ? QString() : lineEndAt(shown);
}

QString EditorText::lineEndAround(qsizetype from, qsizetype to) const
{
    for (qsizetype i = m_shown.indexOf(QChar::ParagraphSeparator, to); i >= 0;
         i = m_shown.indexOf(QChar::ParagraphSeparator, i + 1)) {
        if (!isSoftBreak(i))
            return lineEndAt(i);
    }
    // The condition i >= 0 matters as much as the check inside: lastIndexOf takes a negative start
    // as counted from the end of the string, so a search from -1 would wrap to the last character.
    for (qsizetype i = from - 1; i >= 0; --i) {
        i = m_shown.lastIndexOf(QChar::ParagraphSeparator, i);
        if (i < 0)
            break;
        if (!isSoftBreak(i))
            return lineEndAt(i);
    }
    return u"\n"_s;
}

std::vector<EditorText::Original> EditorText::originals() const
{
    std::vector<Original> found;
    for (qsizetype i = m_shown.indexOf(QChar::ParagraphSeparator); i >= 0;
         i = m_shown.indexOf(QChar::ParagraphSeparator, i + 1)) {
        // A soft break's form is empty and therefore differs from any common line end, so soft
        // breaks are included here.
        if (QString form = fileTextOf(i); form != m_commonLineEnd)
            found.push_back({i, std::move(form)});
    }
    // A count rather than an iterator, because the second scan may reallocate the vector. Both
    // scans yield ascending offsets, so one merge puts the whole list in order.
    const auto separators = qsizetype(found.size());
    for (qsizetype i = m_shown.indexOf(QChar::ReplacementCharacter); i >= 0;
         i = m_shown.indexOf(QChar::ReplacementCharacter, i + 1)) {
        // A U+FFFD that is in the file itself stands for itself and is left out.
        if (QString original = fileTextOf(i); original.front() != QChar::ReplacementCharacter)
            found.push_back({i, std::move(original)});
    }
    std::inplace_merge(found.begin(), found.begin() + separators, found.end(),
                       [](const Original &a, const Original &b) { return a.offset < b.offset; });
    return found;
}

void EditorText::replace(qsizetype position, qsizetype removed, QStringView inserted,
                         const std::vector<Original> &originals)
{
    position = std::clamp<qsizetype>(position, 0, m_shown.size());
    removed = std::clamp<qsizetype>(removed, 0, m_shown.size() - position);

    // A lone CR before the edit (soft breaks aside) is written again: what follows it changes.
    QString shown;
    std::vector<Original> given;
    qsizetype crAt = position;
    while (crAt > 0 && isSoftBreak(crAt - 1))
        --crAt;
    // The edit is widened to start at the CR, with any soft breaks after it listed as empty
    // originals. Take "a", CR, "x", LF, "b": removing the "x" at shown position 2 becomes an edit
    // at 1 that removes 2 units and puts the CR back. The loop below then sees the line feed that
    // follows and writes CR LF.
    if (--crAt >= 0 && isLineEnd(crAt) && lineEndAt(crAt) == u"\r") {
        shown = m_shown.sliced(crAt, position - crAt);
        for (qsizetype i = 0; i < shown.size(); ++i)
            given.push_back({i, i == 0 ? u"\r"_s : QString()});
        removed += position - crAt;
        position = crAt;
    }
    const qsizetype prefix = shown.size();
    shown.append(inserted);
    for (const Original &original : originals)
        given.push_back({prefix + original.offset, original.text});

    // The form of a line end or soft break among the shown characters.
    const auto formAt = [&](qsizetype offset) {
        // The search needs ascending offsets, which holds because the put-back characters come
        // before the caller's originals, and those are moved up by the prefix.
        const auto it = std::lower_bound(given.cbegin(), given.cend(), offset,
                                         [](const Original &original, qsizetype at) { return original.offset < at; });
        return it != given.cend() && it->offset == offset ? it->text : m_commonLineEnd;
    };
    // Whether the next character after the shown offset, soft breaks aside, is a line feed's line end.
    const auto lineFeedAfter = [&](qsizetype offset) {
        qsizetype next = offset + 1;
        while (next < shown.size() && shown.at(next) == QChar::ParagraphSeparator && formAt(next).isEmpty())
            ++next;
        if (next < shown.size())
            return shown.at(next) == QChar::ParagraphSeparator && formAt(next) == u"\n";
        // Past the end of the new characters, the text behind the edit decides. It is read from
        // m_shown, which must still be unchanged at this point.
        qsizetype after = position + removed;
        while (isSoftBreak(after))
            ++after;
        return isLineEnd(after) && lineEndAt(after) == u"\n";
    };

    QString fileInserted;
    fileInserted.reserve(shown.size());
    std::vector<qsizetype> newWideEnds;
    std::vector<qsizetype> newJoinedCrs;
    std::vector<qsizetype> newSoftBreaks;
    auto original = given.cbegin();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        while (original != given.cend() && original->offset < i)
            ++original;
        const bool known = original != given.cend() && original->offset == i;
        if (shown.at(i) != QChar::ParagraphSeparator) {
            if (known)
                fileInserted.append(original->text);
            else
                fileInserted.append(shown.at(i));
            continue;
        }
        QString form = known ? original->text : m_commonLineEnd;
        if (form.isEmpty()) {
            // A soft break is only recorded and adds nothing to the file. No long line is split
            // here: breaks come from the originals alone.
            newSoftBreaks.push_back(position + i);
            continue;
        }
        // Must run before the size test below, so that a joined CR is also listed as a wide end;
        // otherwise file positions after it would be one too low.
        if (form == u"\r" && lineFeedAfter(i)) {
            newJoinedCrs.push_back(position + i);
            form = u"\r\n"_s;
        }
        if (form.size() == 2)
            newWideEnds.push_back(position + i);
        fileInserted.append(form);
    }

    // Both ends are worked out before either string or any list changes, since filePosition reads
    // the lists as they were for the old text.
    const qsizetype fileStart = filePosition(position);
    const qsizetype fileEnd = filePosition(position + removed);
    m_file.replace(fileStart, fileEnd - fileStart, fileInserted);
    m_shown.replace(position, removed, shown);

    const qsizetype shift = shown.size() - removed;
    replacePositions(m_wideEnds, position, removed, shift, newWideEnds);
    replacePositions(m_joinedCrs, position, removed, shift, newJoinedCrs);
    replacePositions(m_softBreaks, position, removed, shift, newSoftBreaks);
}

} // namespace qel
