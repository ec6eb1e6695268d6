/*
 * Answers a marketplace notification in its own Gmail thread with a quote's PDF.
 * reply_to_partsbase_rfq leads the way: it takes the shared service or signs in, finds the one
 * notification, checks that its thread holds no other mail, splits the PDF's path and calls
 * forward_email. That one builds the mail through create_forward_message and posts it. The helpers
 * throw, and the two sending functions turn those errors into a failed MailResult. The service and
 * the sign-in options are shared by the whole process behind a mutex.
 */
#include "plugin/GmailAPI.h"

#include "lib/mail/Base64.h"
#include "lib/mail/MimeWriter.h"
#include "object/models/UserConfig.h"
#include "utils/Data.h"
#include "utils/EmailTemplate.h"
#include "utils/Progress.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <iostream>

namespace plugin::gmail {

namespace {

using Json = nlohmann::ordered_json;

// A reply takes replyMx first and mx inside it, and mx is released before any network call, so
// service() does not wait for a slow sign-in. The service is a shared_ptr: a reply keeps its own
// copy alive even when init_gmail or set_service replaces it meanwhile.
struct State {
    std::mutex mx; // guards service and options
    std::shared_ptr<Service> service;
    AuthOptions options;
    std::mutex replyMx; // one reply at a time
};

// Built on first use, which C++ makes thread-safe, so no other static object can meet it
// unconstructed.
State& st() {
    static State s;
    return s;
}

// A missing configuration, section or key gives empty text like a blank value, so callers need to
// test only for emptiness.
QString email_setting(const char* key) {
    const object::SettingsDocument cfg = object::get_cfg();
    return cfg ? cfg->value(QStringLiteral("email")).toMap().value(QLatin1String(key)).toString().trimmed()
               : QString();
}

void print(const QString& line) {
    std::cout << line.toStdString() << std::endl;
}

// Called outside the try blocks, so that a cancel thrown by inc_progress reaches the caller and
// does not become a failed MailResult.
void step(utils::Progress* progress) {
    if (progress)
        progress->inc_progress();
}

QString text_of(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

std::string json_text(const Json& j, const char* key) {
    return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// The marketplace form has smaller type, two more passages and a closing separator line. The
// separator has to come last because build puts the original body right behind this text.
QString intro(bool marketplace) {
    QString html = QStringLiteral("<div style=\"font-size: %1; line-height: 1.2;  max-width: 600px\">\n")
                       .arg(marketplace ? QStringLiteral("0.8em") : QStringLiteral("0.9em"));
    html += QStringLiteral("<p>Dear Valued Client,</p>\n");
    html += QStringLiteral(
        "<p><b>Thank you for the opportunity to quote. Please find attached our quotation.</b></p>\n");
    if (marketplace)
        html += QStringLiteral(
            "<p>We would like to note that while our online catalog provides a broad overview of our "
            "products, it may not encompass every item we can supply. <b>We encourage you to reach "
            "out to us directly with any further RFQs, even for items not listed online.</b></p>\n");
    html += QStringLiteral("<p style=\"font-size: 1em;\">");
    if (marketplace)
        html += QStringLiteral("We have made every effort to address your requirements in our offer. ");
    html += QStringLiteral(
        "Should you have any questions or need further clarification regarding our quote, do not "
        "hesitate to contact us. Our team is at your disposal to ensure all your concerns are "
        "addressed promptly and effectively!.</p>\n");
    html += QStringLiteral("<p>Warmest regards,</p>\n<br><br>\n");
    html += utils::email::signature();
    html += QStringLiteral("\n</div>\n<br><br>\n");
    if (marketplace)
        html += QStringLiteral("<p>---------Forwarded Email---------</p>\n");
    return html;
}

std::tuple<QString, QString, QString> build(const vx::mail::MailMessage& original, bool marketplace) {
    const QByteArray payload = original.payload();
    const QString body = QString::fromUtf8(payload);
    // fromUtf8 replaces bytes it cannot decode, so encoding the text again shows the damage: a
    // lone byte E9 comes back as EF BF BD and the comparison fails. Without this check the
    // customer would get a silently altered mail.
    if (body.toUtf8() != payload)
        throw GmailError("The notification's body is not valid UTF-8");
    if (!original.has_header("Subject"))
        throw GmailError("The notification has no Subject header");
    const QString introduction = intro(marketplace);
    // The prefix goes in front of whatever the original subject is: "Quote 12" becomes "Fwd: Quote
    // 12" for the marketplace and "Re: Quote 12" otherwise.
    const QString subject = (marketplace ? QStringLiteral("Fwd: ") : QStringLiteral("Re: ")) +
                            QString::fromUtf8(original.header("Subject"));
    return {introduction + body,
            QStringLiteral("<html><body>") + introduction + body + QStringLiteral("</body></html>"), subject};
}

} // namespace

std::shared_ptr<Service> gmail_authenticate(const AuthOptions& options) {
    const Credentials c = gmail_sign_in(options);
    // Must name the same folder as gmail_sign_in uses, since the Service writes its refreshed
    // tokens to this path and the next start reads them there.
    const QString folder = options.folder.isEmpty() ? QDir::currentPath() : options.folder;
    return std::make_shared<Service>(c, folder + QStringLiteral("/token.pickle"),
                                     email_setting("gmail_api_url"), options.waitSec,
                                     options.maxRestAnswerBytes, options.maxTokenAnswerBytes);
}

void init_gmail(const AuthOptions& options) {
    {
        // The options are stored before the sign-in is tried, so that after a failure a later
        // reply can sign in with them. The old service goes at the same time and cannot be used
        // while the new sign-in runs.
        std::lock_guard<std::mutex> g(st().mx);
        st().options = options;
        st().service.reset();
    }
    try {
        auto s = gmail_authenticate(options);
        // Locked only for the store: the sign-in above may wait minutes for the user's consent.
        std::lock_guard<std::mutex> g(st().mx);
        st().service = std::move(s);
    } catch (const std::exception& e) {
        print(QStringLiteral("Couldnt authenticate google"));
        print(text_of(e));
    }
}

std::shared_ptr<Service> service() {
    std::lock_guard<std::mutex> g(st().mx);
    return st().service;
}

void set_service(std::shared_ptr<Service> s, const AuthOptions& options) {
    // Both change under one lock, so no reader sees the new service with the old options.
    std::lock_guard<std::mutex> g(st().mx);
    st().service = std::move(s);
    st().options = options;
}

std::vector<MessageRef> search_messages(Service& service, const QString& query) {
    std::vector<MessageRef> out;
    QString pageToken;
    for (int page = 0;; ++page) {
        QList<QPair<QString, QString>> q{{QStringLiteral("q"), query}};
        if (!pageToken.isEmpty())
            q.append({QStringLiteral("pageToken"), pageToken});
        // The first request carries no pageToken; each later one passes on the token of the page
        // before, until an answer names none.
        const Json r = service.get(QStringLiteral("me/messages"), q);
        // A page without a messages array adds nothing and is no error, so a search without hits
        // ends as an empty list.
        if (r.contains("messages") && r["messages"].is_array())
            for (const auto& m : r["messages"])
                out.push_back({QString::fromStdString(json_text(m, "id")),
                               QString::fromStdString(json_text(m, "threadId"))});
        pageToken = QString::fromStdString(json_text(r, "nextPageToken"));
        if (pageToken.isEmpty())
            return out;
        // Stops a search whose answers keep naming a next page. Pages count from 0, so the error
        // comes when page 10001, the 10002nd answer, still names another.
        if (page > 10000)
            throw GmailError("The search answers more pages than any mailbox holds");
    }
}

MailResult reply_to_partsbase_rfq(const QString& rfq_no, const QString& to_email, const QString& pdf_dir,
                                  utils::Progress* progress) {
    // Held to the end of the send. A second reply to the same notification waits here and reads
    // the thread only after the first one is through.
    std::lock_guard<std::mutex> one(st().replyMx);
    step(progress);
    std::shared_ptr<Service> s = service();
    if (!s) {
        AuthOptions options;
        {
            // The options are copied so that mx is free during the sign-in. The new service is
            // then stored for later replies too.
            std::lock_guard<std::mutex> g(st().mx);
            options = st().options;
        }
        try {
            s = gmail_authenticate(options);
            std::lock_guard<std::mutex> g(st().mx);
            st().service = s;
        } catch (const std::exception& e) {
            return MailResult::failed(QStringLiteral("Gmail is not signed in: ") + text_of(e));
        }
    }
    QString subject = rfq_no;
    // "Partsbase RFQ 123" is searched for as "Quote Request 123"; a text without that phrase is
    // searched for unchanged.
    subject.replace(QStringLiteral("Partsbase RFQ "), QStringLiteral("Quote Request "));
    const QString sender = email_setting("marketplace_rfq_sender");
    if (sender.isEmpty())
        return MailResult::failed(
            QStringLiteral("The setting email.marketplace_rfq_sender is empty: nothing was sent"));
    QString quoted = subject;
    // A quotation mark inside the subject would end the quoted phrase of the query early. For the
    // example above the query ends in subject:"Quote Request 123".
    quoted.remove(QLatin1Char('"'));
    const QString query =
        QStringLiteral("from:") + sender + QStringLiteral(" subject:\"") + quoted + QLatin1Char('"');
    step(progress);
    std::vector<MessageRef> refs;
    try {
        refs = search_messages(*s, query);
    } catch (const std::exception& e) {
        return MailResult::failed(QStringLiteral("Gmail search failed: ") + text_of(e));
    }
    // No hit leaves nothing to answer, and with several there is no telling which customer's
    // notification is meant, so both are refused.
    if (refs.size() != 1)
        return MailResult::failed(
            QStringLiteral("Cannot send email, not one email %1 with subject: %2 has been found.")
                .arg(refs.size())
                .arg(subject));
    const MessageRef ref = refs.front();
    step(progress);
    // The thread check: a failed lookup refuses the reply rather than risk a second one.
    try {
        const Json thread =
            s->get(QStringLiteral("me/threads/") + QString::fromUtf8(QUrl::toPercentEncoding(ref.threadId)));
        if (!thread.contains("messages") || !thread["messages"].is_array())
            throw GmailError("the thread's answer lists no messages");
        // The notification itself is the one message expected; a second one means that somebody
        // has already written in the thread.
        if (thread["messages"].size() > 1)
            return MailResult::failed(QStringLiteral(
                "Error, there is multiple messages in thread, did you already reply to email?"));
    } catch (const std::exception& e) {
        print(QStringLiteral("An error occurred: ") + text_of(e));
        return MailResult::failed(QStringLiteral("An error occurred: ") + text_of(e));
    }
    // pdf_dir is the file's whole path here. "/tmp/q/a.pdf" has its last slash at 6, which gives
    // the folder "/tmp/q" and the file "a.pdf". Without a slash the index is -1: mid(0) is the
    // whole name and the folder stays empty.
    const int slash = pdf_dir.lastIndexOf(QLatin1Char('/'));
    const QString file = pdf_dir.mid(slash + 1);
    QString folder = slash < 0 ? QString() : pdf_dir.left(slash);
    // "/tmp//a.pdf" first gives "/tmp/" and is cut to "/tmp"; the size test keeps a lone "/".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    // "/a.pdf" leaves an empty folder, which would mean the current directory, so the root is put
    // back.
    if (slash == 0 || (folder.isEmpty() && slash >= 0))
        folder = QStringLiteral("/");
    step(progress);
    return forward_email(*s, QStringLiteral("me"), ref.id, to_email.trimmed(), folder, file, ref.threadId,
                         progress);
}

std::tuple<QString, QString, QString> get_parts_base_message(const vx::mail::MailMessage& original_msg) {
    return build(original_msg, true);
}

std::tuple<QString, QString, QString> get_email_rfq_message(const vx::mail::MailMessage& original_msg) {
    return build(original_msg, false);
}

Json create_forward_message(Service& service, const QString& user_id, const QString& message_id,
                            const QString& to_email, const QString& pdf_dir, const QString& pdf_filename,
                            const QString& thread_id) {
    // With format=raw Gmail answers the complete mail as base64url text in the field "raw". The
    // ids are percent-encoded because Service::request puts the path into the URL as it comes.
    const Json got =
        service.get(QString::fromUtf8(QUrl::toPercentEncoding(user_id)) + QStringLiteral("/messages/") +
                        QString::fromUtf8(QUrl::toPercentEncoding(message_id)),
                    {{QStringLiteral("format"), QStringLiteral("raw")}});
    const std::string raw = json_text(got, "raw");
    if (raw.empty())
        throw GmailError("The notification's answer holds no raw mail");
    const vx::mail::MailMessage original =
        vx::mail::MailMessage::parse(vx::mail::base64url_decode(QByteArray::fromStdString(raw)));
    const auto [plain, html, subject] = get_parts_base_message(original);
    // The new mail's text part takes the kind of the original, since the original body is copied
    // into it unconverted.
    const bool isHtml = original.content_type() == "text/html";
    vx::mail::MultipartMixed mail;
    mail.add_header("to", to_email);
    mail.add_header("subject", subject);
    mail.add_header("In-Reply-To", message_id);
    mail.add_header("References", message_id);
    mail.attach(vx::mail::text_part(isHtml ? html : plain, isHtml ? "html" : "plain"));
    // The slash is added only where one is missing: "/" and "a.pdf" give "/a.pdf". An empty folder
    // leaves the bare name, relative to the current directory.
    const QString path = pdf_dir.isEmpty() || pdf_dir.endsWith(QLatin1Char('/'))
                             ? pdf_dir + pdf_filename
                             : pdf_dir + QLatin1Char('/') + pdf_filename;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw GmailError(
            QStringLiteral("The PDF file %1 cannot be read: %2").arg(path, f.errorString()).toStdString());
    mail.attach(vx::mail::attachment_part(f.readAll(), pdf_filename));
    // threadId is what asks Gmail to file the mail in the notification's thread.
    return Json{{"raw", vx::mail::base64url_encode(mail.to_bytes()).toStdString()},
                {"threadId", thread_id.toStdString()}};
}

MailResult forward_email(Service& service, const QString& user_id, const QString& message_id,
                         const QString& to_email, const QString& pdf_dir, const QString& pdf_filename,
                         const QString& thread_id, utils::Progress* progress) {
    // Refused before anything is fetched or built.
    if (!utils::is_valid_email(to_email.trimmed()))
        return MailResult::failed(QStringLiteral("Invalid email address"));
    Json body;
    try {
        body =
            create_forward_message(service, user_id, message_id, to_email, pdf_dir, pdf_filename, thread_id);
    } catch (const std::exception& e) {
        print(QStringLiteral("An error occurred: ") + text_of(e));
        return MailResult::failed(text_of(e));
    }
    // The last point where a cancel can stop the mail. No step follows the post, so a cancel
    // cannot hide that the mail went out.
    step(progress);
    try {
        const Json sent = service.post(
            QString::fromUtf8(QUrl::toPercentEncoding(user_id)) + QStringLiteral("/messages/send"), body);
        const std::string id = json_text(sent, "id");
        // Only the id of the sent message confirms the send; an answer without one (an empty
        // body read as {}) may or may not have sent it.
        if (id.empty())
            throw GmailError("The send is not confirmed: Gmail's answer names no message id (look in the "
                             "Sent folder before sending again)");
        print(QStringLiteral("Message Id: ") + QString::fromStdString(id));
    } catch (const std::exception& e) {
        print(QStringLiteral("An error occurred: ") + text_of(e));
        return MailResult::failed(text_of(e));
    }
    return MailResult::done();
}

} // namespace plugin::gmail
