// The highlighter finds strings, punctuation, keywords, functions and types without running their
// patterns. Here every pattern runs as written, one after the other, and the colours must agree
// unit for unit on tricky and random texts.
#include "common/UnicodePattern.h"
#include "workspace/editor/SyntaxHighlighter.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>

#include <vector>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

using enum SyntaxColor;

// With (*ANYCRLF) and the multiline option, ^ and $ work at \r, \n and \r\n alike, and the dot
// stops at each of them.
QRegularExpression compiled(const QString &pattern, QRegularExpression::PatternOptions extra = {})
{
    return unicodePattern(u"(*ANYCRLF)"_s + pattern, QRegularExpression::MultilineOption | extra);
}

// The painters as the patterns say, on the text the highlighter matches.
class ReferencePainter
{
public:
    // Matches are found in m_text but colour m_colors and m_free, which are sized by the original
    // text. Whatever prepares m_text must therefore keep its length; U+2029 is replaced by a
    // single "\n", so the patterns see a line end at the same place.
    explicit ReferencePainter(const QString &text)
        : m_text(matchableText(text)), m_colors(size_t(text.size()), baseFG), m_free(size_t(text.size()), true)
    {
        m_text.replace(QChar::ParagraphSeparator, u'\n');
    }

    // The order of the painters decides the result, since a later fill overwrites an earlier one.
    // Comments and strings come first and claim their text; most later painters skip a match that
    // starts in claimed text. Claims do not look at earlier claims, so in // "a" the quoted part
    // ends up in the string colour.
    std::vector<SyntaxColor> paint(const QString &lang)
    {
        const auto oneOf = [&lang](std::initializer_list<const char16_t *> keys) {
            return std::any_of(keys.begin(), keys.end(), [&lang](const char16_t *key) { return lang == key; });
        };
        // Languages not named here take the last branch, where # opens a comment too. That
        // includes css and markdown, so #fff and a heading are claimed as comments at first.
        QStringList comments;
        if (oneOf({u"python", u"yaml", u"toml", u"shell", u"ini"}))
            comments = {uR"(#.*$)"_s};
        else if (lang == u"sql")
            comments = {uR"(--.*$)"_s};
        else if (oneOf({u"html", u"xml", u"vue", u"svelte"}))
            comments = {uR"(<!--[\s\S]*?-->)"_s, uR"(//.*$)"_s, uR"(/\*[\s\S]*?\*/)"_s};
        else
            comments = {uR"(//.*$)"_s, uR"(/\*[\s\S]*?\*/)"_s, uR"(#.*$)"_s};
        for (const QString &pattern : std::as_const(comments))
            claim(pattern, commentC);
        claim(uR"re(('''|""")[\s\S]*?\1)re"_s, stringC);
        claim(uR"("([^"\\]|\\.)*")"_s, stringC);
        // Each kind of quote is matched over the whole text without regard to the others. In
        // "it's" x 'y' the apostrophe opens a match that runs to the quote before y, so x is
        // painted as a string.
        claim(uR"('([^'\\]|\\.)*')"_s, stringC);
        if (oneOf({u"javascript", u"typescript", u"tsx", u"jsx", u"dart", u"swift", u"go", u"rust"}))
            claim(uR"(`([^`\\]|\\.)*`)"_s, stringC);

        masked(uR"(\b0x[0-9A-Fa-f]+\b|\b\d+(\.\d+)?([eE][+-]?\d+)?\b)"_s, numberC);
        // Numbers are not claimed, so the dot in 3.14 is repainted as punctuation here.
        masked(uR"([{}\[\]()<>.,;:?!=+\-*/%&|^~])"_s, punctC);
        if (oneOf({u"html", u"xml", u"vue", u"svelte", u"jsx", u"tsx"})) {
            // Runs after punctuation so that the "<" of a tag takes the tag's colour.
            masked(uR"(</?[A-Za-z][\w:-]*)"_s, tagC);
            masked(uR"(\b[A-Za-z_:][\w:.-]*(?=\s*=))"_s, attrC);
            masked(uR"(/?>)"_s, punctC);
        }
        if (oneOf({u"css", u"scss"})) {
            masked(uR"(\.[A-Za-z_][\w-]*)"_s, funcC);
            masked(uR"(@[\w-]+)"_s, keyword);
            masked(uR"(\b[\w-]+(?=\s*:))"_s, attrC);
        }
        if (lang == u"markdown") {
            // Markdown paints over claimed text on purpose: the # of a heading was claimed as a
            // comment, and a masked painter would skip the line.
            unmasked(uR"(^#{1,6}\s+.*$)"_s, keyword);
            unmasked(uR"(\*\*[^*]+\*\*|__[^_]+__)"_s, typeC);
            unmasked(uR"(`[^`]+`)"_s, stringC);
            unmasked(uR"(^\s*[-*+]\s+)"_s, punctC);
        }
        masked(uR"(@[A-Za-z_][\w.]*)"_s, attrC);
        // The match includes the blanks before the bracket. In if (x) the word is painted as a
        // function first and turned into a keyword below.
        masked(uR"(\b([A-Za-z_][\w]*)\s*(?=\())"_s, funcC);
        const QStringList words = SyntaxHighlighter::keywordList(lang);
        // One pattern for every 40 words: 90 words would give 40, 40 and 10. An empty list runs no
        // pattern at all, where an empty group would match at every word boundary.
        for (qsizetype first = 0; first < words.size(); first += 40) {
            QStringList escaped;
            for (const QString &word : words.mid(first, 40))
                escaped.append(QRegularExpression::escape(word));
            masked(u"\\b(?:"_s + escaped.join(u'|') + u")\\b"_s, keyword,
                   lang == u"sql" ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption);
        }
        // Comes last, so a capitalised word of two or more characters takes the type colour even
        // if it is a keyword, as SELECT is in sql.
        masked(uR"(\b[A-Z][A-Za-z0-9_]+\b)"_s, typeC);
        return m_colors;
    }

private:
    template <typename Visit>
    void forEachMatch(const QString &pattern, QRegularExpression::PatternOptions options, Visit visit)
    {
        const QRegularExpression expression = compiled(pattern, options);
        EXPECT_TRUE(expression.isValid()) << pattern.toStdString();
        for (auto it = expression.globalMatch(m_text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            // An empty match has nothing to colour, and one at the end of the text would make
            // masked() read past the end of m_free.
            if (match.capturedLength() > 0)
                visit(match.capturedStart(), match.capturedLength());
        }
    }

    void fill(qsizetype start, qsizetype length, SyntaxColor color)
    {
        std::fill_n(m_colors.begin() + start, length, color);
    }

    // Marks the units as taken as well as colouring them, which is what masked() looks at later.
    void claim(const QString &pattern, SyntaxColor color)
    {
        forEachMatch(pattern, {}, [&](qsizetype start, qsizetype length) {
            fill(start, length, color);
            std::fill_n(m_free.begin() + start, length, false);
        });
    }

    void masked(const QString &pattern, SyntaxColor color, QRegularExpression::PatternOptions options = {})
    {
        forEachMatch(pattern, options, [&](qsizetype start, qsizetype length) {
            // Only the first unit is tested. A match that starts in free text is painted to its
            // end, even where it runs into claimed text.
            if (m_free[size_t(start)])
                fill(start, length, color);
        });
    }

    void unmasked(const QString &pattern, SyntaxColor color)
    {
        forEachMatch(pattern, {}, [&](qsizetype start, qsizetype length) { fill(start, length, color); });
    }

    QString m_text;
    std::vector<SyntaxColor> m_colors;
    // Cleared only by claim(). What a masked painter colours stays free, so later masked painters
    // can colour it again.
    std::vector<bool> m_free;
};

// Spreads the runs out to one colour for each unit, so it does not matter how the highlighter cuts
// them. Runs that left a gap or ran over would change the length and fail the comparison.
std::vector<SyntaxColor> highlighted(const QString &text, const QString &lang)
{
    std::vector<SyntaxColor> colors;
    for (const SyntaxRun &run : SyntaxHighlighter::highlight(text, lang).runs)
        colors.insert(colors.end(), size_t(run.length), run.color);
    return colors;
}

// Between them these keys reach every language branch in paint(), and some of them, such as "auto"
// and "fortran", have no branch of their own.
const QStringList &languages()
{
    static const QStringList keys{u"dart"_s,  u"typescript"_s, u"tsx"_s,   u"python"_s,   u"sql"_s,
                                  u"html"_s,  u"css"_s,        u"json"_s,  u"markdown"_s, u"auto"_s,
                                  u"shell"_s, u"rust"_s,       u"swift"_s, u"cpp"_s,      u"fortran"_s};
    return keys;
}

// A failed ASSERT_EQ returns only from this function, so a caller that should stop has to check
// for the failure itself.
void expectSameColours(const QString &text)
{
    for (const QString &lang : languages()) {
        ASSERT_EQ(highlighted(text, lang), ReferencePainter(text).paint(lang))
            << "language " << lang.toStdString() << ", text " << text.toStdString();
    }
}

} // namespace

TEST(SyntaxHighlighterEquivalenceTest, TrickyTextsTakeThePatternsColours)
{
    // These aim at places where a hand-written scan can part from a pattern: escapes before line
    // ends, quotes left open, words that touch accented letters or surrogate pairs, and unusual
    // blanks before a bracket. U+017F and U+212A fold to s and k when case is ignored, which
    // matters for the sql keywords.
    const QStringList texts{
        uR"(final s = "a \"quoted\" word"; if (x) print ("done");)"_s,
        uR"(const t = 'it\'s' + `tick \` tock` + "unclosed \" and on)"_s,
        u"\"line one\\\r\nline two\" // after\r\n'single\\\n' next"_s,
        u"\"escape at the end \\"_s,
        u"'''triple ' \"\"\" inside''' \"\"\"other ''' kind\"\"\" '''open"_s,
        u"/* open /* twice */ */ <!-- markup --> -- sql # hash"_s,
        u"Ünïcödé wörds café(x) naïveIf if\u00e9 \u00e9if ifé if Widget Wi\u00e9 A1_b"_s,
        u"call\u00a0(x) call\u180e(y) call\u2028(z) call\u2029(w) call\t\r\n (v) class\u00a0Foo"_s,
        u"\U0001D400bold if \U0001D400 if\U0001D400 x\U0001D400(y) Type\U0001D400"_s,
        u"SELECT select Select \u017fELECT \u212Aey from FROM where"_s,
        u"@Component @a.b.c 0x1F 3.14 -2e+10 1_000 \u0661\u0662 x1 1x"_s,
        u"<div class=\"a\" my-widget data-x = 'y'/> </p> .cls { color: #fff; @media }"_s,
        u"# Heading\n**bold** __b__ `code` - item\n  * star\n+ plus"_s,
        u"a\r\rb\n\r\"x\r\"\n`multi\nline`"_s,
        u"if_ _if __init__ print   \n  (x) i f(x) _(y) 9a(z)"_s,
    };
    for (const QString &text : texts)
        expectSameColours(text);
}

