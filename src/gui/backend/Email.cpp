#include "gui/backend/Email.h"

namespace gui::backend {

QString Email::no_connector_text() {
    return QStringLiteral("No mail connector is set up; nothing was sent.");
}

QString Email::sendRfqEmail(const QString&, const QString&, const QString&, const QString&) {
    return no_connector_text();
}

QString Email::sendReplyEmail(QObject*, const QString&, int mod) {
    if (mod == -1)
        return {};
    return no_connector_text();
}

} // namespace gui::backend
