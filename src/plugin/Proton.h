#pragma once
// The Proton connector: a reply draft with an issued document's PDF for the customer's mail in
// the company's Proton Mail quote mailbox.
//
// The Proton Mail Bridge on this machine offers the mailbox over IMAP (127.0.0.1:1143, plain):
// the newest inbox mail whose subject holds the customer reference and whose sender is of the
// customer's domain is found there, and the "Sent" folder is checked for an earlier reply to it.
// The draft itself is saved through the Proton Mail service (ProtonServiceClient). Fetches only
// peek, so the user's mails stay unread. Refusals come back as a failed MailResult with their text;
// missing settings, an unreachable bridge, a refused IMAP log-in or folder and a cancel throw.
// One reply runs at a time in the process, so two cannot both pass the "Sent" check.
// Logs through the logger "proton"; no password ever reaches a log line.
#include "lib/mail/ImapClient.h"
#include "lib/mail/MailMessage.h"
#include "plugin/MailResult.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace utils {
class Progress;
}

namespace plugin::proton {

class ProtonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A message as the service knows it (only what a reply needs).
struct ServiceMessage {
    QString id;
    QString subject;
    QString senderName;
    QString senderAddress;
    QString body;    // HTML, quoted under the reply
    qint64 time = 0; // seconds since the epoch
};

// An address of the logged-in account.
struct ServiceAddress {
    QString id;
    QString email;
};

// What a reply uses of the Proton Mail service's client.
class ProtonServiceClient {
public:
    virtual ~ProtonServiceClient() = default;
    // Done when logged in, else failed with why.
    virtual MailResult login(const QString& user, const QString& password) = 0;
    // Nothing when the service cannot read that message (never throws).
    virtual std::optional<ServiceMessage> find_by_id(const QString& id) = 0;
    // The account's address equal to `email` ignoring case, or nothing.
    virtual std::optional<ServiceAddress> get_address_by_email(const QString& email) = 0;
    // Saves the reply draft (from the primary address when sender is nothing); throws on failure.
    virtual void save_reply_draft(const ServiceMessage& original, const QString& replyBody,
                                  const QString& attachmentPath,
                                  const std::optional<ServiceAddress>& sender) = 0;
};

// Makes the service client of a reply. Unless one is set, it is the Proton Mail web-account client
// (ProtonApiClient over ProtonWebPackage, configured by the email settings).
using ServiceFactory = std::function<std::unique_ptr<ProtonServiceClient>()>;
void set_service_factory(ServiceFactory factory);

// (code, detail): 0 the mail found (`mail`), 1 not found (`text`), 2 "Email was already replied to.".
struct FindResult {
    int code = 1;
    QString text;
    vx::mail::MailMessage mail;
};

class ProtonReplyClient {
public:
    ProtonReplyClient(QString imap_host, QString smtp_host, QString email_address, QString from_email_address,
                      QString password, QString web_password = {}, int smtp_port = 1025,
                      int imap_port = 1143);

    FindResult find_email(const QString& subject_keyword, const QString& sender_domain, bool one_time = true);
    // Done when the draft was saved, else failed with the reason.
    MailResult reply_with_pdf(const vx::mail::MailMessage& original_email, const QString& pdf_path,
                              const QString& body, bool save_draft = false);
    // (0, every inbox mail whose subject holds the keyword, oldest first) or (1, "No emails found.").
    std::pair<int, QList<vx::mail::MailMessage>> find_all_emails(const QString& subject_keyword,
                                                                 const QString& sender_domain);
    // APPENDs the message's bytes to "Drafts", as they are.
    void save_to_drafts(const QByteArray& reply);
    // Sends the message through the Bridge's SMTP service (STARTTLS, its certificate from the
    // setting email.bridge_certificate; nothing goes out unchecked), to its To and Cc addresses.
    void send_email(const QByteArray& reply);

    QString not_found_text(const QString& keyword, const QString& domain) const;

    QString imap_host, smtp_host, email_address, from_email_address, password, web_password;
    int smtp_port, imap_port;
    std::unique_ptr<ProtonServiceClient> proton_api_client;
    // Each wait for the Bridge, and the whole of one IMAP command (a Bridge that trickles its
    // answer still ends the command).
    int imapTimeoutMs = vx::mail::ImapClient::kDefaultTimeoutMs;
    int imapCommandMs = vx::mail::ImapClient::kDefaultCommandMs;
};

// The reply of the back end's mail reply (mode 2): done when the draft was saved, else failed
// with the reason.
MailResult send_proton_email_trans(const QString& email, const QString& message, const QString& subject,
                                   const QString& trans_dir, utils::Progress* progress, bool one_time = true);

// Tests: the bridge's IMAP port used by send_proton_email_trans (1143 by default).
void set_bridge_imap_port(int port);

} // namespace plugin::proton
