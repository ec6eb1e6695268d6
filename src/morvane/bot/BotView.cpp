/*
 * Keeps one picture behind a mutex and serves it to QML as pixmaps; providers built on the same
 * holder show the same picture, so a set through one is seen by the others.
 */
#include "morvane/bot/BotView.h"

namespace morvane {

ScreenshotHolder::ScreenshotHolder(bool isBlack) : m_image(500, 500, QImage::Format_ARGB32) {
    m_image.fill(isBlack ? QColor(55, 55, 55) : QColor(Qt::transparent));
}

QImage ScreenshotHolder::image() const {
    // The returned QImage shares its pixels with m_image, so the lock covers only a cheap copy of
    // the handle.
    std::lock_guard<std::mutex> g(m_mx);
    return m_image;
}

void ScreenshotHolder::set_image(const QImage& image) {
    std::lock_guard<std::mutex> g(m_mx);
    m_image = image;
}

void ScreenshotHolder::fill(const QColor& colour) {
    std::lock_guard<std::mutex> g(m_mx);
    // Copies handed out by image() keep the old pixels, because the holder gets its own before
    // painting.
    m_image.detach();
    m_image.fill(colour);
}

ImageProvider::ImageProvider(bool isBlack)
    : QQuickImageProvider(QQuickImageProvider::Pixmap),
      m_holder(std::make_shared<ScreenshotHolder>(isBlack)) {}

ImageProvider::ImageProvider(std::shared_ptr<ScreenshotHolder> holder)
    : QQuickImageProvider(QQuickImageProvider::Pixmap), m_holder(std::move(holder)) {}

QPixmap ImageProvider::requestPixmap(const QString&, QSize*, const QSize&) {
    return QPixmap::fromImage(m_holder->image());
}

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
