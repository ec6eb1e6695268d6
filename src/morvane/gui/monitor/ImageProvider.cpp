/*
 * Adapts a shared screenshot holder to Qt Quick's image provider interface: the setters write into
 * the holder, and each request converts whatever it holds at that moment.
 */
#include "morvane/gui/monitor/ImageProvider.h"

namespace morvane {

ImageProvider::ImageProvider(bool isBlack)
    : QQuickImageProvider(QQuickImageProvider::Pixmap),
      m_holder(std::make_shared<ScreenshotHolder>(isBlack)) {}

ImageProvider::ImageProvider(std::shared_ptr<ScreenshotHolder> holder)
    : QQuickImageProvider(QQuickImageProvider::Pixmap), m_holder(std::move(holder)) {}

QPixmap ImageProvider::requestPixmap(const QString&, QSize*, const QSize&) {
    return QPixmap::fromImage(m_holder->image());
}

// Converts at once, as QPixmap belongs to the GUI thread while QImage does not.
void ImageProvider::setImage(const QPixmap& image) {
    m_holder->set_image(image.toImage());
}

void ImageProvider::setImage(const QImage& image) {
    m_holder->set_image(image);
}

void ImageProvider::setWhite() {
    m_holder->fill(QColor(255, 255, 255));
}

} // namespace morvane
