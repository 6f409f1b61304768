#pragma once

#include <QToolButton>
#include <QWidget>

namespace qel {

// A button that shows one page of several (the bottom pane's tabs, the rail's panels): checked
// while its page is shown. Assistive tools read it, by its accessible name, as a page tab that is
// selected while checked and that a press shows, not as a check box.
class PageTab final : public QToolButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageTab)

public:
    explicit PageTab(QWidget *parent = nullptr);
};

// The row or column that holds the page tabs of one place, read as their page tab list.
class PageTabList final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageTabList)

public:
    PageTabList(const QString &name, QWidget *parent = nullptr);
};

} // namespace qel
