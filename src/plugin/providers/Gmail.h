#pragma once
// Web-mail bots and their help box.
//
// Gmail (bot label "gmail") prepares a message in the web-mail site's own interface inside the
// bot's browser: a new message (recipient, subject, body) or a reply in the conversation found
// by sender and subject, with an attachment. It never sends: the user reviews and sends. When it
// cannot find the conversation it asks the user, through its notifier p, to open it by hand.
// Its owner sets the fields between passes (no owner exists in the system yet).
//
// HelpDialog shows a modal "Please help navigation" box, built on the GUI thread and parented to
// findMainWindow(), the application's first main window.
//
// Roots: site_roots.webmail.site (the site), .app (the mail application) and .signin (the
// sign-in service).
#include "morvane/obj/Provider.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>

class QMainWindow;

namespace plugin::providers {

using morvane::FetchedPage;
using morvane::ProviderJson;
using morvane::RecordPtr;
using morvane::Scraper;

// What shows a text to the user and returns once the user has confirmed it.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void show_notification(const QString& text) = 0;
};

// The web-mail roots and the sign-in page every web-mail bot opens for a log-in.
struct WebMail {
    static QString site();
    static QString app();
    static QString signin();
    static QString LOG_IN();
    // True when the page's body holds no text that is exactly "Sign in" or "Login".
    static bool signed_in(const vx::html::Element& page_source);
};

class Gmail : public morvane::Provider {
public:
    static inline const QString LABEL = QStringLiteral("gmail");
    static inline const QString CHROME_PROFILE_ID = QStringLiteral("botgmail");
    static QString HOST() { return WebMail::site(); }
    static QString LOG_IN() { return WebMail::LOG_IN(); }

    explicit Gmail(QString email = {}, QString message = {}, QString subject = {}, QString attach_dir = {});

    QString message;
    QString email;
    QString subject;
    QString attach_dir;
    bool is_reply = false;
    bool stop = false;
    QString inbox_uri;
    Notifier* p = nullptr;

    QString reply_search_string() const;

    FetchedPage pull_action(Scraper& page) override;
    std::optional<std::vector<RecordPtr>> parse(const FetchedPage& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;

    void fill_message_subject(Scraper& page);
    void fill_message_body(Scraper& page);
    void _send_new_message(Scraper& page);
    void _reply_to_message(Scraper& page);
};

// The first top-level widget of the running application that is a main window; none without.
QMainWindow* findMainWindow();

class HelpDialog {
public:
    // Shows the box (on the GUI thread, waiting for it from any other thread) and keeps it.
    explicit HelpDialog(const QString& msg = {});
    ~HelpDialog();
    HelpDialog(const HelpDialog&) = delete;
    HelpDialog& operator=(const HelpDialog&) = delete;

    QPointer<QMessageBox> dlg;
};

} // namespace plugin::providers
