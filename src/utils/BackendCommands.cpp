/*
 * Names the signal hub, whose signal bodies moc generates from Q_OBJECT.
 */
#include "utils/BackendCommands.h"

namespace utils {

BackendCommands::BackendCommands(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("backend_commands"));
}

BackendCommands::~BackendCommands() = default;

} // namespace utils
