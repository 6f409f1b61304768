#include "workspace/run/LoweredLine.h"

#include <QString>

namespace qel {

LoweredLine::LoweredLine(QStringView line) : m_trimmedOriginal(line.trimmed())
{
    lower(line);
    m_loweredTrimmed = lowered().trimmed();
    sketch();
}

void LoweredLine::lower(QStringView line)
{
    m_lowered.resize(line.size());
    QChar *out = m_lowered.data();
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            *out++ = (u >= u'A' && u <= u'Z') ? QChar(char16_t(u + (u'a' - u'A'))) : c;
        } else if (!c.isSurrogate() && c.toLower() == c) {
            *out++ = c;
        } else {
            // A cased letter beyond ASCII: leave full mappings (one letter to two) and characters
            // outside the Basic Multilingual Plane to Qt.
            const QString lowered = line.toString().toLower();
            m_lowered.clear();
            m_lowered.append(lowered.constData(), lowered.size());
            return;
        }
    }
}

void LoweredLine::sketch()
{
    for (qsizetype i = 1; i < m_lowered.size(); ++i) {
        const unsigned slot = pairSlot(m_lowered[i - 1].unicode(), m_lowered[i].unicode());
        m_pairs[slot / 64] |= quint64(1) << (slot % 64);
    }
}

} // namespace qel
