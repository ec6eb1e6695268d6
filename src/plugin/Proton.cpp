/*
 * Finds a customer's mail in an IMAP mailbox and saves a reply to it as a draft through a separate
 * web-account client. send_proton_email_trans drives this: it takes the one-reply lock, reads the
 * profile's settings, asks find_email for the mail and hands the parsed header to reply_with_pdf.
 * The two halves meet in the header X-Pm-Internal-Id, by which the service client looks the same
 * mail up again. That client comes from the factory in the shared State or is a WebService.
 * Listing mails, storing a draft over IMAP and sending over SMTP are entry points of their own
 * that this path does not use.
 */
#include "plugin/Proton.h"

#include "plugin/ProtonApiClient.h"
#include "plugin/ProtonLog.h"
#include "plugin/ProtonWebPackage.h"

#include "lib/mail/ImapClient.h"
#include "logger/Logger.h"
#include "object/models/UserConfig.h"
#include "utils/Progress.h"

#include <curl/curl.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plugin::proton {

namespace {

using vx::mail::ImapArg;
using vx::mail::ImapSession;
using vx::mail::MailMessage;

// Process-wide state behind the free functions. The two mutexes are separate, so that make_service
// can take mx while a reply holds replyMx; the port is atomic and needs neither.
struct State {
    std::mutex mx; // guards factory
    ServiceFactory factory;
    std::atomic<int> imapPort{1143};
    std::mutex replyMx; // one reply at a time
};

// A function-local static is built on first use and its construction is thread-safe, so a setter
// may run before the first reply.
State& st() {
    static State s;
    return s;
}

// The web-account client behind the reply's seam.
class WebService final : public ProtonServiceClient {
public:
    // The lambda runs each time the client needs a package, so the options are read from the
    // settings then and not when this object is built.
    WebService()
        : m_client(
              [] { return std::make_shared<ProtonWebPackage>(ProtonWebPackage::options_from_settings()); }) {}
    MailResult login(const QString& user, const QString& password) override {
        MailResult in = m_client.login(user, password);
        // The caller appends the reason to its own message, so a failure without one gets a
        // general text here.
        if (!in && in.reason().isEmpty())
            return MailResult::failed(QStringLiteral("the Proton Mail log-in failed"));
        return in;
    }
    std::optional<ServiceMessage> find_by_id(const QString& id) override {
        // The searcher is set by a successful log-in; before that a look-up finds nothing.
        if (!m_client.searcher)
            return std::nullopt;
        const std::optional<ProtonMessage> m = m_client.searcher->find_by_id(id);
        if (!m)
            return std::nullopt;
        // The whole message is kept under its id: ServiceMessage carries only the fields a reply
        // shows, and save_reply_draft takes the full one back from here.
        m_found.insert(m->id, *m);
        return ServiceMessage{m->id, m->subject, m->sender.name, m->sender.address, m->body, m->time};
    }
    std::optional<ServiceAddress> get_address_by_email(const QString& email) override {
        const std::optional<AccountAddress> a = m_client.get_address_by_email(email);
        if (!a)
            return std::nullopt;
        m_addresses.insert(a->id, *a);
        return ServiceAddress{a->id, a->email};
    }
    void save_reply_draft(const ServiceMessage& original, const QString& replyBody,
                          const QString& attachmentPath,
                          const std::optional<ServiceAddress>& sender) override {
        // An id that find_by_id has not stored gives an empty message, which is then rebuilt from
        // the fields the caller holds.
        ProtonMessage o = m_found.value(original.id);
        if (o.id.isEmpty()) {
            o.id = original.id;
            o.subject = original.subject;
            o.sender = {original.senderName, original.senderAddress};
            o.body = original.body;
            o.time = original.time;
        }
        // Left unset without a sender, which makes choose_sender fall back to the primary address.
        // An address looked up through this object is passed on in full, another one with just its
        // id and email.
        SenderValue from;
        if (sender)
            from = m_addresses.value(sender->id, AccountAddress{sender->id, sender->email, {}});
        m_client.save_reply_draft(o, replyBody, attachmentPath, from);
    }

private:
    ProtonApiClient m_client;
    QMap<QString, ProtonMessage> m_found;
    QMap<QString, AccountAddress> m_addresses;
};

// The factory is copied under the lock but called after its release, so one that takes long or
// calls set_service_factory itself does not block on mx. With no factory set, or one that returns
// null, a WebService is made.
std::unique_ptr<ProtonServiceClient> make_service() {
    ServiceFactory f;
    {
        std::lock_guard<std::mutex> g(st().mx);
        f = st().factory;
    }
    std::unique_ptr<ProtonServiceClient> c = f ? f() : nullptr;
    return c ? std::move(c) : std::make_unique<WebService>();
}

// A key of a settings mapping; a missing one is an error that names its place.
QVariant required(const QVariantMap& map, const QString& key, const QString& where) {
    // Only presence is checked: a key with an empty value passes. For the key "settings" in
    // "profile" the error names profile.settings.
    if (!map.contains(key))
        throw ProtonError(QStringLiteral("The setting %1 is missing")
                              .arg(where.isEmpty() ? key : where + QLatin1Char('.') + key)
                              .toStdString());
    return map.value(key);
}

// The RFC 3501 date-time of now, e.g. "27-Dec-2026 10:41:27 +0000".
QByteArray imap_now() {
    const QDateTime now = QDateTime::currentDateTime();
    // The sign is formatted apart from the digits, which come from the absolute value: -12600
    // seconds are -210 minutes and give "-0330".
    const int off = now.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(off < 0 ? '-' : '+')
                             .arg(std::abs(off) / 60, 2, 10, QLatin1Char('0'))
                             .arg(std::abs(off) % 60, 2, 10, QLatin1Char('0'));
    // The C locale keeps the month names English, as IMAP requires, whatever the user's locale.
    return (QLocale::c().toString(now, QStringLiteral("dd-MMM-yyyy HH:mm:ss ")) + zone).toLatin1();
}

} // namespace

