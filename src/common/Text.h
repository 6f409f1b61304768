#pragma once

#include <QString>

// User-visible lengths count grapheme clusters ("characters" as a reader sees them), so a cut
// never splits an emoji, a flag or a letter with its accents. For trimming, QString::trimmed()
// already removes exactly the Unicode white space and line breaks.
namespace qel::Text {

qsizetype graphemeCount(const QString &text);
// Whether text holds more than `limit` grapheme clusters; cheap for texts of no more code units.
bool hasMoreGraphemesThan(const QString &text, qsizetype limit);

// The first / last `count` grapheme clusters of text (all of it when it has fewer).
QString leftGraphemes(const QString &text, qsizetype count);
QString rightGraphemes(const QString &text, qsizetype count);

// The count in decimal and the noun that agrees with it: "1 issue", "0 issues", "2 issues".
QString counted(qsizetype count, const QString &singular, const QString &plural);

} // namespace qel::Text
