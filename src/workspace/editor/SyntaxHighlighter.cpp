#include "workspace/editor/SyntaxHighlighter.h"

#include "common/TextLines.h"
#include "common/UnicodePattern.h"
#include "workspace/editor/QuotedStrings.h"
#include "workspace/editor/SyntaxKeywords.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace qel::SyntaxHighlighter {

namespace {

using Color = SyntaxColor;

// The patterns are written for ICU's engine. PCRE2 matches them alike, but for fine points of
// Unicode word characters, when "\w", "\d" and "\b" are Unicode-aware. For ".", "^" and "$" a
// line ends where TextLines ends it: at CR, LF and CR LF here, and at U+2029, which matchable()
// turns into a line feed.
QRegularExpression compile(const QString &pattern, QRegularExpression::PatternOptions extra = {})
{
    return unicodePattern(u"(*ANYCRLF)"_s + pattern, QRegularExpression::MultilineOption | extra);
}

struct Rule {
    QRegularExpression pattern;
    Color color;
    // Every match ends with one of these; nothing can match past the last of them.
    QStringList closers;
    // Set for the strings with backslash escapes, which QuotedStrings finds instead of the pattern.
    QChar quote = {};
};

struct Patterns {
    // Comments and strings.
    Rule hashComment{compile(uR"(#.*$)"_s), Color::commentC, {}};
    Rule sqlComment{compile(uR"(--.*$)"_s), Color::commentC, {}};
    Rule markupComment{compile(uR"(<!--[\s\S]*?-->)"_s), Color::commentC, {u"-->"_s}};
    Rule lineComment{compile(uR"(//.*$)"_s), Color::commentC, {}};
    Rule blockComment{compile(uR"(/\*[\s\S]*?\*/)"_s), Color::commentC, {u"*/"_s}};
    Rule tripleQuote{compile(uR"re(('''|""")[\s\S]*?\1)re"_s), Color::stringC, {u"'''"_s, u"\"\"\""_s}};
    // An engine retries an unclosed string from every later quote, each time to the end of the
    // text; QuotedStrings finds the same strings in one pass.
    Rule doubleQuote{{}, Color::stringC, {}, u'"'};
    Rule singleQuote{{}, Color::stringC, {}, u'\''};
    Rule backtick{{}, Color::stringC, {}, u'`'};

    QRegularExpression number{compile(uR"(\b0x[0-9A-Fa-f]+\b|\b\d+(\.\d+)?([eE][+-]?\d+)?\b)"_s)};
    // The word runs "\b" stands between: what the function, keyword and type patterns can match.
    QRegularExpression word{compile(uR"(\w+)"_s)};

    QRegularExpression tagOpen{compile(uR"(</?[A-Za-z][\w:-]*)"_s)};
    QRegularExpression markupAttribute{compile(uR"(\b[A-Za-z_:][\w:.-]*(?=\s*=))"_s)};
    QRegularExpression tagEnd{compile(uR"(/?>)"_s)};

    QRegularExpression cssClass{compile(uR"(\.[A-Za-z_][\w-]*)"_s)};
    QRegularExpression cssAtRule{compile(uR"(@[\w-]+)"_s)};
    QRegularExpression cssProperty{compile(uR"(\b[\w-]+(?=\s*:))"_s)};

    QRegularExpression markdownHeading{compile(uR"(^#{1,6}\s+.*$)"_s)};
    QRegularExpression markdownBold{compile(uR"(\*\*[^*]+\*\*|__[^_]+__)"_s)};
    QRegularExpression markdownCode{compile(uR"(`[^`]+`)"_s)};
    QRegularExpression markdownBullet{compile(uR"(^\s*[-*+]\s+)"_s)};

    QRegularExpression annotation{compile(uR"(@[A-Za-z_][\w.]*)"_s)};
};

const Patterns &patterns()
{
    static const Patterns compiled;
    return compiled;
}

bool isAsciiWordCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

struct KeywordSet {
    QStringList words;
    // A chunk pattern "\\b(?:w1|w2|...)\\b" of words made of word characters matches exactly the
    // whole word runs that equal one of them, so a set answers it from the runs the other
    // painters need anyway. Empty where the patterns must run (the case-insensitive list). The
    // views point into words, which never changes.
    QSet<QStringView> wholeWords;
    QList<QRegularExpression> chunks;
};

constexpr qsizetype kKeywordsPerPattern = 40;

KeywordSet keywordSet(const QStringList &words, bool ignoreCase)
{
    KeywordSet set{words, {}, {}};
    const bool plainWords = std::all_of(words.begin(), words.end(), [](const QString &word) {
        return !word.isEmpty() && std::all_of(word.begin(), word.end(), isAsciiWordCharacter);
    });
    if (plainWords && !ignoreCase) {
        for (const QString &word : std::as_const(set.words))
            set.wholeWords.insert(word);
        return set;
    }
    for (qsizetype first = 0; first < words.size(); first += kKeywordsPerPattern) {
        QStringList escaped;
        for (const QString &word : words.mid(first, kKeywordsPerPattern))
            escaped.append(QRegularExpression::escape(word));
        set.chunks.append(
            compile(u"\\b(?:"_s + escaped.join(u'|') + u")\\b"_s,
                    ignoreCase ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption));
    }
    return set;
}

struct KeywordSets {
    std::vector<KeywordSet> sets; // one per list, the default last
    QHash<QString, const KeywordSet *> byKey;

    KeywordSets()
    {
        const QList<SyntaxKeywords::KeywordList> &lists = SyntaxKeywords::lists();
        sets.reserve(lists.size() + 1);
        for (const SyntaxKeywords::KeywordList &list : lists)
            sets.push_back(keywordSet(list.words, list.keys.contains(u"sql"_s)));
        sets.push_back(keywordSet(SyntaxKeywords::defaultWords(), false));
        for (qsizetype i = 0; i < lists.size(); ++i) {
            for (const QString &key : lists.at(i).keys)
                byKey.insert(key, &sets.at(i));
        }
    }

    const KeywordSet &forKey(const QString &lang) const { return *byKey.value(lang, &sets.back()); }
};

const KeywordSet &keywordsFor(const QString &lang)
{
    static const KeywordSets all;
    return all.forKey(lang);
}

// Every position of the text with its colour so far, and the mask of units no comment or string
// has claimed. Later paints replace earlier ones, so a run list falls out at the end.
class Canvas
{
public:
    explicit Canvas(QStringView text)
        : m_text(text), m_colors(size_t(text.size()), Color::baseFG), m_free(size_t(text.size()), true)
    {
    }

    QStringView text() const { return m_text; }

    void paint(qsizetype start, qsizetype length, Color color) { std::fill_n(m_colors.begin() + start, length, color); }

    void claim(qsizetype start, qsizetype length) { std::fill_n(m_free.begin() + start, length, false); }

    bool isFree(qsizetype position) const { return position < qsizetype(m_free.size()) && m_free[size_t(position)]; }

    QList<SyntaxRun> runs() const
    {
        QList<SyntaxRun> runs;
        for (qsizetype i = 0; i < qsizetype(m_colors.size()); ++i) {
            const Color color = m_colors[size_t(i)];
            if (!runs.isEmpty() && runs.last().color == color)
                ++runs.last().length;
            else
                runs.append({i, 1, color});
        }
        return runs;
    }

private:
    QStringView m_text;
    std::vector<Color> m_colors;
    std::vector<bool> m_free;
};

template <typename Visit>
void forEachMatch(const QRegularExpression &pattern, QStringView subject, Visit visit)
{
    QRegularExpressionMatchIterator matches = pattern.globalMatch(subject);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.capturedStart() >= 0 && match.capturedLength() > 0)
            visit(match.capturedStart(), match.capturedLength());
    }
}

void apply(Canvas &canvas, const QRegularExpression &pattern, Color color)
{
    forEachMatch(pattern, canvas.text(),
                 [&](qsizetype start, qsizetype length) { canvas.paint(start, length, color); });
}

// Only a match's first unit is tested: one that starts free is painted whole.
void applyMasked(Canvas &canvas, const QRegularExpression &pattern, Color color)
{
    forEachMatch(pattern, canvas.text(), [&](qsizetype start, qsizetype length) {
        if (canvas.isFree(start))
            canvas.paint(start, length, color);
    });
}

bool isOneOf(QStringView lang, std::initializer_list<QStringView> keys)
{
    return std::find(keys.begin(), keys.end(), lang) != keys.end();
}

bool isMarkup(QStringView lang)
{
    return isOneOf(lang, {u"html", u"xml", u"vue", u"svelte"});
}

QList<const Rule *> commentAndStringRules(const QString &lang)
{
    const Patterns &p = patterns();
    QList<const Rule *> rules;
    if (isOneOf(lang, {u"python", u"yaml", u"toml", u"shell", u"ini"}))
        rules = {&p.hashComment};
    else if (lang == u"sql")
        rules = {&p.sqlComment};
    else if (isMarkup(lang))
        rules = {&p.markupComment, &p.lineComment, &p.blockComment};
    else
        rules = {&p.lineComment, &p.blockComment, &p.hashComment};

    rules.append({&p.tripleQuote, &p.doubleQuote, &p.singleQuote});
    if (isOneOf(lang, {u"javascript", u"typescript", u"tsx", u"jsx", u"dart", u"swift", u"go", u"rust"}))
        rules.append(&p.backtick);
    return rules;
}

// A rule whose matches end with a closer can only match before the end of its last closer.
// Cutting the subject there keeps every match and spares each unclosed opener a scan to the end
// of the text, which would make a file full of them quadratic.
QStringView reachOf(const Rule &rule, QStringView text)
{
    if (rule.closers.isEmpty())
        return text;
    qsizetype end = 0;
    for (const QString &closer : rule.closers) {
        const qsizetype last = text.lastIndexOf(closer);
        if (last >= 0)
            end = std::max(end, last + closer.size());
    }
    return text.first(end);
}

// Comments and strings paint without looking at the mask, so a later rule repaints what it
// matches inside an earlier one, and everything they paint becomes unavailable to the rest.
void paintCommentsAndStrings(Canvas &canvas, const QString &lang)
{
    for (const Rule *rule : commentAndStringRules(lang)) {
        const auto paintAndClaim = [&](qsizetype start, qsizetype length) {
            canvas.paint(start, length, rule->color);
            canvas.claim(start, length);
        };
        if (!rule->quote.isNull())
            QuotedStrings::forEach(canvas.text(), rule->quote, paintAndClaim);
        else
            forEachMatch(rule->pattern, reachOf(*rule, canvas.text()), paintAndClaim);
    }
}

void paintMarkup(Canvas &canvas)
{
    const Patterns &p = patterns();
    applyMasked(canvas, p.tagOpen, Color::tagC);
    applyMasked(canvas, p.markupAttribute, Color::attrC);
    applyMasked(canvas, p.tagEnd, Color::punctC);
}

void paintCss(Canvas &canvas)
{
    const Patterns &p = patterns();
    applyMasked(canvas, p.cssClass, Color::funcC);
    applyMasked(canvas, p.cssAtRule, Color::keyword);
    applyMasked(canvas, p.cssProperty, Color::attrC);
}

// Unmasked: a heading, which the "#" comment rule took, ends as a heading.
void paintMarkdown(Canvas &canvas)
{
    const Patterns &p = patterns();
    apply(canvas, p.markdownHeading, Color::keyword);
    apply(canvas, p.markdownBold, Color::typeC);
    apply(canvas, p.markdownCode, Color::stringC);
    apply(canvas, p.markdownBullet, Color::punctC);
}

// One punctuation character per match of "[{}\[\]()<>.,;:?!=+\-*/%&|^~]": a loop over the units
// spares a match object per character.
void paintPunctuation(Canvas &canvas)
{
    static constexpr std::u16string_view kPunctuation = u"{}[]()<>.,;:?!=+-*/%&|^~";
    const QStringView text = canvas.text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (kPunctuation.find(text[i].unicode()) != std::u16string_view::npos && canvas.isFree(i))
            canvas.paint(i, 1, Color::punctC);
    }
}

struct WordRun {
    qsizetype start;
    qsizetype length;
};

// The maximal runs of word characters, as the engine's "\w" and "\b" see them.
std::vector<WordRun> wordRuns(QStringView text)
{
    std::vector<WordRun> runs;
    forEachMatch(patterns().word, text, [&](qsizetype start, qsizetype length) { runs.push_back({start, length}); });
    return runs;
}

// "\s" with the Unicode meaning: QChar's spaces and U+180E, which the engine counts as well.
bool isPatternSpace(QChar c)
{
    return c.isSpace() || c.unicode() == 0x180E;
}

// "\b([A-Za-z_][\w]*)\s*(?=\()": a run can only match whole (a "\b" starts it, and no shorter
// part of it is followed by "\s" or "("), with the white space up to a "(" after it.
void paintFunctions(Canvas &canvas, const std::vector<WordRun> &runs)
{
    const QStringView text = canvas.text();
    for (const WordRun &run : runs) {
        const QChar first = text[run.start];
        if (!(isAsciiWordCharacter(first) && !first.isDigit()) || !canvas.isFree(run.start))
            continue;
        qsizetype end = run.start + run.length;
        while (end < text.size() && isPatternSpace(text[end]))
            ++end;
        if (end < text.size() && text[end] == u'(')
            canvas.paint(run.start, end - run.start, Color::funcC);
    }
}

void paintKeywords(Canvas &canvas, const QString &lang, const std::vector<WordRun> &runs)
{
    const KeywordSet &keywords = keywordsFor(lang);
    for (const QRegularExpression &chunk : keywords.chunks)
        applyMasked(canvas, chunk, Color::keyword);
    if (keywords.wholeWords.isEmpty())
        return;
    const QStringView text = canvas.text();
    for (const WordRun &run : runs) {
        if (canvas.isFree(run.start) && keywords.wholeWords.contains(text.sliced(run.start, run.length)))
            canvas.paint(run.start, run.length, Color::keyword);
    }
}

// "\b[A-Z][A-Za-z0-9_]+\b": a whole run of two or more ASCII word characters, the first a capital.
void paintTypes(Canvas &canvas, const std::vector<WordRun> &runs)
{
    const QStringView text = canvas.text();
    for (const WordRun &run : runs) {
        const QStringView word = text.sliced(run.start, run.length);
        if (word.size() >= 2 && word.front() >= u'A' && word.front() <= u'Z'
            && std::all_of(word.begin(), word.end(), isAsciiWordCharacter) && canvas.isFree(run.start))
            canvas.paint(run.start, run.length, Color::typeC);
    }
}

void paint(Canvas &canvas, const QString &lang)
{
    const Patterns &p = patterns();
    paintCommentsAndStrings(canvas, lang);
    applyMasked(canvas, p.number, Color::numberC);
    paintPunctuation(canvas);
    if (isMarkup(lang) || isOneOf(lang, {u"jsx", u"tsx"}))
        paintMarkup(canvas);
    if (lang == u"css" || lang == u"scss")
        paintCss(canvas);
    if (lang == u"markdown")
        paintMarkdown(canvas);
    applyMasked(canvas, p.annotation, Color::attrC);
    const std::vector<WordRun> runs = wordRuns(canvas.text());
    paintFunctions(canvas, runs);
    paintKeywords(canvas, lang, runs);
    paintTypes(canvas, runs);
}

// The engine matches nothing in text with an unpaired surrogate (see matchableText), and no newline
// convention of it knows a paragraph separator: that becomes the line feed it stands for. Offsets
// stay as they were.
QString matchable(const QString &text)
{
    QString subject = matchableText(text);
    subject.replace(QChar::ParagraphSeparator, u'\n');
    return subject;
}

// Lines as TextLines numbers them, without their line ends; empty lines and numbers outside the
// text mark nothing.
QList<TextSpan> errorLineSpans(QStringView text, const QSet<int> &lines)
{
    QList<TextSpan> spans;
    if (lines.isEmpty())
        return spans;
    const QList<TextLines::Line> all = TextLines::lines(text);
    for (qsizetype i = 0; i < all.size(); ++i) {
        const TextLines::Line &line = all.at(i);
        if (line.length > 0 && i < std::numeric_limits<int>::max() && lines.contains(int(i + 1)))
            spans.append({line.start, line.length});
    }
    return spans;
}

} // namespace

SyntaxHighlight highlight(const QString &text, const QString &language, const QSet<int> &errorLines)
{
    if (text.isEmpty())
        return {};
    const QString subject = matchable(text);
    Canvas canvas(subject);
    paint(canvas, normalize(language));
    return {canvas.runs(), errorLineSpans(text, errorLines)};
}

QList<SyntaxRun> runsWithin(const QList<SyntaxRun> &runs, qsizetype start, qsizetype length)
{
    QList<SyntaxRun> within;
    const qsizetype end = start + length;
    auto run = std::upper_bound(runs.cbegin(), runs.cend(), start,
                                [](qsizetype position, const SyntaxRun &r) { return position < r.start + r.length; });
    for (; run != runs.cend() && run->start < end; ++run) {
        const qsizetype from = std::max(run->start, start);
        const qsizetype to = std::min(run->start + run->length, end);
        within.append({from - start, to - from, run->color});
    }
    return within;
}

QString normalize(const QString &language)
{
    static const QHash<QString, QString> aliases{
        {u"text"_s, u"auto"_s},  {u"plain"_s, u"auto"_s},    {u"plaintext"_s, u"auto"_s}, {QString(), u"auto"_s},
        {u"yml"_s, u"yaml"_s},   {u"md"_s, u"markdown"_s},   {u"c#"_s, u"csharp"_s},      {u"c++"_s, u"cpp"_s},
        {u"htm"_s, u"html"_s},   {u"py"_s, u"python"_s},     {u"rs"_s, u"rust"_s},        {u"kt"_s, u"kotlin"_s},
        {u"kts"_s, u"kotlin"_s}, {u"ts"_s, u"typescript"_s}, {u"js"_s, u"javascript"_s},  {u"sh"_s, u"shell"_s},
        {u"zsh"_s, u"shell"_s},  {u"bash"_s, u"shell"_s},
    };
    const QString key = language.trimmed().toLower();
    return aliases.value(key, key);
}

QStringList keywordList(const QString &lang)
{
    return keywordsFor(lang).words;
}

QColor color(SyntaxColor which)
{
    static const std::array<QColor, 11> palette{
        QColor::fromRgbF(0.70f, 0.80f, 0.84f), // baseFG
        QColor::fromRgbF(0.78f, 0.57f, 0.92f), // keyword
        QColor::fromRgbF(0.76f, 0.91f, 0.55f), // stringC
        QColor::fromRgbF(0.97f, 0.55f, 0.42f), // numberC
        QColor::fromRgbF(0.33f, 0.43f, 0.48f), // commentC
        QColor::fromRgbF(1.00f, 0.80f, 0.42f), // typeC
        QColor::fromRgbF(0.51f, 0.67f, 1.00f), // funcC
        QColor::fromRgbF(0.94f, 0.44f, 0.47f), // tagC
        QColor::fromRgbF(0.54f, 0.87f, 1.00f), // punctC
        QColor::fromRgbF(1.00f, 0.80f, 0.42f), // attrC
        QColor::fromRgbF(1.00f, 0.33f, 0.44f), // invalidC
    };
    return palette.at(size_t(which));
}

QColor errorTint()
{
    QColor tint = color(SyntaxColor::invalidC);
    tint.setAlphaF(0.12f);
    return tint;
}

} // namespace qel::SyntaxHighlighter
