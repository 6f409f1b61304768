/*
 * Turns a request and its surroundings into the JSON body sent for code generation, and classifies
 * the pieces that come back. On the way out, it picks the files a prompt names, trims the recent
 * conversation and combines the results into one object. On the way in, it separates progress text
 * from answer text, spots a cut-off explanation and accepts a delivered file only when it is
 * complete. The functions share no state, so they can be called in any order.
 */
#include "workspace/chat/CompileProtocol.h"

#include "common/JsonRead.h"
#include "common/Text.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace qel::CompileProtocol {

namespace {

constexpr qsizetype kMaxMentionedPaths = 12;
constexpr qsizetype kHistoryLines = 12;
constexpr qsizetype kHistoryTextLength = 4000;
constexpr qsizetype kProgressLineLength = 220;

} // namespace

// Known paths match as substrings without case, but the duplicate check below respects case: known
// "lib/Main.dart" and text "lib/main.dart" give both spellings.
QStringList pathsMentioned(const QString &text, const QStringList &known)
{
    QStringList mentioned;
    const QString lowered = text.toLower();
    for (const QString &path : known) {
        if (lowered.contains(path.toLower()))
            mentioned.append(path);
    }
    // The extensions are tried in this order: "json" before "jsx?" so that ".json" matches whole.
    static const QRegularExpression fileName(
        u"([A-Za-z0-9_\\-./]+\\.(dart|tsx?|json|jsx?|swift|kt|java|xml|yaml|yml|gradle|pbxproj|xcconfig))"_s);
    for (auto matches = fileName.globalMatch(text); matches.hasNext();) {
        const QString name = matches.next().captured(1);
        if (!mentioned.contains(name))
            mentioned.append(name);
    }
    // The cut comes last, so known paths take precedence over names found by the pattern.
    return mentioned.mid(0, kMaxMentionedPaths);
}

QJsonArray chatHistory(const QList<ChatLine> &lines)
{
    QJsonArray history;
    // The window is taken before roles are filtered: 20 lines start at index 8, and activity lines
    // among the last 12 leave fewer entries.
    for (qsizetype i = std::max<qsizetype>(0, lines.size() - kHistoryLines); i < lines.size(); ++i) {
        const ChatLine &line = lines.at(i);
        if (line.role != ChatLine::userRole && line.role != ChatLine::assistantRole)
            continue;
        history.append(
            QJsonObject{{u"role"_s, line.role}, {u"text"_s, Text::leftGraphemes(line.text, kHistoryTextLength)}});
    }
    return history;
}

QJsonObject requestBody(const QString &projectId, const CompileRequest &request, const QJsonArray &files,
                        const QJsonArray &history, bool stream)
{
    QJsonObject body{{u"projectId"_s, projectId},
                     {u"prompt"_s, request.prompt},
                     {u"framework"_s, request.framework.isEmpty() ? u"flutter"_s : request.framework},
                     {u"files"_s, files},
                     {u"chatHistory"_s, history},
                     {u"compileMode"_s, request.compileMode},
                     {u"stream"_s, stream},
                     {u"thinkMax"_s, request.thinkMax},
                     {u"locale"_s, u"en"_s}};
    if (request.approvedPlan)
        body.insert(u"approvedPlan"_s, *request.approvedPlan);
    return body;
}

bool isProgressLine(const QString &trimmedText)
{
    // Text of up to 219 graphemes counts as progress; from 220 on, only the prefixes below decide.
    if (!Text::hasMoreGraphemesThan(trimmedText, kProgressLineLength - 1))
        return true;
    if (trimmedText.startsWith(u'[') || trimmedText.startsWith(u"✓"_s))
        return true;
    const QString lowered = trimmedText.toLower();
    return lowered.startsWith("generation"_L1) || lowered.startsWith("autonomous"_L1);
}

bool isTruncated(const QString &explanation)
{
    return explanation.contains("incomplete JSON"_L1, Qt::CaseInsensitive)
           || explanation.contains("shorter prompt"_L1, Qt::CaseInsensitive);
}

std::optional<DeliveredFile> deliveredFile(const QJsonObject &object)
{
    auto path = JsonRead::string(object, "path"_L1);
    auto content = JsonRead::string(object, "content"_L1);
    if (!path || !content)
        return std::nullopt;
    return DeliveredFile{std::move(*path), std::move(*content)};
}

} // namespace qel::CompileProtocol
