#pragma once
// A log handler that copies the bare message of every record it gets into the "message"
// property of a target object (a bot's status text on the monitor). The assignment is posted to
// the target's thread through utils::post_to (made directly when the logging thread is that
// thread); a target that is gone by then is left alone.
#include "logger/Logger.h"

#include <QObject>
#include <QPointer>

namespace morvane::logger {

class GuiLogHandler : public vx::log::Handler {
public:
    explicit GuiLogHandler(QObject* object);
    QObject* object() const { return m_object.data(); }

protected:
    void emitLine(const vx::log::Record& r, const QString& line) override;

private:
    QPointer<QObject> m_object;
};

} // namespace morvane::logger