void set_service_factory(ServiceFactory factory) {
    std::lock_guard<std::mutex> g(st().mx);
    st().factory = std::move(factory);
}

// Takes effect with the next send_proton_email_trans; a client already built keeps its port.
void set_bridge_imap_port(int port) {
    st().imapPort = port;
}

ProtonReplyClient::ProtonReplyClient(QString imap_host_, QString smtp_host_, QString email_address_,
                                     QString from_email_address_, QString password_, QString web_password_,
                                     int smtp_port_, int imap_port_)
    : imap_host(std::move(imap_host_)), smtp_host(std::move(smtp_host_)),
      email_address(std::move(email_address_)), from_email_address(std::move(from_email_address_)),
      password(std::move(password_)), web_password(std::move(web_password_)), smtp_port(smtp_port_),
      imap_port(imap_port_) {}

QString ProtonReplyClient::not_found_text(const QString& keyword, const QString& domain) const {
    return QStringLiteral("Email with subject ") + keyword + QStringLiteral(" from ") + domain +
           QStringLiteral(" not found in inbox ") + email_address;
}

// One IMAP session serves both folders. The first candidate that passes the sender and Message-ID
// checks settles the result: older hits are not tried after it, even when it was already answered.
FindResult ProtonReplyClient::find_email(const QString& subject_keyword, const QString& sender_domain,
                                         bool one_time) {
    FindResult notFound{1, not_found_text(subject_keyword, sender_domain), {}};
    ImapSession s(imap_host, imap_port, email_address, password, imapTimeoutMs, imapCommandMs);
    s.select(QStringLiteral("INBOX"));
    bool ok = false;
    const QList<QByteArray> seqs =
        s.search({ImapArg::atom("SUBJECT"), ImapArg::string(subject_keyword.toUtf8())}, &ok);
    // A refused search is reported as not found, the same as a search without hits.
    if (!ok)
        return notFound;
    const QByteArray domain = sender_domain.toUtf8().toLower();
    // Walked from the end, because a higher sequence number means a later arrival in the mailbox.
    for (int i = seqs.size() - 1; i >= 0; --i) {
        // Only the header: all a reply uses, and a peek leaves the mail unread.
        bool fetched = false;
        const QByteArray head = s.fetch_literal(seqs[i], "BODY.PEEK[HEADER]", &fetched);
        if (!fetched)
            continue;
        MailMessage mail = MailMessage::parse(head);
        // The bare address is compared, not the display name. The domain passed by
        // send_proton_email_trans starts with "@", so "@shop.example" is not met by a sender at
        // my-shop.example or eu.shop.example.
        const QByteArray from = vx::mail::address_of(mail.header("From"));
        // Domains compare without regard to case.
        if (!from.toLower().endsWith(domain))
            continue;
        // Without a Message-ID the "Sent" folder cannot be searched for an answer, so such a mail
        // is passed over.
        const QByteArray messageId = mail.header("Message-ID");
        if (messageId.isEmpty())
            continue;
        // This replaces INBOX as the session's folder, after which the numbers in seqs no longer
        // apply. Both paths from here return, so the loop does not go on with them; keep it so.
        s.select(QStringLiteral("Sent"));
        bool sentOk = false;
        const QList<QByteArray> replies = s.search(
            {ImapArg::atom("HEADER"), ImapArg::atom("In-Reply-To"), ImapArg::string(messageId)}, &sentOk);
        // Only a search that worked and had a hit stops the reply, and only with one_time;
        // otherwise the mail is returned.
        if (sentOk && !replies.isEmpty() && one_time) {
            LOG_INFO(proton_log(), QString::fromUtf8(replies.join(' ')));
            return {2, QStringLiteral("Email was already replied to."), {}};
        }
        return {0, {}, std::move(mail)};
    }
    return notFound;
}

