#pragma once
// The picture of a bot's browser for the monitor's QML engine. The bot keeps a holder (a QImage
// under a mutex) into which pictures arrive from any thread; each ImageProvider serves that
// holder, so the QML engine may own (and delete) the provider while the bot keeps the picture.
// A pixmap is made only in requestPixmap, which the engine calls on the GUI thread.
#include <QImage>
#include <QPixmap>
#include <QQuickImageProvider>
#include <memory>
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

class ImageProvider : public QQuickImageProvider {
public:
    explicit ImageProvider(bool isBlack);
    explicit ImageProvider(std::shared_ptr<ScreenshotHolder> holder);

    // The held picture, whatever id and requestedSize ask for; size is not reported.
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;
    void setImage(const QPixmap& image);
    void setImage(const QImage& image);
    void setWhite();
    const std::shared_ptr<ScreenshotHolder>& holder() const { return m_holder; }

private:
    std::shared_ptr<ScreenshotHolder> m_holder;
};

} // namespace morvane
