#pragma once
// The splash window: frameless, titled "Booting vandrelix, please wait.", showing the program's
// picture (name.png of the install folder) at its natural size, centred on the primary screen's
// available area. A missing picture gives an empty window of no size and no error.
#include "utils/WindowFit.h"

#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QString>

class QApplication;
class QLabel;

namespace gui {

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
