/*
 * Opens the mailbox of the account numbered inbox_id, submits pn in its search box and leaves the
 * answer in the browser. pull_action hands on no page source, and parse returns a present but
 * empty list whatever it is given.
 */
#include "plugin/providers/CheckGmail.h"

#include "morvane/bot/data/Object.h"
#include "plugin/providers/SiteRoots.h"
#include "plugin/providers/Waits.h"

namespace plugin::providers {

CheckGmail::CheckGmail(QString pn_, int inbox_id_)
    : morvane::Provider(
          morvane::data::Object::record_class(), LABEL, HOST(),
          [](int) { return ProviderJson(HOST().toStdString()); }, EBAY_CHROME_ID,
          [] {
              morvane::ProviderOptions o;
              o.login_path = LOG_IN();
              o.search_action_getter = true;
              return o;
          }()) {
    pn = std::move(pn_);
    inbox_id = inbox_id_;
}

QString CheckGmail::mailbox_address() const {
    // The number picks the account by its place in the path: inbox_id 0 gives mail/u/0/, 1 gives
    // mail/u/1/.
    return join_root(WebMail::app(), QStringLiteral("mail/u/%1/").arg(inbox_id));
}

FetchedPage CheckGmail::pull_action(Scraper& page) {
    page._safe_navigate_action(mailbox_address());
    page.safe_submit(QStringLiteral("input[aria-label=\"Search in mail\"]"), pn);
    waits::plain(10);
    return false;
}

std::optional<std::vector<RecordPtr>> CheckGmail::parse(const FetchedPage&) {
    return std::vector<RecordPtr>{};
}

std::optional<bool> CheckGmail::is_logged_in(const vx::html::Element& page_source) {
    return WebMail::signed_in(page_source);
}

} // namespace plugin::providers
