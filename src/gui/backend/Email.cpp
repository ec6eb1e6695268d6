/*
 * Turns a mail request into a task on a small thread pool, which hands the mail to one of three
 * replaceable connectors and reports the outcome through the back end. The calling thread checks
 * the input, copies what it needs out of the document and answers with an error text, or with an
 * empty text when there is nothing to complain about. Tasks reach the back end through a shared
 * Gate, which the destructor closes when the pool does not finish in time. One mutex guards the
 * connectors, and a request copies its connector before its task starts, so no lock is held during
 * a call.
 */
#include "gui/backend/Email.h"

#include "gui/backend/Backend.h"
#include "gui/backend/Status.h"
#include "logger/Boundary.h"
#include "logger/Logger.h"
#include "object/Issue.h"
#include "object/models/UserConfig.h"
#include "object/view/av_trans/IssueDocument.h"
#include "plugin/GmailAPI.h"
#include "plugin/Proton.h"
#include "utils/Data.h"
#include "utils/EmailTemplate.h"
#include "utils/Progress.h"
#include "utils/Worker.h"

#include <QProcess>
#include <QTextDocumentFragment>
#include <QThreadPool>
#include <QVariant>

#include <condition_variable>
#include <stdexcept>
#include <vector>

namespace gui::backend {

// Counts the tasks that are calling the back end at the moment, so that closing can wait for them.
// Nothing sets `closed` back to false: a closed gate stays closed.
struct Email::Gate {
    explicit Gate(Backend& backend) : b(&backend) {}
    // Runs fn with the back end, unless the gate is closed; false when it is.
    template <typename Fn> bool with(Fn&& fn) {
        {
            // The test and the count happen under one lock, so close() either finds this task
            // counted or has already turned it away.
            std::lock_guard<std::mutex> g(mx);
            if (closed)
                return false;
            ++inside;
        }
        // The count goes down in a destructor so that it also does when fn throws; a count left
        // standing would make close() wait forever.
        struct Leave {
            Gate& gate;
            ~Leave() {
                {
                    std::lock_guard<std::mutex> g(gate.mx);
                    --gate.inside;
                }
                gate.cv.notify_all();
            }
        } leave{*this};
        // Runs without the mutex, so several tasks can be inside at the same time.
        fn(*b);
        return true;
    }
    // Closes the gate once no task is inside it (a task inside only posts to the GUI thread).
    void close() {
        std::unique_lock<std::mutex> lk(mx);
        // Set before the wait, so no task can enter while those inside leave: `inside` can only
        // fall from here on.
        closed = true;
        cv.wait(lk, [this] { return inside == 0; });
    }

