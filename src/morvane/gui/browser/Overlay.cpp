/*
 * Paints a half-dark layer and a white rounded panel, and keeps the layer's single child centred.
 * Centring is redone on each resize of the overlay and not when the child itself changes size. The
 * panel knows only its parent widget, so its button hides whatever it was placed in.
 */
#include "morvane/gui/browser/Overlay.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

namespace morvane {

CtmWidget::CtmWidget(QWidget* parent)
    : QWidget(parent), button(new QPushButton(QStringLiteral("Close Overlay"))) {
    auto* layout = new QHBoxLayout;
    setLayout(layout);
    layout->addWidget(button);
    connect(button, &QPushButton::clicked, this, &CtmWidget::hideOverlay);
}

void CtmWidget::hideOverlay() {
    if (QWidget* p = parentWidget())
        p->hide();
}

void CtmWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width(), height()), 10, 10);
    const QPen pen(Qt::white, 1);
    painter.setPen(pen);
    painter.fillPath(path, Qt::white);
    painter.drawPath(path);
    painter.end();
}

Overlay::Overlay(QWidget* parent, QWidget* w) : QWidget(parent), widget(w) {
    QPalette palette(this->palette());
    palette.setColor(QPalette::Window, Qt::transparent);
    setPalette(palette);
    widget->setParent(this);
}

void Overlay::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fills just the area being repainted; alpha 127 of 255 lets about half of what lies beneath
    // show through.
    painter.fillRect(event->rect(), QBrush(QColor(0, 0, 0, 127)));
    painter.end();
}

void Overlay::resizeEvent(QResizeEvent* event) {
    // An 800 wide overlay with a 300 wide child gives x = 250. A child wider than the overlay gets
    // a negative x and sticks out on both sides.
    const int x = (frameGeometry().width() - widget->frameGeometry().width()) / 2;
    const int y = (frameGeometry().height() - widget->frameGeometry().height()) / 2;
    widget->move(x, y);
    event->accept();
}

} // namespace morvane