MailResult ProtonReplyClient::reply_with_pdf(const MailMessage& original_email, const QString& pdf_path,
                                             const QString& body, bool) {
    // The client is stored only after its log-in worked: a failed one is thrown away and the next
    // call starts over, while later replies of this object reuse the session.
    if (!proton_api_client) {
        auto c = make_service();
        // The log-in's result decides: a failure ends the reply before any look-up.
        if (const MailResult in = c->login(email_address, web_password); !in) {
            const QString why = in.reason();
            LOG_INFO(proton_log(), QStringLiteral("Login failed: ") + why);
            return MailResult::failed(QStringLiteral("Internal error ") + why);
        }
        proton_api_client = std::move(c);
    }
    // This id ties the IMAP copy to the service's message, so original_email must carry its header
    // block; its body is not used.
    const QString internalId = QString::fromUtf8(original_email.header("X-Pm-Internal-Id"));
    // An empty identifier names no message: no request is made for it.
    const std::optional<ServiceMessage> original =
        internalId.isEmpty() ? std::nullopt : proton_api_client->find_by_id(internalId);
    if (!original)
        return MailResult::failed(QStringLiteral("Internal Error couldnt find message with proton client"));
    // Checked before a draft is made, because ProtonApiClient only logs a file it cannot attach
    // and would save the draft without it. An empty path means a reply without an attachment.
    if (!pdf_path.isEmpty() && !QFileInfo(pdf_path).isFile())
        return MailResult::failed(QStringLiteral("Couldn't find file: ") + pdf_path);
    try {
        // An address the account does not have gives no sender, and the draft is then made from
        // the primary address. Exceptions from the look-up and the save become a failed result
        // below.
        const std::optional<ServiceAddress> sender =
            proton_api_client->get_address_by_email(from_email_address);
        proton_api_client->save_reply_draft(*original, body, pdf_path, sender);
        return MailResult::done();
    } catch (const std::exception& e) {
        LOG_EXCEPTION(proton_log(), QString::fromUtf8(e.what()));
        return MailResult::failed(QStringLiteral("Internal error ") + QString::fromUtf8(e.what()));
    }
}

