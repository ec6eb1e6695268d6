#pragma once
// The requesting customer of a marketplace RFQ notification mail. marketplace_details reads the
// mail's eight details (parse::parse_partsbase_rfq_email) and checks that the company one is
// given and the e-mail one is an address; store_marketplace_customer finds or makes the company
// (by name) and the contact (by address) in one transaction under a lock on the company name, so
// that mails naming one new company, read at the same time, make one company row. A detail the
// mail leaves blank (phone, city, address, ...) is stored as the empty text: the records' check
// leaves those fields out. Nothing is stored when either save fails; creations are logged by
// company name only.
#include "gui/backend/intake/MailReaders.h"

#include <QMap>
#include <QString>

namespace gui::backend::intake {

// Throws (naming the label or the address) when a detail is missing or the address is bad.
QMap<QString, QString> marketplace_details(const Pages& pages);
void store_marketplace_customer(const QMap<QString, QString>& details);

} // namespace gui::backend::intake
