#pragma once

#include <QString>

namespace qel::bench {

// The path of a project's i-th file, spread over folders as a feature-per-folder app lays them out.
inline QString sampleProjectPath(int i)
{
    return QStringLiteral("lib/feature_%1/part_%2/file_%3.dart").arg(i / 200).arg(i / 20).arg(i);
}

// A text of that many ASCII characters for the project's i-th file, distinct from every other
// file's, as a real project's are: no string is shared between two files.
inline QString sampleProjectText(int i, qsizetype bytes)
{
    const QString line = QStringLiteral("final value = compute(input, options); // keeps the line realistic\n");
    QString text = line.repeated(bytes / line.size() + 1);
    text.truncate(bytes);
    text.replace(0, 6, QStringLiteral("%1").arg(i, 6, 10, QChar(u'0')));
    return text;
}

} // namespace qel::bench
