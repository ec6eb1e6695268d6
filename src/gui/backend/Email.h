#pragma once
// Email: reply mails for issued documents and RFQ mails to suppliers.
//
// sendRfqEmail and a plain reply (mode 0) check the address on the calling thread, answer at once
// and hand the composed mail (subject, plain-text body, the PDF of a reply) to the desktop mail
// program (`xdg-email`, an argument vector) on a worker; a failure there shows "Cannot send
// email" with the reason. Only when the mail program took an RFQ mail does the back end emit
// rfqEmailSent(pn, email, "") (else with the reason), so the item's remarks are written only for a
// mail that was handed over. A marketplace reply (mode 1) goes through the Gmail connector and ends
// with "Email sent successfully"; a reply draft (mode 2) goes through the Proton connector and,
// since nothing is sent, ends with draft_saved_text() (its failure box is titled
// draft_failed_title()). Either ends with the error box on failure,
// never with an exception (a cancel ends quietly). The tasks get copies of the texts they need,
// never the document, so a tab closed meanwhile changes nothing. Nothing is written to the
// database here.
//
// Quitting waits for running tasks at most kQuitWaitMs. A task still running then (a mail server
// that holds its answer) no longer reaches the back end: its progress steps end it as a cancel
// would, its result is dropped, and its thread ends by itself when the connector's own deadlines
// end the call.
//
// The three connectors are seams (std::function) that tests replace; by default they are the Gmail
// connector, the Proton connector (plugin/Proton.h) and the desktop mail program.
#include "plugin/MailResult.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class QObject;
class QThreadPool;

namespace utils {
class Progress;
}

namespace gui::backend {

class Backend;

// A mail for the desktop mail program.
struct DesktopMail {
    QString to;
    QString subject;
    QString body;       // plain text
    QString attachment; // a file path, or empty
};

class Email {
public:
    static constexpr int kQuitWaitMs = 5000;

    // (subject keyword, customer address, PDF path, progress: may be null) -> done when sent, else
    // failed with the reason. May throw; the task catches.
    using GmailReply = std::function<plugin::MailResult(const QString& subject, const QString& to_email,
                                                        const QString& pdf_dir, utils::Progress* progress)>;
    // (address, body, subject, PDF path, progress, one_time) -> done when the draft is saved, else
    // failed with the reason. May throw; the task catches.
    using ProtonReply =
        std::function<plugin::MailResult(const QString& email, const QString& message, const QString& subject,
                                         const QString& trans_dir, utils::Progress& progress, bool one_time)>;
    // Blocking; done when the mail program took the mail, else failed with the reason.
    using DesktopMailer = std::function<plugin::MailResult(const DesktopMail& mail)>;

    explicit Email(Backend& backend);
    ~Email();

    QString sendRfqEmail(const QString& pn, const QString& email, const QString& qty, const QString& desc);
    QString sendReplyEmail(QObject* trans, const QString& template_key, int mod);
    QString send_email(const QString& email, const QString& message, const QString& subject,
                       bool is_reply = false, const QString& attach_dir = {}, const QString& inbox_uri = {});
    // The kind of a replying document -> the property holding the document it answers.
    static QMap<QString, QString> reply_map();

    // Start the reply task and return at once.
    void reply_to_partsbase_rfq_wrapper(const QString& subject, const QString& to_email,
                                        const QString& pdf_dir);
    void reply_to_proton_rfq_wrapper(const QString& email, const QString& message, const QString& subject,
                                     const QString& abs_path, bool one_time);

    void set_gmail_reply(GmailReply fn);
    void set_proton_reply(ProtonReply fn);
    void set_desktop_mailer(DesktopMailer fn);
    // Waits until every started task has ended (tests; the back end's destruction).
    bool wait_for_tasks(int msecs = -1);
    // Waits for the tasks that outlived an Email destroyed while they ran (tests).
    static bool wait_for_abandoned_tasks(int msecs);

    // The desktop mail program: `xdg-email --utf8 --subject S --body B [--attach F] ADDRESS`.
    static plugin::MailResult run_xdg_email(const DesktopMail& mail);
    static QString proton_missing_text();
    // The success box of a reply draft: it is saved, not sent, and where to send it from.
    static QString draft_saved_text();
    // The title of the box of a reply draft that could not be saved.
    static QString draft_failed_title();

    // Between the tasks and the back end: open while the back end lives, closed when quitting
    // gave up waiting. Shared with the tasks, so it outlives this object.
    struct Gate;

private:
    template <typename Fn> void start(Fn fn);
    // send_email's checks and hand-over; `done` runs on the worker, with the back end, once the
    // mail program has answered ("" or the reason).
    QString hand_over(const QString& email, const QString& message, const QString& subject, bool is_reply,
                      const QString& attach_dir, std::function<void(Backend&, const QString&)> done);

    Backend& m_b;
    mutable std::mutex m_mx; // guards the seams
    GmailReply m_gmail;
    ProtonReply m_proton;
    DesktopMailer m_mailer;
    std::shared_ptr<Gate> m_gate;
    QThreadPool* m_pool;
};

} // namespace gui::backend
