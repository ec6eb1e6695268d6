#pragma once
// The picture of a bot's browser for the monitor's QML engine: each provider serves the bot's
// ScreenshotHolder, so the engine may own (and delete) the provider while the bot keeps the
// picture. A pixmap is made only in requestPixmap, which the engine calls on the GUI thread.
#include "morvane/bot/ScreenshotHolder.h"

#include <QImage>
#include <QPixmap>
#include <QQuickImageProvider>
#include <memory>

namespace morvane {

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