// Fetches each hit whole, in the order of the search, and skips one that cannot be fetched. A
// search that works but has no hits gives code 0 and an empty list; code 1 means that the search
// itself failed.
std::pair<int, QList<MailMessage>> ProtonReplyClient::find_all_emails(const QString& subject_keyword,
                                                                      const QString&) {
    ImapSession s(imap_host, imap_port, email_address, password, imapTimeoutMs, imapCommandMs);
    s.select(QStringLiteral("INBOX"));
    bool ok = false;
    const QList<QByteArray> seqs =
        s.search({ImapArg::atom("SUBJECT"), ImapArg::string(subject_keyword.toUtf8())}, &ok);
    if (!ok) {
        LOG_INFO(proton_log(), QStringLiteral("No emails found."));
        return {1, {}};
    }
    QList<MailMessage> mails;
    for (const QByteArray& seq : seqs) {
        bool fetched = false;
        const QByteArray whole = s.fetch_literal(seq, "BODY.PEEK[]", &fetched);
        if (!fetched) {
            LOG_INFO(proton_log(), QStringLiteral("Error in message: ") + QString::fromUtf8(seq));
            continue;
        }
        mails.append(MailMessage::parse(whole));
    }
    return {0, mails};
}

void ProtonReplyClient::save_to_drafts(const QByteArray& reply) {
    ImapSession s(imap_host, imap_port, email_address, password, imapTimeoutMs, imapCommandMs);
    // A refused folder shows here, before the mail's bytes are sent. APPEND then gets an empty
    // flag list and the current time as the mail's internal date.
    s.select(QStringLiteral("Drafts"));
    const vx::mail::ImapReply r = s.command("APPEND", {ImapArg::string("Drafts"), ImapArg::atom("()"),
                                                       ImapArg::string(imap_now()), ImapArg::string(reply)});
    if (!r.ok())
        throw ProtonError(QStringLiteral("The mail server refused to store the draft: %1")
                              .arg(QString::fromUtf8(r.text.left(300)))
                              .toStdString());
    LOG_INFO(proton_log(), QStringLiteral("Draft saved successfully."));
}

namespace {

// The read position in the mail being sent. The bytes are borrowed and must outlive the transfer.
struct Upload {
    const QByteArray* bytes;
    qint64 at = 0;
};

// libcurl calls this until it returns 0, which ends the mail. A mail of 20000 bytes and a buffer
// of 16384 give 16384, then 3616, then 0.
size_t read_upload(char* buf, size_t size, size_t n, void* userp) {
    auto* u = static_cast<Upload*>(userp);
    const qint64 left = u->bytes->size() - u->at;
    const qint64 take = std::min<qint64>(left, qint64(size * n));
    std::memcpy(buf, u->bytes->constData() + u->at, size_t(take));
    u->at += take;
    return size_t(take);
}

// The bare addresses of the To and Cc fields.
QList<QByteArray> recipients(const MailMessage& m) {
    QList<QByteArray> out;
    // An address in both fields stays in the list twice; parts that yield no address are dropped.
    for (const char* field : {"To", "Cc"})
        for (const QByteArray& part : m.header(field).split(','))
            if (const QByteArray a = vx::mail::address_of(part.trimmed()); !a.isEmpty())
                out.append(a);
    return out;
}

} // namespace

void ProtonReplyClient::send_email(const QByteArray& reply) {
    // The certificate and the recipients are checked before curl is started, so these errors leave
    // no handle or list to free.
    const object::SettingsDocument cfg = object::get_cfg();
    const QString cert = cfg ? cfg->value(QStringLiteral("email"))
                                   .toMap()
                                   .value(QStringLiteral("bridge_certificate"))
                                   .toString()
                             : QString();
    if (cert.isEmpty() || !QFileInfo(cert).isFile())
        throw ProtonError("The Bridge's certificate is not set (email.bridge_certificate): mail is not sent "
                          "to a server that cannot be checked");
    const QList<QByteArray> to = recipients(MailMessage::parse(reply));
    if (to.isEmpty())
        throw ProtonError("The mail has no recipient");
    CURL* c = curl_easy_init();
    if (!c)
        throw ProtonError("Cannot start a mail transfer");
    // curl_slist_append copies each string, so the temporaries may go. The list itself is used by
    // reference and is freed only after the transfer.
    curl_slist* rcpt = nullptr;
    for (const QByteArray& a : to)
        rcpt = curl_slist_append(rcpt, ("<" + a + ">").constData());
    const QByteArray url = "smtp://" + smtp_host.toUtf8() + ":" + QByteArray::number(smtp_port);
    const QByteArray user = email_address.toUtf8(), pass = password.toUtf8(), ca = QFile::encodeName(cert);
    const QByteArray from = "<" + email_address.toUtf8() + ">";
    // libcurl holds plain pointers to this and to err, so both must stay in scope until the handle
    // is cleaned up.
    Upload up{&reply};
    char err[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL)); // STARTTLS, or nothing is sent
    // The server's certificate is checked against the configured one; VERIFYHOST 2 also demands
    // that it names smtp_host.
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, pass.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    // For an smtp URL, upload mode makes libcurl send what the read callback delivers as the
    // mail's text.
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &read_upload);
    curl_easy_setopt(c, CURLOPT_READDATA, &up);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    // 30 seconds to connect and 300 for the whole transfer. NOSIGNAL keeps libcurl's timeouts from
    // using signals, which matters in a process with threads.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 300L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(c);
    // err may stay empty for some failures; the general text of the code is used then.
    if (rc != CURLE_OK)
        throw ProtonError(QStringLiteral("Sending through the Bridge failed: %1")
                              .arg(QString::fromUtf8(err[0] ? err : curl_easy_strerror(rc)))
                              .toStdString());
}

