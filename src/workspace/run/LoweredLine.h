#pragma once

#include <QStringView>
#include <QVarLengthArray>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace qel {

// One output line lower-cased once (Unicode default mapping, as QString::toLower), with a sketch
// of its adjacent character pairs: a phrase one of whose pairs is missing cannot occur, so most
// phrase tests end after a bit test or two instead of a scan of the line. The tests are inline so
// that the pairs of a literal phrase are worked out when compiling.
// Holds a view of the line it was made from; use it only while that line lives.
class LoweredLine final
{
    Q_DISABLE_COPY_MOVE(LoweredLine)

public:
    explicit LoweredLine(QStringView line);

    QStringView trimmedOriginal() const { return m_trimmedOriginal; }
    QStringView lowered() const { return {m_lowered.constData(), m_lowered.size()}; }
    QStringView loweredTrimmed() const { return m_loweredTrimmed; }

    // Whether the lowered line contains the phrase (literal, case-sensitive).
    bool has(QStringView phrase) const { return mayHave(phrase) && lowered().contains(phrase); }
    // A literal's length is known when compiling; QStringView would count it on every call.
    template <qsizetype N>
    bool has(const char16_t (&phrase)[N]) const
    {
        return has(QStringView(phrase, N - 1));
    }

    // Whether the lowered line contains at least one of the phrases.
    bool hasAny(std::initializer_list<QStringView> phrases) const
    {
        return std::any_of(phrases.begin(), phrases.end(), [this](QStringView phrase) { return has(phrase); });
    }

    // Whether the lowered, trimmed line begins with the phrase.
    template <qsizetype N>
    bool begins(const char16_t (&phrase)[N]) const
    {
        return !m_loweredTrimmed.isEmpty() && m_loweredTrimmed.front() == phrase[0]
               && m_loweredTrimmed.startsWith(QStringView(phrase, N - 1));
    }

    // Whether the lowered (untrimmed) line is the phrase.
    template <qsizetype N>
    bool is(const char16_t (&phrase)[N]) const
    {
        return lowered() == QStringView(phrase, N - 1);
    }

private:
    static constexpr int kSlotBits = 10; // 1024 pair slots

    static constexpr unsigned pairSlot(char16_t first, char16_t second)
    {
        return ((first * 0x9E3779B1u) ^ (second * 0x85EBCA77u)) >> (32 - kSlotBits);
    }

    bool hasPair(unsigned slot) const { return m_pairs[slot / 64] & (quint64(1) << (slot % 64)); }

    bool mayHave(QStringView phrase) const
    {
        if (phrase.size() > m_lowered.size())
            return false;
        for (qsizetype i = 1; i < phrase.size(); ++i) {
            if (!hasPair(pairSlot(phrase[i - 1].unicode(), phrase[i].unicode())))
                return false;
        }
        return true;
    }

    void lower(QStringView line);
    void sketch();

    QStringView m_trimmedOriginal;
    QVarLengthArray<QChar, 256> m_lowered;
    QStringView m_loweredTrimmed;
    std::array<quint64, (1 << kSlotBits) / 64> m_pairs{};
};

} // namespace qel
