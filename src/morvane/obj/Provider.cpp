/*
 * Turns a bot's JSON settings into typed options, fills a provider's fields from them and supplies
 * the hook bodies a subclass inherits when it overrides nothing. from_json() starts from the
 * defaults and overwrites the options that are named, converting plain values through small
 * helpers that throw with the option's name. The constructor copies the result and settles
 * login_path and log_in_required together, so a new provider requires a log-in exactly when its
 * path is not empty.
 */
#include "morvane/obj/Provider.h"

#include "morvane/constants/Constants.h"
#include "morvane/utils/Text.h"

#include <stdexcept>

namespace morvane {

namespace {

[[noreturn]] void bad_option(const std::string& key, const char* want) {
    throw std::invalid_argument("provider option '" + key + "' must be " + want);
}

int int_option(const std::string& key, const ProviderJson& v) {
    // The JSON type decides, not the value: 13 passes, while 13.0 and "13" are refused.
    if (!v.is_number_integer())
        bad_option(key, "a whole number");
    return v.get<int>();
}

bool bool_option(const std::string& key, const ProviderJson& v) {
    if (!v.is_boolean())
        bad_option(key, "true or false");
    return v.get<bool>();
}

QString text_option(const std::string& key, const ProviderJson& v) {
    // A null text counts as an empty one, so a null login_path means that no log-in is needed.
    if (v.is_null())
        return QString();
    if (!v.is_string())
        bad_option(key, "a text");
    return QString::fromStdString(v.get<std::string>());
}

} // namespace

ProviderOptions ProviderOptions::from_json(const ProviderJson& kwargs) {
    ProviderOptions o;
    if (kwargs.is_null())
        return o;
    if (!kwargs.is_object())
        throw std::invalid_argument("provider options must be an object");
    // The first bad name or value throws, so the caller gets either the complete options or none.
    for (auto it = kwargs.begin(); it != kwargs.end(); ++it) {
        const std::string& k = it.key();
        const ProviderJson& v = it.value();
        if (k == "login_path")
            o.login_path = text_option(k, v);
        else if (k == "loop_back_duplicates")
            o.loop_back_duplicates = int_option(k, v);
        else if (k == "max_look_back_page_count")
            o.max_look_back_page_count = int_option(k, v);
        else if (k == "search_post_getter")
            o.search_post_getter = v;
        else if (k == "search_action_getter")
            o.search_action_getter = v;
        else if (k == "captcha")
            o.captcha = bool_option(k, v);
        else if (k == "captcha_solver")
            o.captcha_solver = v;
        else if (k == "brute_mode")
            o.brute_mode = bool_option(k, v);
        else if (k == "skip_long_waits")
            o.skip_long_waits = v;
        else if (k == "refresh_when_asleep")
            o.refresh_when_asleep = bool_option(k, v);
        else if (k == "home_page")
            o.home_page = text_option(k, v);
        else
            throw std::invalid_argument("unknown provider option '" + k + "'");
    }
    return o;
}

Provider::Provider(RecordClass data_model_, QString label_, QString host_,
                   SearchLinkGetter search_link_getter_, QString browser_profile_id_,
                   const ProviderOptions& o)
    : data_model(std::move(data_model_)), label(std::move(label_)), host(std::move(host_)),
      loop_back_duplicates(o.loop_back_duplicates), max_look_back_page_count(o.max_look_back_page_count),
      captcha(o.captcha), captcha_solver(o.captcha_solver) {
    log_in_required = true;
    // Three forms of path are accepted: an absolute one is kept, while "login" and "/login" both
    // become host + "/login". The host is therefore expected without a closing slash.
    if (o.login_path.isEmpty()) {
        login_path = QString();
        log_in_required = false;
    } else if (utils::is_absolute_path(o.login_path)) {
        login_path = o.login_path;
    } else if (!o.login_path.startsWith(QLatin1Char('/'))) {
        // Reads the member host, because the parameter host_ was moved from in the initialiser
        // list.
        login_path = host + QLatin1Char('/') + o.login_path;
    } else {
        login_path = host + o.login_path;
    }
    search_link_getter = std::move(search_link_getter_);
    browser_profile_id = std::move(browser_profile_id_);
    search_post_getter = o.search_post_getter;
    // A JSON false is kept as false, not null: uses_action_mode() then answers true and
    // opens_record_links() does too.
    search_action_getter = o.search_action_getter;
    brute_mode = o.brute_mode;
    home_page = o.home_page;
    browser_profile_dir = std::nullopt;
    skip_long_waits = o.skip_long_waits;
    refresh_when_asleep = o.refresh_when_asleep;
}

Provider::~Provider() = default;

RecordPtr Provider::_construct_ad_object(const ProviderJson& kwargs) const {
    // Checked here and not in the constructor, so a provider without a record class can be built
    // and fails only when it has to make a record.
    if (!data_model)
        throw std::runtime_error("the provider has no record class");
    return data_model(kwargs);
}

FetchedPage Provider::pull_action(Scraper&) {
    return std::monostate{};
}
// No value is distinct from an empty vector, so a caller can tell "no answer" from "a page with no
// records".
std::optional<std::vector<RecordPtr>> Provider::parse(const FetchedPage&) {
    return std::nullopt;
}
std::optional<bool> Provider::crawl(Scraper&, const RecordPtr&) {
    return std::nullopt;
}
bool Provider::login(Scraper&) {
    return false;
}
std::optional<bool> Provider::is_logged_in(const vx::html::Element&) {
    return false;
}
void Provider::solve_captcha(Scraper&) {}
std::optional<bool> Provider::parser_navigator(Scraper&) {
    return std::nullopt;
}

} // namespace morvane
