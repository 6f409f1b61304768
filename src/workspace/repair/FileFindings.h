#pragma once

#include "workspace/repair/EditorIssue.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace qel {

// The findings of one per-file check, which stops looking once it holds its maximum.
class FileFindings
{
public:
    FileFindings(QString path, qsizetype maximum) : m_path(std::move(path)), m_maximum(maximum) {}

    bool isFull() const { return m_issues.size() >= m_maximum; }
    void add(std::optional<qint64> line, const QString &message, QLatin1StringView severity)
    {
        if (!isFull())
            m_issues.append(EditorIssue::make(m_path, line, message, severity));
    }
    QList<EditorIssue> take() { return std::move(m_issues); }

private:
    QString m_path;
    qsizetype m_maximum;
    QList<EditorIssue> m_issues;
};

} // namespace qel
