/*
 * Passes a null object through as null, so that to_qml still has a pointer to wrap.
 */
#include "morvane/obj/target/QmlHandoff.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QThread>

namespace morvane {

QObject* qml_ready(QObject* object) {
    if (!object)
        return nullptr;
    QCoreApplication* app = QCoreApplication::instance();
    // Qt allows moveToThread only from the thread the object lives in.
    if (app && object->thread() != app->thread() && object->thread() == QThread::currentThread())
        object->moveToThread(app->thread());
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

} // namespace morvane
