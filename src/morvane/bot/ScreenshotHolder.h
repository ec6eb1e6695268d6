#pragma once
// The picture of a bot's browser. The bot keeps this holder (a QImage under a mutex), into which
// pictures arrive from any thread; the monitor's image provider (gui/monitor/ImageProvider.h)
// serves it, so the QML engine may own (and delete) the provider while the bot keeps the picture.
#include <QColor>
#include <QImage>
#include <mutex>

namespace morvane {

class ScreenshotHolder {
public:
    // 500 by 500; dark grey (55, 55, 55) when isBlack, else transparent.
    explicit ScreenshotHolder(bool isBlack = true);
    QImage image() const;
    void set_image(const QImage& image);
    void fill(const QColor& colour);

private:
    mutable std::mutex m_mx;
    QImage m_image;
};

} // namespace morvane
