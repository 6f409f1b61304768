#include "workspace/editor/CodeDocument.h"

#include "common/RequestGuard.h"
#include "workspace/editor/CodeHighlighter.h"
#include "workspace/editor/SyntaxHighlighter.h"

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

QList<SyntaxRun> colourRuns(const QString &text, const QString &language)
{
    QList<SyntaxRun> runs = SyntaxHighlighter::highlight(text, language).runs;
    runs.reserve(runs.size() + kRunsHeadroom);
    return runs;
}

} // namespace

CodeDocument::CodeDocument(QObject *parent) : QObject(parent), m_document(new QTextDocument(this))
{
    // A document reports changes only once it has a layout; a view puts its own in this one's place.
    m_document->documentLayout();
    // Connected before the highlighter connects its own: the runs move with an edit before the
    // highlighter formats the edited blocks from them.
    connect(m_document, &QTextDocument::contentsChange, this, &CodeDocument::onContentsChange);
    m_highlighter = new CodeHighlighter(m_document);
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
    m_replacing = false;
    Q_EMIT textReplaced();
    recolourNow();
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
    qsizetype prefix = 0;
    while (prefix < before.size() && prefix < now.size() && before[prefix] == now[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < before.size() - prefix && suffix < now.size() - prefix
           && before[before.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    const qsizetype removedUnits = before.size() - prefix - suffix;
    const qsizetype addedUnits = now.size() - prefix - suffix;
    // Formats alone (the highlighter's own notices) change no character.
    if (removedUnits == 0 && addedUnits == 0)
        return;
    carryEdit(position + prefix, removedUnits, now.sliced(prefix, addedUnits));
}

void CodeDocument::carryEdit(qsizetype position, qsizetype removed, const QString &inserted)
{
    m_text.replace(position, removed, inserted);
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
    QFuture<QList<SyntaxRun>> work = QtConcurrent::run(&colourRuns, m_text.shownText(), m_language);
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
