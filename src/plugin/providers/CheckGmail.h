#pragma once
// The web-mail search bot (bot label "checkgmail"): searches one signed-in account's mailbox for
// a part number in the site's own interface and leaves the result on screen; no records.
#include "plugin/providers/Gmail.h"

namespace plugin::providers {

class CheckGmail : public morvane::Provider {
public:
    static inline const QString LABEL = QStringLiteral("checkgmail");
    static inline const QString EBAY_CHROME_ID = QStringLiteral("checkgmail");
    static QString HOST() { return WebMail::site(); }
    static QString LOG_IN() { return WebMail::LOG_IN(); }

    explicit CheckGmail(QString pn = QStringLiteral("test"), int inbox_id = 0);

    QString pn;
    int inbox_id = 0;

    // The mailbox of inbox_id.
    QString mailbox_address() const;

    FetchedPage pull_action(Scraper& page) override;
    std::optional<std::vector<RecordPtr>> parse(const FetchedPage& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;
};

} // namespace plugin::providers
