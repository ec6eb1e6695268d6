/*
 * Finds the records still to be visited and opens them one at a time for the crawl hook. Each
 * status or list request runs query again, which replaces the queue with what the store holds at
 * that moment. push_message works on the record it is given and does not touch the queue, so a
 * caller can take the list once and push its records singly.
 */
#include "morvane/bot/Pusher.h"

#include "morvane/obj/target/Model.h"

namespace morvane {

PushResult push_result_of(std::optional<bool> answer) {
    if (!answer)
        return PushResult::None;
    return *answer ? PushResult::True : PushResult::False;
}

QString push_result_text(PushResult r) {
    switch (r) {
    case PushResult::None:
        return QStringLiteral("None");
    case PushResult::True:
        return QStringLiteral("True");
    case PushResult::False:
        return QStringLiteral("False");
    case PushResult::Aborted:
        return QStringLiteral("UserAbortError()");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

Pusher::Pusher(RecordClass data_model_, QString label_, QString host_, Scraper* scraper, Crawl crawl_,
               double extra_wait_)
    : data_model(std::move(data_model_)), label(std::move(label_)), host(std::move(host_)),
      crawl(std::move(crawl_)), extra_wait(extra_wait_), _scraper(scraper),
      _logger(&vx::log::get_logger(label + QStringLiteral(".pusher"))) {}

void Pusher::query() {
    // A throwaway record holding just the label as its host; it exists only to run the store query
    // of its class. A class not derived from Model leaves the queue empty.
    const RecordPtr probe = data_model(ProviderJson{{"host", label.toStdString()}});
    const auto model = std::dynamic_pointer_cast<Model>(probe);
    std::vector<RecordPtr> found;
    if (model)
        for (const ModelPtr& m : model->get_all_new(UserFilters::all()))
            found.push_back(m);
    // Replaced only once the query has succeeded, so an error leaves the previous queue in place.
    queueing_ads = std::move(found);
    LOG_INFO(*_logger, QStringLiteral("New messages to push: ") + QString::number(queueing_ads.size()));
}

int Pusher::get_status() {
    query();
    return static_cast<int>(queueing_ads.size());
}

std::vector<RecordPtr> Pusher::get_rapid_target_list() {
    query();
    return queueing_ads;
}

bool Pusher::push_queueing_messages() {
    const int n = get_status();
    LOG_INFO(*_logger, QStringLiteral("Currently there is %1 new ads to send messages to").arg(n));
    // A copy, because a crawl hook that asks for the status would replace queueing_ads during the
    // loop.
    const std::vector<RecordPtr> targets = queueing_ads;
    for (const RecordPtr& r : targets)
        push_message(r);
    // The single results are dropped, so true means that the loop ran to its end, not that each
    // push succeeded.
    return true;
}

PushResult Pusher::push_message(const RecordPtr& obj, const ProviderJson& skip_nav) {
    // Any other value skips navigation, even a number 0 or an empty text.
    if (skip_nav.is_null() || (skip_nav.is_boolean() && !skip_nav.get<bool>())) {
        LOG_INFO(*_logger, QStringLiteral("Navigating"));
        const auto m = std::dynamic_pointer_cast<Model>(obj);
        const ProviderJson link = !m                      ? ProviderJson()
                                  : m->has_field("_link") ? m->field("_link")
                                                          : m->field("link");
        // A missing or non-text link becomes empty, and the host alone is opened.
        const QString linkText =
            link.is_string() ? QString::fromStdString(link.get<std::string>()) : QString();
        if (!_scraper->navigate(host + linkText)) {
            LOG_WARNING(*_logger, QStringLiteral("Navigation couldn't succeed: ") + host + linkText);
            return PushResult::False;
        }
    }
    LOG_INFO(*_logger, QStringLiteral("Calling users scraping function"));
    return crawl ? crawl(*_scraper, obj) : PushResult::None;
}

void Pusher::terminate() {
    DriverPtr d = _scraper->driver();
    if (!d)
        throw std::runtime_error("the scraper has no browser driver");
    d->close();
    d->quit();
}

} // namespace morvane
