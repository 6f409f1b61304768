#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace qel {

// Splits a byte stream into lines at LF, CR or CR LF, in whatever chunks it arrives. It splits
// bytes, not decoded text, so a multi-byte character that spans two chunks stays whole: decode
// each line once it is complete.
class LineSplitter final
{
public:
    // The lines this chunk completes, without their line breaks.
    QList<QByteArray> feed(QByteArrayView chunk);
    // The unterminated rest at the end of the stream, if any; the splitter is empty afterwards.
    std::optional<QByteArray> finish();
    // The size of the line begun but not yet ended.
    qsizetype pendingBytes() const { return m_partial.size(); }

private:
    QByteArray m_partial;
    bool m_afterCarriageReturn = false; // a LF right after a CR ends no second line
};

} // namespace qel
