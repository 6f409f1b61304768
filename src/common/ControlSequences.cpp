#include "common/ControlSequences.h"

namespace qel::ControlSequences {

namespace {

constexpr char16_t kEscape = 0x1b;
constexpr char16_t kBell = 0x07;
constexpr char16_t kControlSequenceIntroducer = 0x9b;
constexpr char16_t kStringTerminator = 0x9c;
constexpr char16_t kOperatingSystemCommand = 0x9d;

bool within(char16_t unit, char16_t low, char16_t high)
{
    return unit >= low && unit <= high;
}

// After ESC: the introducers of the string sequences DCS "P", SOS "X", OSC "]", PM "^", APC "_".
bool opensString(char16_t unit)
{
    return unit == u'P' || unit == u'X' || unit == u']' || unit == u'^' || unit == u'_';
}

// The position after a CSI whose parameters start at `from`.
qsizetype afterControlSequence(const QString &text, qsizetype from)
{
    qsizetype at = from;
    while (at < text.size() && within(text.at(at).unicode(), 0x20, 0x3f))
        ++at;
    return at < text.size() && within(text.at(at).unicode(), 0x40, 0x7e) ? at + 1 : at;
}

// The position after a string sequence whose body starts at `from`: past BEL, ST (ESC "\" or
// U+009C), else the end of the text.
qsizetype afterString(const QString &text, qsizetype from)
{
    for (qsizetype at = from; at < text.size(); ++at) {
        const char16_t unit = text.at(at).unicode();
        if (unit == kBell || unit == kStringTerminator)
            return at + 1;
        if (unit == kEscape && at + 1 < text.size() && text.at(at + 1) == u'\\')
            return at + 2;
    }
    return text.size();
}

// The position after the escape sequence that starts with ESC at `from`.
qsizetype afterEscape(const QString &text, qsizetype from)
{
    qsizetype at = from + 1;
    if (at == text.size())
        return at;
    const char16_t next = text.at(at).unicode();
    if (next == u'[')
        return afterControlSequence(text, at + 1);
    if (opensString(next))
        return afterString(text, at + 1);
    while (at < text.size() && within(text.at(at).unicode(), 0x20, 0x2f))
        ++at;
    return at < text.size() && within(text.at(at).unicode(), 0x30, 0x7e) ? at + 1 : at;
}

// The position after the sequence starting at `at`, or `at` when none starts there.
qsizetype afterSequence(const QString &text, qsizetype at)
{
    switch (text.at(at).unicode()) {
    case kEscape:
        return afterEscape(text, at);
    case kControlSequenceIntroducer:
        return afterControlSequence(text, at + 1);
    case kOperatingSystemCommand:
        return afterString(text, at + 1);
    default:
        return at;
    }
}

} // namespace

QString strip(const QString &text)
{
    QString kept;
    qsizetype copied = 0;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype after = afterSequence(text, at);
        if (after == at) {
            ++at;
            continue;
        }
        if (kept.isNull())
            kept.reserve(text.size());
        kept.append(QStringView(text).sliced(copied, at - copied));
        copied = after;
        at = after;
    }
    if (copied == 0)
        return text;
    kept.append(QStringView(text).sliced(copied));
    return kept;
}

} // namespace qel::ControlSequences
