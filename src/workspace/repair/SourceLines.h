#pragma once

#include <QStringView>

// Lines of a project file as the static scans read them; TextLines splits and numbers them.
namespace qel::SourceLines {

// Without blanks and tabs at either end (other white space stays).
QStringView trimBlanksAndTabs(QStringView line);

} // namespace qel::SourceLines
