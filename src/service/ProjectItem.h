#pragma once

#include <QHashFunctions>
#include <QString>

#include <utility>

namespace qel {

// A project as the service lists it; its id is its identity everywhere in the program.
class ProjectItem final
{
public:
    ProjectItem(QString id, QString title, QString framework, QString updatedAt)
        : m_id(std::move(id)), m_title(std::move(title)), m_framework(std::move(framework)),
          m_updatedAt(std::move(updatedAt))
    {
    }

    const QString &id() const { return m_id; }
    const QString &title() const { return m_title; }
    // The project kind as the service names it; may be empty.
    const QString &framework() const { return m_framework; }
    // The kind in capitals for captions, "project" when the service names none.
    QString frameworkCaption() const
    {
        return m_framework.isEmpty() ? QStringLiteral("project") : m_framework.toUpper();
    }
    // The service's own text, unparsed; may be empty.
    const QString &updatedAt() const { return m_updatedAt; }

    // All four fields: two items with one id but different titles are one row, not one value.
    friend bool operator==(const ProjectItem &, const ProjectItem &) = default;

private:
    QString m_id;
    QString m_title;
    QString m_framework;
    QString m_updatedAt;
};

inline size_t qHash(const ProjectItem &item, size_t seed = 0)
{
    return qHashMulti(seed, item.id(), item.title(), item.framework(), item.updatedAt());
}

} // namespace qel
