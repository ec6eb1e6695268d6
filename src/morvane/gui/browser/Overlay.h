#pragma once
// Widgets for laying a translucent layer with a centred panel over a window: Overlay darkens its
// area and keeps one child centred; CtmWidget is a white rounded panel whose "Close Overlay" button
// hides the panel's parent (the whole overlay when the panel is an Overlay's child).
// TranslucentWidgetSignals and TranslucentWidget are declarations only. GUI thread only.
#include <QObject>
#include <QPushButton>
#include <QWidget>

namespace morvane {

class CtmWidget : public QWidget {
    Q_OBJECT
public:
    explicit CtmWidget(QWidget* parent = nullptr);
    QPushButton* button;

public slots:
    // Hides the parent widget; a panel without a parent stays as it is.
    void hideOverlay();

protected:
    void paintEvent(QPaintEvent* event) override;
};

class Overlay : public QWidget {
    Q_OBJECT
public:
    // The overlay becomes widget's parent and owner.
    Overlay(QWidget* parent, QWidget* widget);
    QWidget* widget;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Moves widget to the centre (frame sizes, halves truncated toward zero); its size stays.
    void resizeEvent(QResizeEvent* event) override;
};

class TranslucentWidgetSignals : public QObject {
    Q_OBJECT
signals:
    void CLOSE();
};

class TranslucentWidget : public QWidget {
    Q_OBJECT
};

} // namespace morvane
