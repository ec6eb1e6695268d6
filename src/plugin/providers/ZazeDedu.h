#pragma once
// The web-drive download bot (bot label "zazededu"): on the drive's document viewer it clicks
// Download and answers one record naming the file expected in the browser profile's downloads
// folder. It never navigates, needs no log-in and runs in brute mode.
#include "plugin/providers/Gmail.h"

namespace plugin::providers {

class ZazeDedu : public morvane::Provider {
public:
    static inline const QString LABEL = QStringLiteral("zazededu");
    static inline const QString CHROME_PROFILE_ID = QStringLiteral("zazededu");
    static QString HOST() { return WebMail::site(); }

    ZazeDedu();

    FetchedPage pull_action(Scraper& sel_page) override;
    // One Object record; a viewer page whose information is no JSON object with a usable
    // "title" (empty, "..", or holding "/" or "\") throws, as does a viewer page while
    // browser_profile_dir is unset.
    std::optional<std::vector<RecordPtr>> parse(const FetchedPage& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;
};

} // namespace plugin::providers
