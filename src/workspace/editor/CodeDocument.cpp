#include "workspace/editor/CodeDocument.h"

#include "common/RequestGuard.h"
#include "common/TextLines.h"
#include "workspace/editor/CodeHighlighter.h"
#include "workspace/editor/SyntaxHighlighter.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace qel {

namespace {

constexpr std::chrono::milliseconds kRecolourDelay{120};
// Room for the runs a burst of typing adds before the next colours, so no keystroke moves a large
// file's whole run list on the main thread.
constexpr qsizetype kRunsHeadroom = 1024;
// What a character stands for in the file, where that is not itself (EditorText::Original).
constexpr int kFileText = QTextFormat::UserProperty + 1;

QList<SyntaxRun> colourRuns(QString text, const std::vector<qsizetype> &pieceEnds, const QString &language)
{
    // The pieces of a long line are coloured as the one line they are.
    for (const qsizetype end : pieceEnds)
        text[end] = u' ';
    QList<SyntaxRun> runs = SyntaxHighlighter::highlight(text, language).runs;
    runs.reserve(runs.size() + kRunsHeadroom);
    return runs;
}

// Inserts text of one line, the characters a document would take for block ends as U+FFFD marked
// with what they stand for.
void insertWithStandIns(QTextCursor &cursor, QStringView text, const QTextCharFormat &format)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!EditorText::endsBlock(text[i]))
            continue;
        if (i > from)
            cursor.insertText(text.sliced(from, i - from).toString(), format);
        QTextCharFormat standIn = format;
        standIn.setProperty(kFileText, QString(text[i]));
        cursor.insertText(QString(QChar::ReplacementCharacter), standIn);
        from = i + 1;
    }
    if (from < text.size())
        cursor.insertText(text.sliced(from).toString(), format);
}

// Inserts one line's text (no line end), a piece at a time.
void insertLine(QTextCursor &cursor, QStringView line, const QTextCharFormat &format, const QTextCharFormat &pieceEnd)
{
    qsizetype start = 0;
    for (const qsizetype next : EditorText::pieceStarts(line)) {
        insertWithStandIns(cursor, line.sliced(start, next - start), format);
        cursor.insertBlock(cursor.blockFormat(), pieceEnd);
        start = next;
    }
    insertWithStandIns(cursor, line.sliced(start), format);
}

} // namespace

CodeDocument::CodeDocument(QObject *parent) : QObject(parent), m_document(new QTextDocument(this))
{
    // A document reports changes only once it has a layout; a view puts its own in this one's place.
    m_document->documentLayout();
    // Connected before the highlighter connects its own: the runs move with an edit before the
    // highlighter formats the edited blocks from them.
    connect(m_document, &QTextDocument::contentsChange, this, &CodeDocument::onContentsChange);
    m_highlighter = new CodeHighlighter(m_document, m_text);
    connect(m_highlighter, &CodeHighlighter::applied, this, [this] {
        if (!m_coloursPending)
            return;
        m_coloursPending = false;
        Q_EMIT recoloured();
    });
    m_recolourDelay.setSingleShot(true);
    m_recolourDelay.setInterval(kRecolourDelay);
    connect(&m_recolourDelay, &QTimer::timeout, this, &CodeDocument::recolourNow);
}

CodeDocument::~CodeDocument() = default;

const QSet<int> &CodeDocument::errorLines() const
{
    return m_highlighter->errorLines();
}

bool CodeDocument::isRecolouring() const
{
    return m_recolourDelay.isActive() || m_recolourRunning || m_coloursPending;
}

int CodeDocument::lineOf(const QTextBlock &block) const
{
    return m_text.lineOfBlock(block.blockNumber(), block.position());
}

bool CodeDocument::continuesLine(const QTextBlock &block) const
{
    return m_text.isSoftBreak(block.position() - 1);
}

bool CodeDocument::hasPieceEnds(qsizetype from, qsizetype to) const
{
    return m_text.softBreaksBefore(to) > m_text.softBreaksBefore(from);
}

QString CodeDocument::plainText(qsizetype from, qsizetype to) const
{
    return m_text.plainText(from, to);
}

CodeDocument::Place CodeDocument::placeOf(int position) const
{
    QTextBlock block = m_document->findBlock(position);
    const int line = lineOf(block);
    qsizetype column = position - block.position();
    while (continuesLine(block)) {
        block = block.previous();
        column += block.length() - 1;
    }
    return {line, column};
}