    std::mutex mx;
    std::condition_variable cv;
    bool closed = false;
    int inside = 0;
    // Not owned, and read solely by a task that was let in; after close() the back end may be
    // destroyed while tasks still hold the gate.
    Backend* b;
};

namespace {

// The pools of tasks that outlived their back end; kept (not freed: freeing waits for them).
std::mutex g_abandonedMx;
// Gains one pool for each Email destroyed with a task still running. Nothing takes entries out, so
// waiting for them can be repeated.
std::vector<QThreadPool*> g_abandoned;

// The progress display of one task, through the gate: once the gate is closed the steps end the
// task as a cancel does, and nothing reaches the back end.
class GatedProgress final : public utils::Progress {
public:
    explicit GatedProgress(std::shared_ptr<Email::Gate> gate) : m_gate(std::move(gate)) {}
    using Progress::show_progress;
    void show_progress(int max, const QString& title, bool is_cancellable) override {
        // With the gate closed this does nothing and returns normally; the task is stopped at its
        // next inc_progress.
        m_gate->with([&](Backend& b) { b.show_progress(max, title, is_cancellable); });
    }
    void inc_progress() override {
        // with() answers false just when the gate is closed. Throwing UserAborted then unwinds the
        // connector's call, and the task's handler for it shows no box.
        if (!m_gate->with([](Backend& b) { b.inc_progress(); }))
            throw UserAborted();
    }
    void finish_progress(const QString& function_name, const QVariant& output) override {
        m_gate->with([&](Backend& b) { b.finish_progress(function_name, output); });
    }
    void complete_progress_save_msg(const QString& path) override {
        m_gate->with([&](Backend& b) { b.complete_progress_save_msg(path); });
    }
    void complete_progress_error_save_pdf_msg(const QString& path, const QString& error_text) override {
        m_gate->with([&](Backend& b) { b.complete_progress_error_save_pdf_msg(path, error_text); });
    }
    void complete_progress_no_excel_in_system(const QString& path) override {
        m_gate->with([&](Backend& b) { b.complete_progress_no_excel_in_system(path); });
    }

private:
    std::shared_ptr<Email::Gate> m_gate;
};

// An error of reading the document: its text goes after the step's own words.
class ReadError : public std::runtime_error {
public:
    explicit ReadError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

QVariant read_property(const QObject* obj, const char* name, const QString& owner) {
    const QVariant v = obj->property(name);
    // QObject::property gives an invalid value for a name the object does not have, which tells a
    // missing property from an empty one.
    if (!v.isValid())
        throw ReadError(QStringLiteral("the %1 has no '%2'").arg(owner, QLatin1String(name)));
    return v;
}

QObject* read_object(const QObject* obj, const char* name, const QString& owner) {
    // Gives null for a null pointer as well as for a value of another type, so both are reported
    // as missing.
    QObject* o = read_property(obj, name, owner).value<QObject*>();
    if (!o)
        throw ReadError(QStringLiteral("the %1 has no %2").arg(owner, QLatin1String(name)));
    return o;
}

QString read_text(const QObject* obj, const char* name, const QString& owner) {
    const QVariant v = read_property(obj, name, owner);
    // A text that is not null but has no characters passes; the address is checked again before a
    // mail goes out.
    if (v.isNull())
        throw ReadError(QStringLiteral("the %1's %2 is empty").arg(owner, QLatin1String(name)));
    return v.toString();
}

// A text of the settings group `email` ("" when absent).
QString email_setting(const QStringList& path) {
    const object::SettingsDocument cfg = object::get_cfg();
    QVariant cur = cfg ? cfg->value(QStringLiteral("email")) : QVariant();
    // Walks down nested maps: the path {"template_map", "quote"} reads email, then template_map,
    // then quote. A missing step leaves an invalid value, whose map is empty, so the walk simply
    // ends in "".
    for (const QString& part : path)
        cur = cur.toMap().value(part);
    return cur.toString();
}

} // namespace

// The default connectors are wrapped in lambdas that match the seam types. The gate is shared
// because tasks may hold it longer than this object lives, and the pool is a plain pointer because
// the destructor decides whether it is freed.
Email::Email(Backend& backend)
    : m_b(backend), m_gmail([](const QString& subject, const QString& to_email, const QString& pdf_dir,
                               utils::Progress* progress) {
          return plugin::gmail::reply_to_partsbase_rfq(subject, to_email, pdf_dir, progress);
      }),
      m_proton([](const QString& email, const QString& message, const QString& subject,
                  const QString& trans_dir, utils::Progress& progress, bool one_time) {
          return plugin::proton::send_proton_email_trans(email, message, subject, trans_dir, &progress,
                                                         one_time);
      }),
      m_mailer(&Email::run_xdg_email), m_gate(std::make_shared<Gate>(backend)), m_pool(new QThreadPool) {
    // At most four mail tasks run at once; further ones wait in the pool's queue.
    m_pool->setMaxThreadCount(4);
}

Email::~Email() {
    // When the tasks end within the wait, the pool can be deleted without blocking, and the gate
    // may stay open since no task is left to use it.
    if (m_pool->waitForDone(kQuitWaitMs)) {
        delete m_pool;
        return;
    }
    // Comes before clear(): a queued task that still starts between the two calls already finds
    // the gate closed.
    m_gate->close();
    m_pool->clear(); // tasks not started yet never start
    LOG_WARNING(vx::log::get_logger(QStringLiteral("gui")),
                QStringLiteral("A mail task was still running after %1 s; it ends without its result")
                    .arg(kQuitWaitMs / 1000));
    std::lock_guard<std::mutex> g(g_abandonedMx);
    g_abandoned.push_back(m_pool);
}

bool Email::wait_for_abandoned_tasks(int msecs) {
    std::vector<QThreadPool*> pools;
    {
        // The list is copied so that the lock is not held during the waits, when another Email's
        // destructor may need it.
        std::lock_guard<std::mutex> g(g_abandonedMx);
        pools = g_abandoned;
    }
    bool done = true;
    // The wait stands left of &&, so each pool is waited for even after one has timed out. The
    // limit counts per pool: two pools at 1000 ms can take 2000 ms together.
    for (QThreadPool* p : pools)
        done = p->waitForDone(msecs) && done;
    return done;
}

QString Email::draft_saved_text() {
    return QStringLiteral(
        "Reply saved as a draft in Proton Mail, not sent: send it from Drafts in Proton Mail");
}

QString Email::draft_failed_title() {
    return QStringLiteral("Cannot save the reply draft in Proton Mail");
}

QString Email::proton_missing_text() {
    return QStringLiteral("Proton Mail replies are not part of this build");
}

QMap<QString, QString> Email::reply_map() {
    // A quote takes its subject from its rfq and an invoice from its po. sendReplyEmail refuses a
    // kind without an entry, so another replying kind has to be added here first.
    return {{QStringLiteral("quote"), QStringLiteral("rfq")},
            {QStringLiteral("invoice"), QStringLiteral("po")}};
}

void Email::set_gmail_reply(GmailReply fn) {
    // A task already started keeps the connector it copied; the new one counts from the next
    // request on.
    std::lock_guard<std::mutex> g(m_mx);
    m_gmail = std::move(fn);
}
void Email::set_proton_reply(ProtonReply fn) {
    std::lock_guard<std::mutex> g(m_mx);
    m_proton = std::move(fn);
}
void Email::set_desktop_mailer(DesktopMailer fn) {
    std::lock_guard<std::mutex> g(m_mx);
    m_mailer = std::move(fn);
}

bool Email::wait_for_tasks(int msecs) {
    return m_pool->waitForDone(msecs);
}

template <typename Fn> void Email::start(Fn fn) {
    // Through the marked hand-over, so that ThreadSanitizer sees what the task is handed.
    utils::detail::start_on(*m_pool, std::move(fn));
}

QString Email::send_email(const QString& email, const QString& message, const QString& subject, bool is_reply,
                          const QString& attach_dir, const QString& inbox_uri) {
    Q_UNUSED(inbox_uri); // the web inbox is for the user; the mail program needs no address of it
    return hand_over(email, message, subject, is_reply, attach_dir, {});
}

QString Email::hand_over(const QString& email, const QString& message, const QString& subject, bool is_reply,
                         const QString& attach_dir, std::function<void(Backend&, const QString&)> done) {
    // The trimmed text is what is checked and also what the mail program gets.
    const QString address = email.trimmed();
    if (!utils::is_valid_email(address))
        return QStringLiteral("Invalid email address");
    DesktopMail mail;
    mail.to = address;
    mail.subject = subject;
    // A reply's text is HTML; the mail program is handed its plain text.
    mail.body = is_reply ? QTextDocumentFragment::fromHtml(message).toPlainText() : message;
    // A path given for a mail that is not a reply is dropped.
    mail.attachment = is_reply ? attach_dir : QString();
    DesktopMailer mailer;
    {
        std::lock_guard<std::mutex> g(m_mx);
        mailer = m_mailer;
    }
    // Captures copies and the gate but not `this`, since the task can outlive the Email object.
    start([gate = m_gate, mailer, mail, done] {
        plugin::MailResult res;
        try {
            // Calling an empty std::function would throw; the test gives a readable reason
            // instead.
            res = mailer ? mailer(mail)
                         : plugin::MailResult::failed(QStringLiteral("No desktop mail program is set up"));
        } catch (...) {
            res = plugin::MailResult::failed(vx::log::exception_message());
        }
        gate->with([&](Backend& b) {
            // `done` runs after a failure too, once the error box has been asked for, and tells
            // the outcomes apart by the reason.
            if (!res)
                b.show_error(QStringLiteral("Cannot send email"), res.reason());
            if (done)
                done(b, res.reason());
        });
    });
    // Means that the mail was queued, not that it was sent; a later failure shows up as an error
    // box.
    return {};
}

plugin::MailResult Email::run_xdg_email(const DesktopMail& mail) {
    // The program is started without a shell, so each entry arrives as one argument and blanks or
    // quotes in the subject and body need no escaping.
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), mail.subject,
                     QStringLiteral("--body"), mail.body};
    if (!mail.attachment.isEmpty())
        args << QStringLiteral("--attach") << mail.attachment;
    args << mail.to;
    QProcess p;
    p.start(QStringLiteral("xdg-email"), args);
    if (!p.waitForStarted(10000))
        return plugin::MailResult::failed(
            QStringLiteral("The desktop mail program (xdg-email) cannot be started: ") + p.errorString());
    if (!p.waitForFinished(60000)) {
        p.kill();
        // Gives the killed process up to 5 s to end before QProcess is destroyed.
        p.waitForFinished(5000);
        return plugin::MailResult::failed(
            QStringLiteral("The desktop mail program (xdg-email) did not finish within 60 s"));
    }
    // The exit status is tested besides the code because the code means nothing after a crash.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return plugin::MailResult::failed(
            QStringLiteral("The desktop mail program (xdg-email) failed (exit status %1)%2")
                .arg(p.exitCode())
                .arg(err.isEmpty() ? QString() : QStringLiteral(": ") + err));
    }
    return plugin::MailResult::done();
}

