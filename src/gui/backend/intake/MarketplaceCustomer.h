#pragma once
// The requesting customer of a marketplace RFQ notification mail. marketplace_details reads the
// mail's eight details (parse::parse_partsbase_rfq_email); store_marketplace_customer finds or
// makes the company (by name) and the contact (by address) in one transaction under a lock on the
// company name, so that mails naming one new company, read at the same time, make one company
// row. Nothing is stored when either save fails; creations are logged by company name only.
//
// A mail that lacks a detail still gives what the records allow: a detail shown blank (phone,
// city, address, ...) is stored as the empty text, the records' check leaving those fields out; a
// company needs its name and a contact its company and its address (contacts are found by it), so
// without a name no company is made and without either no contact. Each detail that is missing
// altogether or leaves a record unmade becomes a sentence for the user naming it and what it left
// out ("The marketplace mail has no phone number: the contact ... is stored without one.").
// A contact already stored under the mail's address is taken as it is.
#include "gui/backend/intake/MailReaders.h"
#include "gui/parse/Parse.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace gui::backend::intake {

using MarketplaceMail = parse::RfqMail;

// What the mail gave the records and the document.
struct MarketplaceCustomer {
    QString email;      // the buyer's address; empty when the mail gives none that is an address
    bool known = false; // a stored contact has that address (found, or made now)
    QStringList gaps;   // one sentence per detail the mail lacks, in the order of the labels
};

// ParseError only for no page.
MarketplaceMail marketplace_details(const Pages& pages);
// The buyer's address of the mail; empty when it gives none that is a well-formed address.
QString buyer_address(const MarketplaceMail& mail);
// The document's customer reference: "Partsbase RFQ #" directly followed by the RFQ number.
QString marketplace_reference(const MarketplaceMail& mail);
// Throws what the database refused (nothing is then stored).
MarketplaceCustomer store_marketplace_customer(const MarketplaceMail& mail);

} // namespace gui::backend::intake
