#pragma once
// Hands an object to QML: moves it to the GUI thread (when it lives on the calling thread) and
// marks it as owned by C++, so that QML's garbage collection never deletes it. Answers the object.
#include <QObject>

namespace gui::backend {

QObject* hand_to_qml(QObject* object);

} // namespace gui::backend
