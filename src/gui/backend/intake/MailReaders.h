#pragma once
// The mail page readers of the browser-extension intake: each takes the posted documents (the
// page, then the documents of its frames) and picks subject, body and sender out of them.
//   google_parser   a Gmail thread: the thread heading, the first message, the hover-card address
//   proton_parser   a Proton message: the frame's subject, the "proton-root" text, the recipient
//                   address (a generic quoting service's address gives way to the label)
//   web_parser      any other page: empty subject and sender, the first document as body
// A required element that is missing throws ReaderError naming it. The readers keep no state;
// proton_parser writes the message text to "email_body.txt" in the working folder (mode 0600; a
// failed write is logged, never fatal).
#include "lib/html/HtmlDocument.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <vector>

namespace gui::backend::intake {

class ReaderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Pages = std::vector<vx::html::Document>;

struct MailPage {
    QString subject;
    // The element the lines are read from: Gmail's message, Proton's "proton-root", the page.
    vx::html::Element body;
    // Proton: the message's stripped pieces joined with nothing between them; else empty.
    QString body_text;
    // No value: the reader found none (Proton only).
    std::optional<QString> sender;
};

// The element's text pieces (comments, scripts and styles left out), each stripped of Unicode
// white space at both ends (no-break space included); empty ones dropped.
QStringList stripped_pieces(const vx::html::Element& element);

MailPage google_parser(const Pages& pages);
// `generic_emails`: the addresses of outside sending services (setting email.generic_emails).
MailPage proton_parser(const Pages& pages, const QStringList& generic_emails);
MailPage web_parser(const Pages& pages);

// The setting email.generic_emails (empty when unset).
QStringList generic_emails();

} // namespace gui::backend::intake
