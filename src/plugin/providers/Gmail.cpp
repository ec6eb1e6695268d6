/*
 * Drives a web-mail page to prepare a message, and offers a modal box for asking the user for
 * help. Gmail::pull_action opens inbox_uri and then, by is_reply, either composes a new message or
 * searches for a conversation and opens a reply in it. The reply path works on a parsed copy of
 * the result page to find the row, then clicks that row in the live page by its id. If the search
 * fails, the notifier p lets the user open the conversation by hand, and the same path goes on
 * from there.
 */
#include "plugin/providers/Gmail.h"

#include "morvane/bot/data/Object.h"
#include "plugin/providers/PageText.h"
#include "plugin/providers/SiteRoots.h"
#include "plugin/providers/Waits.h"

#include "logger/Logger.h"
#include "utils/OnThread.h"

#include <QApplication>
#include <QMainWindow>
#include <QThread>

namespace plugin::providers {

namespace {

vx::log::Logger& gmail_logger() {
    return vx::log::get_logger(Gmail::LABEL);
}

// The candidate test of a reply: exactly one span below it and a message id on it.
bool qualifies(const vx::html::Element& span) {
    // find_all looks below the span, so the span itself is not in the count.
    const auto spans = span.find_all(QStringLiteral("span"));
    const std::optional<QString> id = span.attr(QStringLiteral("data-legacy-last-message-id"));
    return spans.size() == 1 && id && !id->isEmpty();
}

} // namespace

QString WebMail::site() {
    return site_root(QStringLiteral("webmail"), QStringLiteral("site"));
}

QString WebMail::app() {
    return site_root(QStringLiteral("webmail"), QStringLiteral("app"));
}

QString WebMail::signin() {
    return site_root(QStringLiteral("webmail"), QStringLiteral("signin"));
}

QString WebMail::LOG_IN() {
    // The continue value is itself an address inside a query, hence url_part around it alone and
    // not around the whole string.
    return join_root(signin(), QStringLiteral("AccountChooser/signinchooser?service=mail&continue=")) +
           url_part(join_root(app(), QStringLiteral("mail/"))) +
           QStringLiteral("&flowName=GlifWebSignIn&flowEntry=AccountChooser");
}

bool WebMail::signed_in(const vx::html::Element& page_source) {
    vx::html::Element body = page_source.find(QStringLiteral("body"));
    // A page without a body element is searched as a whole.
    if (body.isNull())
        body = page_source;
    return !has_whole_text(body, QStringLiteral("Sign in")) && !has_whole_text(body, QStringLiteral("Login"));
}

Gmail::Gmail(QString email_, QString message_, QString subject_, QString attach_dir_)
    : morvane::Provider(
          morvane::data::Object::record_class(), LABEL, HOST(),
          [](int) { return ProviderJson(HOST().toStdString()); }, CHROME_PROFILE_ID,
          [] {
              morvane::ProviderOptions o;
              o.login_path = LOG_IN();
              o.search_action_getter = true;
              return o;
          }()) {
    message = std::move(message_);
    email = std::move(email_);
    subject = std::move(subject_);
    attach_dir = std::move(attach_dir_);
    is_reply = false;
    stop = false;
    // The 0 in the path selects the first signed-in account. The field is public, so an owner can
    // point the bot at another mailbox before a pass.
    inbox_uri = join_root(WebMail::app(), QStringLiteral("mail/u/0/#inbox"));
    // Borrowed, not owned: nothing here deletes the notifier, so it must outlive its use by the
    // reply path.
    p = nullptr;
}

QString Gmail::reply_search_string() const {
    return QStringLiteral("from: %1, subject: %2").arg(email, subject);
}

FetchedPage Gmail::pull_action(Scraper& page) {
    // Checked before the navigation, so a stopped bot leaves the browser as it is.
    if (stop)
        return FetchedPage{};
    page._safe_navigate_action(inbox_uri);
    if (is_reply)
        _reply_to_message(page);
    else
        _send_new_message(page);
    return false;
}

std::optional<std::vector<RecordPtr>> Gmail::parse(const FetchedPage&) {
    return std::vector<RecordPtr>{};
}

std::optional<bool> Gmail::is_logged_in(const vx::html::Element& page_source) {
    return WebMail::signed_in(page_source);
}

void Gmail::fill_message_subject(Scraper& page) {
    page.fill_text(QStringLiteral("input[name=\"subjectbox\"]"), subject);
}

void Gmail::fill_message_body(Scraper& page) {
    page.prepend_text(QStringLiteral("div[aria-label=\"Message Body\"]"), message);
}

void Gmail::_send_new_message(Scraper& page) {
    page.safe_click(QStringLiteral(".T-I-KE"));
    // No field is named here: the address is typed wherever the focus is, so this has to follow
    // the compose click directly, before the subject is filled.
    page.send_string(email);
    fill_message_subject(page);
    fill_message_body(page);
}

// Searches by sender and subject, opens the one matching conversation, presses Reply, attaches the
// file if one is set and fills the body. The order matters: the Reply button belongs to an open
// conversation, and the body field to an open reply.
void Gmail::_reply_to_message(Scraper& page) {
    page.fill_text(QStringLiteral("//input[@placeholder]"), reply_search_string());
    page.send_confirm();
    waits::plain(1);
    const vx::html::Document page_src = page.get_current_page_source();
    try {
        LOG_WARNING(gmail_logger(), QStringLiteral("Finding results rows"));
        vx::html::Query q;
        q.name = QStringLiteral("span");
        q.string = subject;
        const std::vector<vx::html::Element> spans = page_src.find_all(q);
        for (const vx::html::Element& s : spans)
            say(s.outer_html());
        vx::html::Element chosen;
        // A single match is taken as it is. With several, qualifies() must leave exactly one: 0 or
        // 2 candidates both throw, as guessing could open a reply in the wrong conversation.
        if (spans.size() > 1) {
            int count = 0;
            for (const vx::html::Element& candidate : spans) {
                say(candidate.outer_html());
                say(QStringLiteral("All span"));
                for (const vx::html::Element& inner : candidate.find_all(QStringLiteral("span")))
                    say(inner.outer_html());
                say(candidate.has_attr(QStringLiteral("data-legacy-last-message-id"))
                        ? QStringLiteral("False")
                        : QStringLiteral("True"));
                if (qualifies(candidate)) {
                    ++count;
                    chosen = candidate;
                }
            }
            if (count != 1)
                throw std::runtime_error("More than one result: " + std::to_string(count));
        } else if (spans.size() == 1) {
            chosen = spans.front();
        } else {
            throw std::runtime_error("no conversation with the subject on the result page");
        }
        LOG_WARNING(gmail_logger(), chosen.outer_html());
        std::optional<QString> row_id;
        // The walk goes on to the root without stopping at the first row, so with nested tables
        // the outermost tr wins: an inner row r1 inside r2 gives r2. Every tr on the way must have
        // an id, or the search counts as failed.
        for (vx::html::Element a = chosen.parent(); !a.isNull(); a = a.parent()) {
            if (const std::optional<QString> id = a.attr(QStringLiteral("id")))
                say(*id);
            if (a.name() == QLatin1String("tr")) {
                const std::optional<QString> id = a.attr(QStringLiteral("id"));
                if (!id)
                    throw std::runtime_error("a result row without an id");
                row_id = id;
            }
        }
        if (!row_id)
            throw std::runtime_error("the subject is in no result row");
        // Ids may hold characters with a meaning in CSS, such as a colon, so the id is passed
        // through css_ident before it joins the selector.
        page.safe_click(QLatin1Char('#') + css_ident(*row_id));
    } catch (const std::exception& e) {
        LOG_EXCEPTION(gmail_logger(), QString::fromUtf8(e.what()));
        // Any failure above ends here, including one from the click on the row. Without a notifier
        // the pass has to stop, since the steps below would act on whatever page is open.
        if (!p)
            throw std::runtime_error("gmail: the conversation was not found and no notifier is attached");
        // Once this returns, the code below takes the conversation to be open on the page.
        p->show_notification(QStringLiteral("Please navigate to email, and click OK"));
    }
    page.safe_click(QStringLiteral("div[data-tooltip=\"Reply\"]"));
    waits::plain(1);
    if (!attach_dir.isEmpty()) {
        page.fill_text(QStringLiteral("input[type=\"file\"]"), attach_dir, false);
        // Cleared after use, so a later pass attaches nothing unless the owner sets the path
        // again.
        attach_dir = QString();
    }
    fill_message_body(page);
}

QMainWindow* findMainWindow() {
    // The cast also fails for a null instance or a console-only QCoreApplication, neither of which
    // has widgets to list.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<QMainWindow*>(w))
            return main;
    return nullptr;
}

HelpDialog::HelpDialog(const QString& msg) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!qobject_cast<QApplication*>(app))
        throw std::runtime_error("a help box needs the running Qt application");
    auto show = [this, msg] {
        auto* box = new QMessageBox(findMainWindow());
        box->setStandardButtons(QMessageBox::Ok);
        box->setWindowTitle(QStringLiteral("Please help navigation"));
        box->setText(msg);
        // Stored before exec(), which blocks until the box is closed, so dlg already points to the
        // box while it is showing.
        dlg = box;
        if (box->exec() == QMessageBox::Ok)
            say(QStringLiteral("Opened"));
    };
    if (!utils::run_on_thread_of(app, show))
        throw std::runtime_error("a help box needs the running Qt application");
}

HelpDialog::~HelpDialog() {
    // The main window, as parent, may have destroyed the box already; the QPointer is then null.
    // deleteLater leaves the deletion to the box's own thread, so this destructor may run on
    // another one.
    if (dlg)
        dlg->deleteLater();
}

} // namespace plugin::providers
