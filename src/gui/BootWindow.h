#pragma once
// The splash window: frameless, titled "Booting vandrelix, please wait.", showing the program's
// picture (name.png of the install folder) at its natural size, centred on the primary screen.
// A missing picture gives an empty window of no size and no error.
#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QString>

class QApplication;
class QLabel;

namespace gui {

// Where a window whose frame is `frame` goes so that its centre is the centre of `screen`
// (QRect::moveCenter rules, so odd sizes round the same way on every screen).
QPoint centred_position(const QRect& screen, const QRect& frame);

class BootWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit BootWindow(QApplication* app);

    const QString title;
    QApplication* const app;
    QLabel* picture() const { return m_label; }

private:
    QLabel* m_label;
};

} // namespace gui
