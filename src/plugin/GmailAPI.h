#pragma once
// The Gmail connector: a quote's PDF goes to the customer of a marketplace RFQ, in the Gmail
// thread of the marketplace's notification mail, as a mail that forwards that notification.
//
// init_gmail signs in once at start-up (GmailAuth.h) and writes what it does to standard output;
// a failed sign-in leaves the connector without a service, and the next reply signs in again.
// A reply never throws, except the progress object's cancel error (checked before each step up
// to the send): every refusal and failure comes back as a failed MailResult with its text. Replies run
// one at a time, so two clicks cannot both pass the thread check.
#include "lib/mail/MailMessage.h"
#include "plugin/GmailAuth.h"
#include "plugin/MailResult.h"

#include <QString>

#include <memory>
#include <tuple>
#include <vector>

namespace utils {
class Progress;
}

namespace plugin::gmail {

struct MessageRef {
    QString id;
    QString threadId;
};

// Signs in with the options and makes the service for the setting email.gmail_api_url.
std::shared_ptr<Service> gmail_authenticate(const AuthOptions& options = {});
// The start-up sign-in: prints "Couldnt authenticate google" and the reason when it fails.
void init_gmail(const AuthOptions& options = {});
// The service made at start-up (or by a later reply), null when not signed in.
std::shared_ptr<Service> service();
// Tests: replace the service (null: signed out) and the options of a later sign-in.
void set_service(std::shared_ptr<Service> s, const AuthOptions& options = {});

// Every reference of every result page of the query.
std::vector<MessageRef> search_messages(Service& service, const QString& query);

// Done when the mail was sent; else failed with the refusal or the error's text.
MailResult reply_to_partsbase_rfq(const QString& rfq_no, const QString& to_email, const QString& pdf_dir,
                                  utils::Progress* progress = nullptr);

// The quote mail builders: (plain text, HTML text, subject).
std::tuple<QString, QString, QString> get_parts_base_message(const vx::mail::MailMessage& original_msg);
std::tuple<QString, QString, QString> get_email_rfq_message(const vx::mail::MailMessage& original_msg);

// The send body {raw, threadId}; throws on any failure.
nlohmann::ordered_json create_forward_message(Service& service, const QString& user_id,
                                              const QString& message_id, const QString& to_email,
                                              const QString& pdf_dir, const QString& pdf_filename,
                                              const QString& thread_id);
// Done when sent, else failed with the error's text (also written as "An error occurred: ...").
// Sent means Gmail answered the id of the sent message: an answer without one fails as "The send
// is not confirmed" (the mail may be out all the same). The progress object, when given, is
// stepped between building and sending.
MailResult forward_email(Service& service, const QString& user_id, const QString& message_id,
                         const QString& to_email, const QString& pdf_dir, const QString& pdf_filename,
                         const QString& thread_id, utils::Progress* progress = nullptr);

} // namespace plugin::gmail
