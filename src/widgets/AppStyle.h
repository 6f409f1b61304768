#pragma once

#include <QProxyStyle>

namespace qel {

// Fusion, with the overflow arrows of menu bars and tool bars drawn here. Fusion reads its own
// from image files, and reading one makes Qt load every image-format plugin to ask whether it
// knows the file: the menu bar made the window wait for that before its first frame.
class AppStyle final : public QProxyStyle
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppStyle)

public:
    AppStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

} // namespace qel
