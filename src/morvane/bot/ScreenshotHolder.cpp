/*
 * Guards one picture with a mutex, so that writers and readers on different threads exchange whole
 * images.
 */
#include "morvane/bot/ScreenshotHolder.h"

namespace morvane {

ScreenshotHolder::ScreenshotHolder(bool isBlack) : m_image(500, 500, QImage::Format_ARGB32) {
    m_image.fill(isBlack ? QColor(55, 55, 55) : QColor(Qt::transparent));
}

QImage ScreenshotHolder::image() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_image;
}

void ScreenshotHolder::set_image(const QImage& image) {
    std::lock_guard<std::mutex> g(m_mx);
    m_image = image;
}

void ScreenshotHolder::fill(const QColor& colour) {
    std::lock_guard<std::mutex> g(m_mx);
    // Images already handed out share these pixels and must keep their content.
    m_image.detach();
    m_image.fill(colour);
}

} // namespace morvane
