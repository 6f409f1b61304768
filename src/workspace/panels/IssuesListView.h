#pragma once

#include "widgets/TextRowsView.h"

#include <optional>

namespace qel {

class IssuesListModel;

// The Issues tab's rows: each issue on a raised card with its repair-state icon, its source and
// repair badges, its message and its location; then the fix timeline's caption and lines. Only the
// rows in sight are laid out. A message or a timeline line can be selected and copied; activating
// an issue with a location opens it.
class IssuesListView final : public TextRowsView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IssuesListView)

public:
    static constexpr int kMargin = 14;
    static constexpr int kSpacing = 10;

    explicit IssuesListView(QWidget *parent = nullptr);

    IssuesListModel &listModel() const { return *m_model; }

Q_SIGNALS:
    void openRequested(const QString &path, std::optional<qint64> line);

protected:
    QString rowText(int row) const override;
    QFont rowFont(int row) const override;
    QColor rowTextColor(int row) const override;
    QMargins rowMargins(int row) const override;
    bool isRowTextSelectable(int row) const override;
    void paintRow(QPainter &painter, int row, const QRect &rect, const PlainTextBlock *text) const override;

private:
    IssuesListModel *m_model;
    const int m_badgeHeight;
    const int m_locationHeight;
};

} // namespace qel