// trans_dir is handed on as the path of the PDF file itself: empty means no attachment, and a
// directory is refused.
MailResult send_proton_email_trans(const QString& email, const QString& message, const QString& subject,
                                   const QString& trans_dir, utils::Progress* progress, bool one_time) {
    if (!progress)
        throw ProtonError("A Proton reply needs a progress object");
    // Held until the return, so a second caller waits through this reply's settings, search and
    // save and then reads the settings anew.
    std::lock_guard<std::mutex> one(st().replyMx);
    // 1.
    progress->inc_progress();
    // 2. The default profile's mail settings, read afresh.
    const object::SettingsDocument cfg = object::get_cfg();
    const QVariantMap root = cfg ? *cfg : QVariantMap();
    // A value that is not a mapping becomes an empty map, so the next look-up reports its missing
    // key. If profile.settings.default is "main", the account's values come from profile.main.
    const QVariantMap profiles = required(root, QStringLiteral("profile"), QString()).toMap();
    const QVariantMap settings =
        required(profiles, QStringLiteral("settings"), QStringLiteral("profile")).toMap();
    const QString name =
        required(settings, QStringLiteral("default"), QStringLiteral("profile.settings")).toString();
    const QString where = QStringLiteral("profile.") + name;
    const QVariantMap prof = required(profiles, name, QStringLiteral("profile")).toMap();
    ProtonReplyClient client(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"),
                             required(prof, QStringLiteral("quote_inbox_email_address"), where).toString(),
                             required(prof, QStringLiteral("quote_from_email_address"), where).toString(),
                             required(prof, QStringLiteral("quote_email_password"), where).toString(),
                             required(prof, QStringLiteral("quote_email_web_password"), where).toString(),
                             1025, st().imapPort.load());
    LOG_INFO(proton_log(), QStringLiteral("Proton client created"));
    // 3.
    const int at = email.indexOf(QLatin1Char('@'));
    if (at < 0)
        throw ProtonError(
            QStringLiteral("The customer's address %1 holds no \"@\"").arg(email).toStdString());
    // The domain runs from the first "@" to the next one or to the end: "a@b" and "a@b@c" both
    // give "@b".
    const int next = email.indexOf(QLatin1Char('@'), at + 1);
    const QString domain = QStringLiteral("@") + email.mid(at + 1, next < 0 ? -1 : next - at - 1);
    // 4.-6.
    progress->inc_progress();
    FindResult found = client.find_email(subject, domain, one_time);
    LOG_INFO(proton_log(), QStringLiteral("Reply to email found result: "));
    LOG_INFO(proton_log(), QString::number(found.code));
    // 7.-8.
    progress->inc_progress();
    // Codes 1 and 2 both end here with their text; only code 0 comes with a mail to reply to.
    if (found.code != 0) {
        LOG_INFO(proton_log(), found.text);
        return MailResult::failed(found.text);
    }
    // 9.
    return client.reply_with_pdf(found.mail, trans_dir, message, false);
}

} // namespace plugin::proton
