#pragma once

#include <QList>
#include <QStringView>

// Lines of a project file as the static scans number them, from 1.
namespace qel::SourceLines {

// Line feed, vertical tab, form feed, carriage return, U+0085, U+2028 and U+2029 each end a line,
// except that a carriage return followed by a line feed ends one line, not two: a file with
// Windows line ends is numbered as the editor and the compilers number it. The views point into
// `text`.
QList<QStringView> split(QStringView text);

// Without blanks and tabs at either end (other white space stays).
QStringView trimBlanksAndTabs(QStringView line);

} // namespace qel::SourceLines
