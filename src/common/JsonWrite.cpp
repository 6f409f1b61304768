#include "common/JsonWrite.h"

namespace qel::JsonWrite {

namespace {

// The escape of one byte that may not stand in a JSON string as itself; empty for the others.
QByteArrayView escapeOf(uchar unit, char (&spelled)[6])
{
    switch (unit) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        break;
    }
    if (unit >= 0x20)
        return {};
    constexpr char hex[] = "0123456789abcdef";
    spelled[0] = '\\';
    spelled[1] = 'u';
    spelled[2] = '0';
    spelled[3] = '0';
    spelled[4] = hex[unit >> 4];
    spelled[5] = hex[unit & 0xF];
    return QByteArrayView(spelled, 6);
}

} // namespace

void appendString(QByteArray &json, QByteArrayView utf8)
{
    json.append('"');
    constexpr QByteArrayView byteOrderMark = "\xEF\xBB\xBF";
    qsizetype plain = 0; // where the run of bytes that stand as themselves began
    if (utf8.startsWith(byteOrderMark)) {
        json.append("\\ufeff");
        plain = byteOrderMark.size();
    }
    char spelled[6];
    for (qsizetype i = plain; i < utf8.size(); ++i) {
        const QByteArrayView escape = escapeOf(uchar(utf8[i]), spelled);
        if (escape.isEmpty())
            continue;
        json.append(utf8.sliced(plain, i - plain));
        json.append(escape);
        plain = i + 1;
    }
    json.append(utf8.sliced(plain));
    json.append('"');
}

} // namespace qel::JsonWrite