int CodeDocument::positionOf(const Place &place) const
{
    const int lastLine = lineOf(m_document->lastBlock());
    QTextBlock block = m_highlighter->firstBlockOf(std::clamp(place.line, 1, lastLine));
    qsizetype column = std::max<qsizetype>(place.column, 0);
    for (;;) {
        const qsizetype length = block.length() - 1;
        const QTextBlock next = block.next();
        if (column <= length || !next.isValid() || !continuesLine(next))
            return block.position() + int(std::min(column, length));
        column -= length;
        block = next;
    }
}

QTextCharFormat CodeDocument::typingFormat(const QTextCursor &cursor)
{
    QTextCharFormat format = cursor.charFormat();
    format.clearProperty(kFileText);
    return format;
}

void CodeDocument::insertText(QTextCursor &cursor, const QString &text)
{
    const QTextCharFormat format = typingFormat(cursor);
    const QList<TextLines::Line> lines = TextLines::lines(text);
    QTextCharFormat lineEnd = format;
    if (lines.size() > 1) {
        const QString form = m_text.lineEndAround(cursor.selectionStart(), cursor.selectionEnd());
        if (form != m_text.commonLineEnd())
            lineEnd.setProperty(kFileText, form);
    }
    const bool longLines = std::any_of(lines.cbegin(), lines.cend(),
                                       [](const TextLines::Line &line) { return line.length > EditorText::longLine; });
    if (!longLines && lineEnd == format && std::none_of(text.cbegin(), text.cend(), &EditorText::endsBlock)) {
        cursor.insertText(text, format);
        return;
    }
    QTextCharFormat pieceEnd = format;
    pieceEnd.setProperty(kFileText, QString());
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    for (const TextLines::Line &line : lines) {
        insertLine(cursor, QStringView(text).sliced(line.start, line.length), format, pieceEnd);
        if (line.endLength > 0)
            cursor.insertBlock(cursor.blockFormat(), lineEnd);
    }
    cursor.endEditBlock();
}

void CodeDocument::showFile(const QString &path, const QString &text, const QString &language)
{
    if (path != m_path) {
        m_path = path;
        m_language = language;
        m_storedText = text;
        // Always replaced, equal or not: the undo history of one file never reaches another.
        replaceText(text);
        return;
    }
    m_storedText = text;
    setLanguage(language);
    if (text != m_text.fileText())
        replaceText(text);
}

void CodeDocument::setLanguage(const QString &language)
{
    if (language == m_language)
        return;
    m_language = language;
    ++m_revision;
    recolourNow();
}

void CodeDocument::setErrorLines(const QSet<int> &lines)
{
    m_highlighter->setErrorLines(lines);
}

void CodeDocument::endEditing()
{
    if (m_recolourDelay.isActive())
        recolourNow();
}

void CodeDocument::replaceText(const QString &text)
{
    m_text = EditorText(text);
    m_highlighter->clearRuns();
    ++m_revision;
    m_replacing = true;
    m_document->setPlainText(m_text.shownText());
    markOriginals();
    m_replacing = false;
    Q_EMIT textReplaced();
    recolourNow();
}

void CodeDocument::markOriginals()
{
    const std::vector<EditorText::Original> originals = m_text.originals();
    if (originals.empty())
        return;
    // Part of showing the text: no edit to undo.
    m_document->setUndoRedoEnabled(false);
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    for (const EditorText::Original &original : originals) {
        QTextCharFormat mark;
        mark.setProperty(kFileText, original.text);
        cursor.setPosition(int(original.offset));
        cursor.setPosition(int(original.offset) + 1, QTextCursor::KeepAnchor);
        cursor.setCharFormat(mark);
    }
    cursor.endEditBlock();
    m_document->setUndoRedoEnabled(true);
}

QString CodeDocument::fileTextAt(qsizetype position, QChar c) const
{
    if (c != QChar::ParagraphSeparator && c != QChar::ReplacementCharacter)
        return QString(c);
    QTextCharFormat format;
    if (c == QChar::ParagraphSeparator) {
        // A block's character format is the one of the separator before it.
        const QTextBlock after = m_document->findBlock(int(position) + 1);
        if (after.isValid() && after.position() == position + 1)
            format = after.charFormat();
    } else {
        QTextCursor cursor(m_document);
        cursor.setPosition(int(position) + 1);
        format = cursor.charFormat();
    }
    // A mark is honoured only where it fits the character: a character typed over a selection
    // takes the format of the one it replaced.
    const QString marked = format.stringProperty(kFileText);
    if (c == QChar::ParagraphSeparator) {
        const bool fits =
            format.hasProperty(kFileText) && (marked.isEmpty() || TextLines::endLengthAt(marked, 0) == marked.size());
        return fits ? marked : m_text.commonLineEnd();
    }
    return marked.size() == 1 && EditorText::endsBlock(marked.front()) ? marked : QString(c);
}

