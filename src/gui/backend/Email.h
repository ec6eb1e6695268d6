#pragma once
// Reply mails for issued documents and RFQ mails to suppliers. No mail connector is part of this
// build yet: a reply of mode -1 (no reply) answers the empty text as it always does; every other
// request answers that nothing was sent, so the user is never told a mail went out.
#include <QObject>
#include <QString>

namespace gui::backend {

class Email {
public:
    static QString no_connector_text();
    QString sendRfqEmail(const QString& pn, const QString& email, const QString& qty, const QString& desc);
    QString sendReplyEmail(QObject* trans, const QString& template_key, int mod);
};

} // namespace gui::backend
