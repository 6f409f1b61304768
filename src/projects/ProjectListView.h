#pragma once

#include <QListView>

namespace qel {

class ProjectsStore;

// The store's projects as cards, one per row. A row opens by a click, by Return when the list
// has the keyboard, or by an assistive tool's press.
class ProjectListView final : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProjectListView)

public:
    explicit ProjectListView(ProjectsStore &store, QWidget *parent = nullptr);

Q_SIGNALS:
    void openRequested(int row);
};

} // namespace qel