TEST(SyntaxHighlighterEquivalenceTest, RandomTextsTakeThePatternsColours)
{
    const QStringList pieces{
        u"\""_s,     u"'"_s,      u"`"_s,          u"\\"_s,     u"\\\""_s,   u"\\'"_s,    u"'''"_s,      u"\"\"\""_s,
        u"\n"_s,     u"\r"_s,     u"\r\n"_s,       u" "_s,      u"\t"_s,     u"\u00a0"_s, u"\u180e"_s,   u"\u2028"_s,
        u"("_s,      u")"_s,      u"{"_s,          u"."_s,      u"//"_s,     u"/*"_s,     u"*/"_s,       u"#"_s,
        u"--"_s,     u"<!--"_s,   u"-->"_s,        u"<"_s,      u">"_s,      u"="_s,      u":"_s,        u"@"_s,
        u"if"_s,     u"class"_s,  u"final"_s,      u"import"_s, u"select"_s, u"SELECT"_s, u"function"_s, u"Widget"_s,
        u"x"_s,      u"_"_s,      u"A"_s,          u"9"_s,      u"0x1F"_s,   u"2.5e3"_s,  u"\u00e9"_s,   u"\u00c9"_s,
        u"\u017f"_s, u"\u212a"_s, u"\U0001D400"_s, u"\u0661"_s, u"**"_s,     u"__"_s,     u"-"_s,        u"*"_s,
    };
    // The seed is fixed, so every run checks the same 150 texts.
    QRandomGenerator random(20);
    for (int sample = 0; sample < 150; ++sample) {
        QString text;
        // Between 20 and 139 pieces.
        const int count = 20 + int(random.bounded(120));
        for (int i = 0; i < count; ++i)
            text += pieces.at(random.bounded(int(pieces.size())));
        expectSameColours(text);
        // Without this the loop would go on after a mismatch and bury the first failing text under
        // later ones.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}
