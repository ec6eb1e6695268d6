#pragma once
// A part-number provider on the real aviation base (AviationMarket: its list, cursor, placeholder
// and crawl) whose site is a script: canned offers per part number (none: the base's "Not found
// (Vandrelix)" placeholder), part numbers whose page cannot be read (PageNotUnderstood), and
// gates that hold a part number's page until the test opens them. No browser is needed: the
// page is fetched in action mode, so a FakeDriver does for the bot.
//
// make_scripted_bot() assembles a runtime Bot on it (FakeDriver, waits scaled down) as the
// engine does, with_gui off.
#include "morvane/bot/Bot.h"
#include "plugin/providers/AviationMarket.h"

#include <QStringList>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

namespace vxtest {

class ScriptedMarket : public plugin::providers::AviationMarket {
public:
    using Json = nlohmann::ordered_json;

    explicit ScriptedMarket(const QString& botLabel, const QStringList& pn_list = {});

    // The offers of a part number: kwargs of AvItem (host and pn are added).
    void set_offers(const QString& pn, std::vector<Json> offers);
    // The page of pn cannot be read (every time, until cleared).
    void set_failing(const QString& pn, bool failing = true);
    // Holds the page of pn until open() (or 30 s).
    void hold(const QString& pn);
    void open(const QString& pn);
    // Each page takes this long to fetch.
    void set_fetch_ms(int ms);

    // The part numbers whose page was fetched, in order; whether pn's page is being held now.
    QStringList searched() const;
    bool is_held_now(const QString& pn) const;

    morvane::FetchedPage pull_action(morvane::Scraper& page) override;

protected:
    std::vector<morvane::RecordPtr> do_parse(const morvane::FetchedPage& page) override;

private:
    mutable std::mutex m_mx;
    std::condition_variable m_cv;
    std::map<QString, std::vector<Json>> m_offers;
    std::set<QString> m_failing, m_held;
    QString m_holding;
    QStringList m_searched;
    int m_fetchMs = 0;
};

struct ScriptedBotOptions {
    double wait_scale = 0.001; // the bot's own waits (1 s between passes ...), scaled
};

std::shared_ptr<morvane::Bot> make_scripted_bot(const std::shared_ptr<morvane::Provider>& provider,
                                                ScriptedBotOptions o = {});

} // namespace vxtest
