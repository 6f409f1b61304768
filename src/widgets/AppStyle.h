#pragma once

#include <QProxyStyle>

namespace qel {

// Fusion, with the overflow arrows of menu bars and tool bars drawn here. Fusion reads its own
// from image files, and reading one makes Qt load every image-format plugin to ask whether it
// knows the file: the menu bar made the window wait for that before its first frame. Focus frames
// lie above the window's widgets, so a row that fits its buttons tightly does not cut them off.
class AppStyle final : public QProxyStyle
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppStyle)

public:
    AppStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};

} // namespace qel
