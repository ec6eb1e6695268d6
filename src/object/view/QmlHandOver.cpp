/*
 * Walks a record and, recursively, the records attached to it, giving each object C++ ownership
 * and moving the parentless ones to the application's thread.
 */
#include "object/view/QmlHandOver.h"

#include "lib/orm/Record.h"
#include "logger/Logger.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QSet>
#include <QThread>

namespace object {

namespace {

void hand_over(QObject* obj, QSet<QObject*>& seen) {
    if (!obj || seen.contains(obj))
        return;
    // Noted before the recursion, so that records attached to each other in a circle end the walk.
    seen.insert(obj);
    QQmlEngine::setObjectOwnership(obj, QQmlEngine::CppOwnership);
    QCoreApplication* app = QCoreApplication::instance();
    if (app && !obj->parent() && obj->thread() != app->thread()) {
        // Qt lets an object be moved only from the thread it lives on; otherwise it stays there
        // and the error is logged.
        if (obj->thread() == QThread::currentThread())
            obj->moveToThread(app->thread());
        else
            LOG_ERROR(vx::log::get_logger(QStringLiteral("dbmodel")),
                      QStringLiteral("An object of %1 cannot be handed to the GUI thread from a thread it "
                                     "does not live on")
                          .arg(QString::fromLatin1(obj->metaObject()->className())));
    }
    if (auto* record = dynamic_cast<orm::Record*>(obj))
        for (orm::Record* attached : record->attached_records())
            hand_over(dynamic_cast<QObject*>(attached), seen);
}

} // namespace

QObject* hand_to_qml(QObject* obj) {
    QSet<QObject*> seen;
    hand_over(obj, seen);
    return obj;
}

} // namespace object
