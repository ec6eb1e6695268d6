// The steps of a pass: waiting for a person (log-in, captcha), pull, stall (the back-off) and
// push.
#include "morvane/bot/Bot.h"

#include "morvane/config/BotConfig.h"
#include "morvane/obj/Exception.h"
#include "morvane/obj/target/Model.h"
#include "morvane/state.h"
#include "morvane/utils/Sounds.h"

#include <cstdio>
#include <map>
#include <set>

namespace morvane {

namespace {

QString two_decimals(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v); // rounds like Python's "%.2f"
    return QString::fromLatin1(buf);
}

} // namespace

// ---- a person's waits ---------------------------------------------------------------------------

void Bot::log_in() {
    auto logged_in = [this] {
        const std::optional<bool> r = _human->is_logged_in();
        return r && *r;
    };
    while (!logged_in() && !_provider->login_path.isEmpty()) {
        LOG_INFO(*_logger, QStringLiteral("Login required"));
        set_log_in_required();
        _human->log_in();
        wait(1);
    }
    LOG_INFO(*_logger, QStringLiteral("Logged in already"));
}

void Bot::solve_captcha() {
    bool begun = false;
    while (_human->is_captcha()) {
        if (!begun) {
            set_solve_captcha_required();
            LOG_WARNING(*_logger, QStringLiteral("Captcha procedure begin"));
            LOG_WARNING(*_logger, QStringLiteral("Setting stall time to %1seconds").arg(MAX_STALL_TIME));
            _stall_time.store(MAX_STALL_TIME);
            begun = true;
        }
        if (_provider->captcha)
            _provider->solve_captcha(*_scraper);
        else
            _human->solve_captcha();
        wait(1);
    }
    if (begun)
        resume_running(); // a pause or an abort given meanwhile stands
}

// ---- pull -----------------------------------------------------------------------------------------

// The records of a page into the store: the new ones in one transaction, those whose key is
// stored already through sync (they keep the stored state, the stored record takes their fields).
// Records without a key (the generic object record) cannot be stored and are left out.
void Bot::store_page(const std::vector<RecordPtr>& records) {
    std::vector<ModelPtr> keyed;
    for (const RecordPtr& r : records) {
        const auto m = std::dynamic_pointer_cast<Model>(r);
        if (m && m->has_key())
            keyed.push_back(m);
    }
    for (const ModelPtr& m : keyed)
        m->validate_data();
    const std::shared_ptr<State> st = state_ptr();
    std::map<QString, std::vector<RecordPtr>> fresh; // by space, in page order
    std::set<std::pair<QString, QString>> freshKeys;
    std::vector<ModelPtr> later;
    for (const ModelPtr& m : keyed) {
        const QString space = m->host();
        const QString key = m->pk();
        if (freshKeys.count({space, key})) {
            later.push_back(m); // the same key twice in one page: the second one syncs
            continue;
        }
        if (st->get_vector(space, m)) {
            m->sync_with_db();
            continue;
        }
        freshKeys.insert({space, key});
        fresh[space].push_back(m);
    }
    for (const auto& [space, page] : fresh)
        st->add_vectors(space, page);
    for (const ModelPtr& m : later)
        m->sync_with_db();
}

std::pair<std::vector<RecordPtr>, ProviderJson> Bot::pull_message() {
    const int page = _puller->current_search_page_number();
    set_reading(page);
    {
        std::unique_lock<std::shared_mutex> g(m_mx);
        m_searchBegan[page] = QDateTime::currentDateTimeUtc();
    }
    auto [records, link] = _puller->pull_ads();
    put_current_target(CurrentTarget::of_dict({{"title", link}}));
    if (!with_gui && !_provider->brute_mode)
        store_page(records);
    if (!_provider->brute_mode)
        wait(1);
    return {std::move(records), std::move(link)};
}

// ---- stall ----------------------------------------------------------------------------------------

bool Bot::stall_if_necessary() {
    if (_pusher->get_status() != 0 || _provider->brute_mode || config::json_truth(_provider->skip_long_waits))
        return false;
    double t = stall_increaser(_stall_time.load());
    if (t > MAX_STALL_TIME) {
        t = MAX_STALL_TIME;
        const int counter = ++_stall_counter;
        const long total = static_cast<long>(counter) * MAX_STALL_TIME;
        LOG_WARNING(*_logger, QStringLiteral("Have been stalling for: %1:%2:%3")
                                  .arg(total / 3600, 2, 10, QLatin1Char('0'))
                                  .arg((total % 3600) / 60, 2, 10, QLatin1Char('0'))
                                  .arg(total % 60, 2, 10, QLatin1Char('0')));
    }
    _stall_time.store(t);
    LOG_WARNING(*_logger, QStringLiteral("Stalling: ") + two_decimals(t) + QStringLiteral(" seconds"));
    wait(t);
    return true;
}

// ---- push -----------------------------------------------------------------------------------------

std::vector<PushResult> Bot::push_message() {
    LOG_INFO(*_logger, QStringLiteral("Pushing messages"));
    _stall_counter.store(1);
    write_queue_message_arr(_pusher->get_rapid_target_list());
    std::vector<PushResult> results;
    while (!queue_message_arr()->empty()) {
        const RecordPtr record = pop_queue_message();
        set_current_target(record);
        const PushResult result = _pusher->push_message(record, _provider->search_action_getter);
        results.push_back(result);
        const auto m = std::dynamic_pointer_cast<Model>(record);
        switch (result) {
        case PushResult::Aborted:
            LOG_INFO(*_logger, QStringLiteral("Job aborted setting its state to aborted"));
            if (m)
                m->set_aborted();
            break;
        case PushResult::False:
            LOG_ERROR(*_logger, QStringLiteral("Message couldnt be sent to ad: ") + record->pk());
            if (m)
                m->set_error();
            add_error(record);
            break;
        case PushResult::True:
        case PushResult::None:
            utils::notify();
            if (m)
                m->set_sent();
            LOG_INFO(*_logger, QStringLiteral("Message sent to ad: ") + record->pk());
            add_sent(record);
            break;
        }
    }
    return results;
}

} // namespace morvane
