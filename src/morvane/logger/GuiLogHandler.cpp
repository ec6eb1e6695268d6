#include "morvane/logger/GuiLogHandler.h"

#include <QMetaObject>
#include <QThread>
#include <QVariant>

namespace morvane::logger {

GuiLogHandler::GuiLogHandler(QObject* object) : m_object(object) {}

void GuiLogHandler::emitLine(const vx::log::Record& r, const QString&) {
    QObject* target = m_object.data();
    if (!target)
        return;
    const QString text = r.message;
    if (target->thread() == QThread::currentThread()) {
        target->setProperty("message", text);
        return;
    }
    QPointer<QObject> guard(target);
    QMetaObject::invokeMethod(
        target,
        [guard, text] {
            if (guard)
                guard->setProperty("message", text);
        },
        Qt::QueuedConnection);
}

} // namespace morvane::logger