QString Email::sendRfqEmail(const QString& pn, const QString& email, const QString& qty,
                            const QString& desc) {
    // An empty quantity becomes "1", while an empty description is refused. The address is checked
    // later in hand_over, so with both wrong the answer names the description.
    const QString quantity = qty.isEmpty() ? QStringLiteral("1") : qty;
    if (desc.isEmpty())
        return QStringLiteral("Invalid description");
    const auto [message, subject] =
        utils::email::create_rfq_email(email_setting({QStringLiteral("sender_name")}), pn, desc, quantity);
    // The inbox address of the `kestrow` template is the web inbox, which the mail program needs
    // no address of. The remarks follow the mail program's outcome, not this answer.
    // Said on the back end's thread, after the error box the outcome may have asked for.
    return hand_over(email, message, subject, false, {}, [pn, email](Backend& b, const QString& reason) {
        // Not called when hand_over refuses the address: an answer that names an error is followed
        // by no signal.
        utils::post_to(&b, [b = &b, pn, email, reason] { emit b->rfqEmailSent(pn, email, reason); });
    });
}

// The steps run in order and the first that fails gives the answer. All reading of `trans` happens
// here, on the calling thread. Mode -1 stops after the kind check, 0 uses the desktop mailer, 1
// the Gmail connector and 2 the Proton connector; any other mode passes the same checks and then
// sends nothing.
QString Email::sendReplyEmail(QObject* trans, const QString& template_key, int mod) {
    // 1. The kind.
    if (!trans)
        return QStringLiteral("Cannot read the document: no document was given");
    const QVariant kind = trans->property("tableName");
    if (!kind.isValid())
        return QStringLiteral("Cannot read the document: it has no kind (tableName)");
    const QString trans_type = kind.toString();
    // 2.
    if (mod == -1)
        return {};
    // 3.
    const QString template_value =
        template_key.isEmpty() ? QString() : email_setting({QStringLiteral("template_map"), template_key});
    // 4. Contact.
    QString email, name;
    try {
        const QObject* contact = read_object(trans, "contact", trans_type);
        email = read_text(contact, "email", QStringLiteral("contact"));
        name = read_text(contact, "contact", QStringLiteral("contact"));
    } catch (...) {
        return QStringLiteral("Error in contact: ") + vx::log::exception_message();
    }
    // 5. Subject keyword.
    QString subject;
    try {
        const auto map = reply_map();
        if (!map.contains(trans_type))
            throw ReadError(
                QStringLiteral("a %1 answers no document that could be replied to").arg(trans_type));
        const QString prop = map.value(trans_type);
        const QObject* answered = read_object(trans, prop.toLatin1().constData(), trans_type);
        subject = read_text(answered, "customer_ref", prop);
        // Removed wherever it occurs, not just in front: "VIRA-1234" gives the subject "1234".
        subject.remove(QStringLiteral("VIRA-"));
    } catch (...) {
        return QStringLiteral("Email cannot be found because of customer reference error:") +
               vx::log::exception_message();
    }
    // 6. The issued PDF.
    QString abs_path;
    try {
        auto* issue = dynamic_cast<object::Issue*>(trans);
        if (!issue)
            throw ReadError(QStringLiteral("the %1 is not an issued document").arg(trans_type));
        abs_path = object::issued_pdf_path(*issue);
    } catch (...) {
        return QStringLiteral("Cannot find the issued PDF: ") + vx::log::exception_message();
    }
    // Checked before a task starts, so a missing PDF is a direct answer and not a late error box.
    if (!utils::file_exists(abs_path))
        return QStringLiteral("PDF file %1 not found, did you create it?").arg(abs_path);
    const QString address = email.trimmed();
    // 7. Marketplace reply.
    if (mod == 1) {
        // Modes 1 and 2 check the address here because their wrappers do not; mode 0 leaves that
        // to hand_over.
        if (!utils::is_valid_email(address))
            return QStringLiteral("Invalid email address");
        reply_to_partsbase_rfq_wrapper(subject, address, abs_path);
        return {};
    }
    // 8.
    const QString message = utils::email::create_email(trans_type, name).value_or(QString());
    // 9. Plain reply.
    if (mod == 0)
        return send_email(email, message, subject, true, abs_path, template_value);
    // 10. Reply draft.
    if (mod == 2) {
        if (!utils::is_valid_email(address))
            return QStringLiteral("Invalid email address");
        // one_time is false for an invoice and true for a quote; step 5 lets no other kind get
        // this far.
        reply_to_proton_rfq_wrapper(address, message, subject, abs_path,
                                    trans_type != QLatin1String("invoice"));
        return {};
    }
    // 11.
    return {};
}