void CodeDocument::onContentsChange(int position, int removed, int added)
{
    if (m_replacing)
        return;
    // The notice may name more than changed, the document's closing block end included.
    const QString &shown = m_text.shownText();
    const qsizetype documentLength = m_document->characterCount() - 1;
    const qsizetype oldEnd = std::min<qsizetype>(qsizetype(position) + removed, shown.size());
    const qsizetype newEnd = std::min<qsizetype>(qsizetype(position) + added, documentLength);
    if (position < 0 || position > oldEnd || position > newEnd
        || shown.size() - (oldEnd - position) + (newEnd - position) != documentLength) {
        resynchronise();
        return;
    }
    QTextCursor cursor(m_document);
    cursor.setPosition(position);
    cursor.setPosition(int(newEnd), QTextCursor::KeepAnchor);
    carryDifference(position, QStringView(shown).sliced(position, oldEnd - position), cursor.selectedText());
}

void CodeDocument::resynchronise()
{
    carryDifference(0, m_text.shownText(), m_document->toRawText());
}

void CodeDocument::carryDifference(qsizetype position, QStringView before, const QString &now)
{
    // Characters are alike only where they stand for the same text in the file: a piece's end and
    // line ends of each form are all paragraph separators.
    const auto alike = [&](qsizetype beforeIndex, qsizetype nowIndex) {
        const QChar c = before[beforeIndex];
        if (c != now[nowIndex])
            return false;
        return (c != QChar::ParagraphSeparator && c != QChar::ReplacementCharacter)
               || m_text.fileTextOf(position + beforeIndex) == fileTextAt(position + nowIndex, c);
    };
    qsizetype prefix = 0;
    while (prefix < before.size() && prefix < now.size() && alike(prefix, prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < before.size() - prefix && suffix < now.size() - prefix
           && alike(before.size() - 1 - suffix, now.size() - 1 - suffix))
        ++suffix;
    const qsizetype removedUnits = before.size() - prefix - suffix;
    const qsizetype addedUnits = now.size() - prefix - suffix;
    // Formats alone (the highlighter's own notices) change no character.
    if (removedUnits == 0 && addedUnits == 0)
        return;
    // Undo and redo give back what each character stood for with its mark.
    std::vector<EditorText::Original> originals;
    for (qsizetype i = 0; i < addedUnits; ++i) {
        const QChar c = now[prefix + i];
        if (c != QChar::ParagraphSeparator && c != QChar::ReplacementCharacter)
            continue;
        QString text = fileTextAt(position + prefix + i, c);
        if (text != (c == QChar::ParagraphSeparator ? m_text.commonLineEnd() : QString(c)))
            originals.push_back({i, std::move(text)});
    }
    carryEdit(position + prefix, removedUnits, now.sliced(prefix, addedUnits), originals);
}

void CodeDocument::carryEdit(qsizetype position, qsizetype removed, const QString &inserted,
                             const std::vector<EditorText::Original> &originals)
{
    m_text.replace(position, removed, inserted, originals);
    m_highlighter->noteEdit(position, removed, inserted.size());
    ++m_revision;
    reportChange();
    m_recolourDelay.start();
}

void CodeDocument::reportChange()
{
    if (m_text.fileText() == m_storedText)
        return;
    m_storedText = m_text.fileText();
    Q_EMIT edited(m_path, m_storedText);
}

void CodeDocument::recolourNow()
{
    m_recolourDelay.stop();
    if (m_recolourRunning) {
        m_recolourAgain = true;
        return;
    }
    recolour();
}

QCoro::Task<> CodeDocument::recolour()
{
    const RequestGuard guard(this);
    m_recolourRunning = true;
    const quint64 revision = m_revision;
    // Named before the co_await.
    QFuture<QList<SyntaxRun>> work =
        QtConcurrent::run(&colourRuns, m_text.shownText(), m_text.softBreaks(), m_language);
    QList<SyntaxRun> runs = co_await work;
    if (!guard.ownerAlive())
        co_return;
    m_recolourRunning = false;
    // Colours of an older text would land on the wrong characters; the change that made it
    // older has asked for new ones.
    if (revision == m_revision) {
        m_coloursPending = true;
        m_highlighter->setRuns(std::move(runs));
    }
    if (m_recolourAgain) {
        m_recolourAgain = false;
        recolourNow();
    }
}

} // namespace qel
