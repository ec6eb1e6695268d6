#pragma once
// The visiting half of a bot: it finds the bot's records that are still new (in store order, the
// record class's flags applied) and visits one record per call through the provider's crawl hook,
// first opening the record's page unless the provider searches through its own action. It never
// changes a record's state; the bot does that with the push result. Logs on "<label>.pusher".
#include "morvane/obj/Provider.h"

#include <functional>
#include <vector>

namespace morvane {

// What the crawl hook answered for one record: true, false, no value, or a user abort returned
// (rather than thrown). The bot marks the record sent for True and None.
enum class PushResult { None, True, False, Aborted };

PushResult push_result_of(std::optional<bool> crawl_answer);
QString push_result_text(PushResult r);

class Pusher {
public:
    using Crawl = std::function<PushResult(Scraper& page, const RecordPtr& ad)>;

    Pusher(RecordClass data_model, QString label, QString host, Scraper* scraper, Crawl crawl,
           double extra_wait = 0);

    // The number of new records (queries the store; "New messages to push: <n>").
    int get_status();
    // The new records themselves, in store order.
    std::vector<RecordPtr> get_rapid_target_list();
    // Visits every queued record with the default skip_nav; errors end it.
    bool push_queueing_messages();
    // Visits one record. skip_nav null or false: the page host + link is opened first, and a
    // failed navigation is the result. Errors of navigation and crawl pass out unchanged.
    PushResult push_message(const RecordPtr& obj, const ProviderJson& skip_nav = ProviderJson());
    // Closes the browser window, then quits the browser.
    void terminate();

    Scraper& scraper() const { return *_scraper; }

    RecordClass data_model;
    QString label;
    QString host;
    Crawl crawl;
    double extra_wait;

private:
    void query();

    Scraper* _scraper;
    vx::log::Logger* _logger;
    std::vector<RecordPtr> queueing_ads;
};

} // namespace morvane
