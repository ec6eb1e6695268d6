/*
 * Stores the message as UTF-8, which message() decodes back.
 */
#include "lib/xlsx/XlsxError.h"

namespace vx::xlsx {

Error::Error(Kind kind, const QString& message) : std::runtime_error(message.toStdString()), m_kind(kind) {}

} // namespace vx::xlsx
