/*
 * Settles thread and ownership of an object on its way to QML; null passes through.
 */
#include "gui/backend/QmlOwnership.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QThread>

namespace gui::backend {

QObject* hand_to_qml(QObject* object) {
    if (!object)
        return nullptr;
    QCoreApplication* app = QCoreApplication::instance();
    // Qt lets only the object's own thread push it elsewhere, so an object of a third thread stays
    // there.
    if (app && object->thread() != app->thread() && object->thread() == QThread::currentThread())
        object->moveToThread(app->thread());
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

} // namespace gui::backend
