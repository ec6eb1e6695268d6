#include "morvane/logger/GuiLogHandler.h"

#include "utils/PostTo.h"

#include <QThread>
#include <QVariant>

namespace morvane::logger {

GuiLogHandler::GuiLogHandler(QObject* object) : m_object(object) {}

void GuiLogHandler::emitLine(const vx::log::Record& r, const QString&) {
    QObject* target = m_object.data();
    if (!target)
        return;
    if (target->thread() == QThread::currentThread()) {
        target->setProperty("message", r.message);
        return;
    }
    // A text of its own, which the call alone holds: the record's text stays the logging
    // thread's. post_to delivers it only while the target lives.
    QString text(r.message.constData(), r.message.size());
    ::utils::post_to(target, [target, text = std::move(text)] { target->setProperty("message", text); });
}

} // namespace morvane::logger