void Email::reply_to_partsbase_rfq_wrapper(const QString& subject, const QString& to_email,
                                           const QString& pdf_dir) {
    GmailReply gmail;
    {
        std::lock_guard<std::mutex> g(m_mx);
        gmail = m_gmail;
    }
    start([gate = m_gate, gmail, subject, to_email, pdf_dir] {
        GatedProgress progress(gate);
        try {
            progress.show_progress(10);
            const plugin::MailResult res =
                gmail
                    ? gmail(subject, to_email, pdf_dir, &progress)
                    : plugin::MailResult::failed(QStringLiteral("Gmail replies are not part of this build"));
            // If the gate has closed meanwhile, the result is dropped here without a word.
            gate->with([&](Backend& b) {
                if (res)
                    b.complete_progress(QStringLiteral("Email sent successfully"));
                else
                    b.abort_progress(res.reason());
            });
        } catch (const UserAborted&) {
            // The display closed itself; a cancel ends quietly.
        } catch (...) {
            const QString why = vx::log::exception_message();
            gate->with([&](Backend& b) { b.abort_progress(why); });
        }
    });
}

void Email::reply_to_proton_rfq_wrapper(const QString& email, const QString& message, const QString& subject,
                                        const QString& abs_path, bool one_time) {
    ProtonReply proton;
    {
        std::lock_guard<std::mutex> g(m_mx);
        proton = m_proton;
    }
    start([gate = m_gate, proton, email, message, subject, abs_path, one_time] {
        GatedProgress progress(gate);
        try {
            progress.show_progress(10);
            // Tested inside the task, after the display was opened: the caller already has its
            // answer, so the reason goes through abort_progress.
            if (!proton) {
                gate->with([](Backend& b) { b.abort_progress(draft_failed_title(), proton_missing_text()); });
                return;
            }
            const plugin::MailResult res = proton(email, message, subject, abs_path, progress, one_time);
            // The connector saves a draft and sends nothing: the box says so.
            gate->with([&](Backend& b) {
                if (res)
                    b.complete_progress(draft_saved_text());
                else
                    b.abort_progress(draft_failed_title(), res.reason());
            });
        } catch (const UserAborted&) {
        } catch (...) {
            const QString why = vx::log::exception_message();
            gate->with([&](Backend& b) { b.abort_progress(draft_failed_title(), why); });
        }
    });
}

} // namespace gui::backend
