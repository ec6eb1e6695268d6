/*
 * Builds the splash in its constructor, where the picture sets the window's size and that size
 * then decides its position.
 */
#include "gui/BootWindow.h"

#include "config/Config.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

namespace gui {

BootWindow::BootWindow(QApplication* application)
    : QMainWindow(nullptr), title(QStringLiteral("Booting vandrelix, please wait.")), app(application) {
    setObjectName(QStringLiteral("bootWindow"));
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(title);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("bootPicture"));
    const QPixmap pixmap(config::name_photo_dir());
    m_label->setPixmap(pixmap);
    setCentralWidget(m_label);
    resize(pixmap.width(), pixmap.height());
    // front() needs at least one screen; without one the window stays where it is. The frame is
    // measured after resize(), so centring uses the picture's size.
    if (!QGuiApplication::screens().isEmpty())
        move(utils::opening_frame(QGuiApplication::screens().front()->availableGeometry(),
                                  frameGeometry().size())
                 .topLeft());
}

} // namespace gui
