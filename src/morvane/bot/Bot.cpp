// Bot: assembly, the endless loop and one pass, the control operations, the view. The steps of a
// pass are in BotSteps.cpp.
#include "morvane/bot/Bot.h"

#include "lib/text/PyJson.h"
#include "morvane/obj/Exception.h"
#include "morvane/obj/target/JsonVariant.h"
#include "morvane/obj/target/Model.h"
#include "morvane/obj/target/QmlHandoff.h"
#include "utils/PostTo.h"

#include <QBuffer>
#include <QPixmap>
#include <QThread>
#include <mutex>

namespace morvane {

void Bot::changed() {
    if (QThread::currentThread() == thread()) {
        emit stateChanged();
        return;
    }
    ::utils::post_to(this, [this] { emit stateChanged(); });
}

InterruptableEvent Bot::_main_event;

double stall_increaser(double val) {
    return val + val / 2;
}

namespace {

QString text_of(const ProviderJson& v) {
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(vx::text::py_json_dumps(v));
}

// Made once: the status route asks for it with every answer.
const nlohmann::ordered_json& na_target() {
    static const nlohmann::ordered_json na = {
        {"title", "NA"}, {"price", "NA"}, {"size", "NA"}, {"location", "NA"}, {"date", "NA"}};
    return na;
}

std::vector<RecordPtr> records_of(const QVariantList& list) {
    std::vector<RecordPtr> out;
    for (const QVariant& v : list)
        if (auto* m = qobject_cast<Model*>(v.value<QObject*>()))
            try {
                out.push_back(m->shared_from_this());
            } catch (const std::bad_weak_ptr&) {
            }
    return out;
}

QVariantList view_of(const RecordList& list) {
    QVariantList out;
    for (const RecordPtr& r : *list)
        if (const auto m = std::dynamic_pointer_cast<Model>(r))
            out << to_qml(m);
    return out;
}

} // namespace

// ---- construction ---------------------------------------------------------------------------------

Bot::Bot(std::shared_ptr<Provider> provider, DriverPtr browser_driver, bool with_gui_, BotOptions options)
    : QObject(nullptr), with_gui(with_gui_), _provider(std::move(provider)), m_options(std::move(options)) {
    if (!_provider)
        throw std::invalid_argument("a bot needs a provider");
    _name = _provider->label;
    _logger = &vx::log::get_logger(_name + QStringLiteral(".bot"));
    LOG_INFO(*_logger, QStringLiteral("Bot initiated. Initiate pusher and puller"));
    init_scraper(browser_driver);
    init_human(*_provider);
}

Bot::~Bot() {
    stop_loop();
}

void Bot::init_scraper(const DriverPtr& browser_driver) {
    ScraperOptions o;
    o.name = _name;
    o.home_page = _provider->home_page;
    o.brute_mode = _provider->brute_mode;
    o.screenshot_callback = [this](const QVariantList& args) { screenshot_callback(args); };
    o.launcher = m_options.launcher;
    o.proxy_factory = m_options.proxy_factory;
    o.safe_wait = m_options.safe_wait;
    o.element_wait_scale = m_options.element_wait_scale;
    if (browser_driver) {
        LOG_DEBUG(*_logger, QStringLiteral("Using scraper with external driver"));
        o.driver = browser_driver;
    } else {
        LOG_DEBUG(*_logger, QStringLiteral("Initiating new browser in new scraper"));
        o.user_browser_profile = _provider->browser_profile_id;
    }
    _scraper = std::make_unique<Scraper>(o);
    // Providers find the browser's downloads below its profile folder, whoever started it.
    if (DriverPtr d = _scraper->driver()) {
        try {
            _provider->browser_profile_dir = QString::fromStdString(d->user_data_dir());
        } catch (const std::exception& e) {
            LOG_DEBUG(*_logger,
                      QStringLiteral("The browser has no profile folder: ") + QString::fromUtf8(e.what()));
        }
    }
}

void Bot::init_human(Provider& provider) {
    _human = std::make_unique<Human>(*_scraper, provider, _name);
}

void Bot::init_puller(const QString& host, Puller::Parse parser, Puller::SearchLink search_link) {
    LOG_DEBUG(*_logger, QStringLiteral("Initiating Puller"));
    Provider* p = _provider.get();
    Scraper* s = _scraper.get();
    Puller::Fetch fetch = [s](const ProviderJson& link) -> FetchedPage {
        return s->get_page_source(text_of(link));
    };
    if (p->uses_post_mode())
        fetch = [s](const ProviderJson& link) -> FetchedPage {
            if (!link.is_array() || link.size() < 2)
                throw std::invalid_argument("a request search link is [link, body] or [link, body, method]");
            const QString method = link.size() > 2 ? text_of(link[2]) : QStringLiteral("POST");
            const std::optional<PostAnswer> a =
                s->get_page_source_by_post(text_of(link[0]), text_of(link[1]), method);
            if (!a)
                return false;
            return *a;
        };
    if (p->uses_action_mode())
        fetch = [p, s](const ProviderJson&) { return p->pull_action(*s); };
    // The monitor's picture of the browser follows the result pages. A page the HTML reader
    // refuses goes to the site reader with its HTML, which keeps it as not understood.
    fetch = [s, read = std::move(fetch)](const ProviderJson& link) {
        FetchedPage page;
        try {
            page = read(link);
        } catch (const PageSourceRefused& e) {
            page = RefusedPage{e.html(), QString::fromUtf8(e.what())};
        }
        s->deliver_screenshot();
        return page;
    };
    Puller::Options o;
    o.loop_back_duplicates = p->loop_back_duplicates;
    o.max_page_number = p->max_look_back_page_count;
    o.pause_action = [this] { pause(); };
    o.guard = &m_mx;
    o.on_message = [this](const QString& m) { set_message(m); };
    _puller = std::make_unique<Puller>(host, std::move(parser), std::move(search_link), std::move(fetch), o);
}

void Bot::init_pusher(RecordClass data_model, const QString& host, Pusher::Crawl crawl) {
    LOG_DEBUG(*_logger, QStringLiteral("Initiating Pusher"));
    _pusher = std::make_unique<Pusher>(std::move(data_model), _name, host, _scraper.get(), std::move(crawl));
}

void Bot::init_all() {
    Provider* p = _provider.get();
    // A reader that answers no list (the base parse) fails the page like any other reader error;
    // it is not an empty page, which would end the search as if it had succeeded. A refused page
    // fails as well when the reader passed over it.
    init_puller(
        _name,
        [p](const FetchedPage& page) {
            std::optional<std::vector<RecordPtr>> records = p->parse(page);
            if (const auto* refused = std::get_if<RefusedPage>(&page))
                throw vx::html::ParseError(refused->reason.toStdString());
            if (!records)
                throw std::runtime_error("the site reader answered no list of records");
            return std::move(*records);
        },
        p->search_link_getter);
    init_pusher(p->data_model, p->host,
                [p](Scraper& s, const RecordPtr& ad) { return push_result_of(p->crawl(s, ad)); });
}

// ---- the loop -------------------------------------------------------------------------------------

void Bot::set_sleeper(Sleeper sleeper) {
    m_options.sleeper = std::move(sleeper);
}

void Bot::wait(double seconds) {
    if (m_options.sleeper) {
        m_options.sleeper(seconds);
        return;
    }
    std::unique_lock<std::mutex> l(m_stopMx);
    m_stopCv.wait_for(l, std::chrono::duration<double>(seconds), [this] { return m_stop; });
}

std::thread::id Bot::spawn(Receivers receivers) {
    LOG_DEBUG(*_logger, QStringLiteral("Starting"));
    if (m_loop.joinable())
        return m_loop.get_id();
    {
        std::lock_guard<std::mutex> g(m_stopMx);
        m_stop = false;
    }
    m_loop = std::thread([this, receivers = std::move(receivers)] {
        vx::log::set_thread_name(_name);
        try {
            endless_loop(receivers);
        } catch (const UserAbortError&) {
        } catch (...) {
            LOG_EXCEPTION(*_logger, QStringLiteral("The endless loop ended"));
        }
    });
    return m_loop.get_id();
}

std::thread::id Bot::spawn_perform_tasks(Receivers receivers) {
    if (m_pass.joinable())
        m_pass.join();
    m_pass = std::thread([this, receivers = std::move(receivers)] {
        vx::log::set_thread_name(_name);
        try {
            perform_tasks(receivers);
        } catch (const UserAbortError&) {
        } catch (const std::exception& e) {
            LOG_ERROR(*_logger, QStringLiteral("An error occurred during task performing"));
            LOG_EXCEPTION(*_logger, QString::fromUtf8(e.what()));
        }
    });
    return m_pass.get_id();
}

void Bot::stop_loop() {
    {
        std::lock_guard<std::mutex> g(m_stopMx);
        m_stop = true;
    }
    m_stopCv.notify_all();
    const bool running = m_loop.joinable() || m_pass.joinable();
    if (running && _scraper)
        _scraper->abort(); // a pass held in a scraper wait ends there
    if (m_loop.joinable())
        m_loop.join();
    if (m_pass.joinable())
        m_pass.join();
}

void Bot::endless_loop(const Receivers& receivers) {
    try {
        _scraper->navigate(_provider->host);
    } catch (const UserAbortError&) {
        LOG_INFO(*_logger, QStringLiteral("User aborted"));
    } catch (const std::exception& e) {
        LOG_ERROR(*_logger, QStringLiteral("Could not open the site: ") + QString::fromUtf8(e.what()));
    }
    LOG_INFO(*_logger, QStringLiteral("Endless loop started"));
    bool log_sleeping = true;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(m_stopMx);
            if (m_stop)
                break;
        }
        if (is_running()) {
            log_sleeping = true;
            try {
                perform_tasks(receivers);
            } catch (const UserAbortError&) {
                LOG_INFO(*_logger, QStringLiteral("User aborted"));
            } catch (const std::exception& e) {
                LOG_ERROR(*_logger, QStringLiteral("An error occurred during task performing"));
                LOG_EXCEPTION(*_logger, QString::fromUtf8(e.what()));
            } catch (...) {
                LOG_ERROR(*_logger, QStringLiteral("An error occurred during task performing"));
            }
        } else if (log_sleeping) {
            LOG_INFO(*_logger, QStringLiteral("Sleeping"));
            log_sleeping = false;
            if (_provider->refresh_when_asleep)
                _scraper->refresh();
        }
        wait(1);
    }
}

void Bot::hand_over(const Receivers& receivers, const std::vector<RecordPtr>& records) {
    for (const ReceiverPtr& r : receivers)
        if (r)
            r->emit_value(records);
}

void Bot::perform_tasks(const Receivers& receivers) {
    try {
        if (_provider->log_in_required) {
            try {
                log_in();
            } catch (const UserAbortError&) {
                throw; // an abort during the log-in wait ends the pass
            } catch (const std::exception& e) {
                LOG_ERROR(*_logger, QStringLiteral("Error with login, but try to continue"));
                LOG_EXCEPTION(*_logger, QString::fromUtf8(e.what()));
            }
        }
        if (_provider->captcha)
            solve_captcha();
        auto [records, link] = pull_message();
        if (with_gui)
            hand_over(receivers, records);
        stall_if_necessary();
        push_message();
        if (!with_gui)
            hand_over(receivers, records);
        if (link.is_null()) {
            // The control API extends the walk under the bot's lock: FINISHED only while the walk
            // is still at its end, decided in the same step.
            std::unique_lock<std::shared_mutex> g(m_mx);
            if (!_puller || _puller->current_search_page_number_locked() >= _puller->max_page_number_locked())
                set_finished();
        }
    } catch (const DriverIdleError&) {
        LOG_INFO(*_logger, QStringLiteral("Driver needs restart, restarting driver!"));
        restart_driver_op();
        wait(5);
        start_bot();
    } catch (const UserAbortError&) {
        LOG_INFO(*_logger, QStringLiteral("User aborted"));
        LOG_INFO(*_logger, QStringLiteral("Event value") +
                               (_main_event.is_set() ? QStringLiteral("True") : QStringLiteral("False")));
    }
}

// ---- control --------------------------------------------------------------------------------------

void Bot::abort_task() {
    LOG_INFO(*_logger, QStringLiteral("Aborting task"));
    _scraper->abort();
}

void Bot::continue_task() {
    LOG_INFO(*_logger, QStringLiteral("Continuing task"));
    _scraper->play();
}

void Bot::pause_action() {
    LOG_INFO(*_logger, QStringLiteral("Pausing action inside task"));
    _scraper->pause();
}

void Bot::restart_driver_op() {
    if (!_pusher)
        throw std::logic_error("the bot is not assembled (init_all): it has no pusher");
    _pusher->scraper().restart_driver();
}

void Bot::kill() {
    LOG_INFO(*_logger, QStringLiteral("Terminating scarpers"));
    if (!_pusher)
        throw std::logic_error("the bot is not assembled (init_all): it has no pusher");
    _pusher->terminate();
}

void Bot::start_bot() {
    set_running();
    continue_task();
}

void Bot::pause_bot() {
    set_pausing();
    pause_action();
}

void Bot::abort_bot() {
    set_stop();
    abort_task();
}

template <typename F> void Bot::guarded_slot(const char* slot, F&& f) {
    try {
        f();
    } catch (const UserAbortError&) {
        LOG_ERROR(*_logger, QStringLiteral("%1: aborted").arg(QString::fromLatin1(slot)));
    } catch (const std::exception& e) {
        LOG_ERROR(
            *_logger,
            QStringLiteral("%1 failed: %2").arg(QString::fromLatin1(slot), QString::fromUtf8(e.what())));
    } catch (...) {
        LOG_ERROR(*_logger, QStringLiteral("%1 failed").arg(QString::fromLatin1(slot)));
    }
}

void Bot::start() {
    guarded_slot("start", [this] { start_bot(); });
}
void Bot::pause() {
    guarded_slot("pause", [this] { pause_bot(); });
}
void Bot::continue_l() {
    guarded_slot("continue_l", [this] { pause_bot(); });
}
void Bot::abort() {
    guarded_slot("abort", [this] { abort_bot(); });
}
void Bot::abort_job() {
    guarded_slot("abort_job", [this] { abort_task(); });
}
void Bot::restart_driver() {
    guarded_slot("restart_driver", [this] { restart_driver_op(); });
}
void Bot::remove_job_by_index(int index) {
    guarded_slot("remove_job_by_index", [this, index] { remove_job_at(index); });
}
QVariant Bot::get_job_by_index(int index) {
    QVariant out;
    guarded_slot("get_job_by_index", [&] { out = json_to_variant(job_at(index)); });
    return out;
}

// ---- the view -------------------------------------------------------------------------------------

QVariant Bot::current_target_view() const {
    const CurrentTarget t = current_target();
    switch (t.kind) {
    case CurrentTarget::Kind::None:
        return json_to_variant(na_target());
    case CurrentTarget::Kind::Dict:
        return json_to_variant(t.dict);
    case CurrentTarget::Kind::Record:
        if (const auto m = std::dynamic_pointer_cast<Model>(t.record))
            return to_qml(m);
        break;
    }
    return QVariant();
}

nlohmann::ordered_json Bot::current_target_json() const {
    const CurrentTarget t = current_target();
    switch (t.kind) {
    case CurrentTarget::Kind::None:
        return na_target();
    case CurrentTarget::Kind::Dict:
        return t.dict;
    case CurrentTarget::Kind::Record:
        return t.record ? t.record->convert_to_dict() : nlohmann::ordered_json();
    }
    return {};
}

void Bot::set_current_target_view(const QVariant& value) {
    if (auto* m = qobject_cast<Model*>(value.value<QObject*>())) {
        try {
            write_current_target(CurrentTarget::of_record(m->shared_from_this()));
        } catch (const std::bad_weak_ptr&) {
        }
        return;
    }
    if (!value.isValid() || value.isNull()) {
        write_current_target(CurrentTarget());
        return;
    }
    write_current_target(CurrentTarget::of_dict(variant_to_json(value)));
}

QString Bot::total_target_view() const {
    return _provider ? QString::number(_provider->max_look_back_page_count) : QStringLiteral("None");
}

void Bot::set_total_target_view(const QString&) {
    changed();
}

QString Bot::message() const {
    std::shared_lock<std::shared_mutex> g(m_mx);
    return _message;
}

void Bot::set_message(const QString& message) {
    {
        std::unique_lock<std::shared_mutex> g(m_mx);
        if (_message == message)
            return;
        _message = message;
    }
    changed();
}

QVariantList Bot::queue_message_view() const {
    return view_of(queue_message_arr());
}
QVariantList Bot::sent_message_view() const {
    return view_of(sent_message_arr());
}
QVariantList Bot::error_message_view() const {
    return view_of(error_message_arr());
}
void Bot::set_queue_message_view(const QVariantList& list) {
    write_queue_message_arr(records_of(list));
}
void Bot::set_sent_message_view(const QVariantList& list) {
    write_sent_message_arr(records_of(list));
}
void Bot::set_error_message_view(const QVariantList& list) {
    write_error_message_arr(records_of(list));
}

void Bot::set_current_screenshot(const QString&) {
    changed();
}

namespace {

QImage picture_of(const QVariant& a) {
    if (a.canConvert<QImage>() && a.userType() == QMetaType::QImage)
        return a.value<QImage>();
    if (a.userType() == QMetaType::QPixmap)
        return a.value<QPixmap>().toImage();
    if (a.userType() == QMetaType::QByteArray)
        return QImage::fromData(a.toByteArray());
    if (a.userType() == QMetaType::QString)
        return QImage(a.toString());
    return QImage();
}

} // namespace

void Bot::screenshot_callback(const QVariantList& args) {
    const QImage picture = args.isEmpty() ? QImage() : picture_of(args.front());
    if (picture.isNull()) {
        LOG_WARNING(*_logger, QStringLiteral("A browser picture that cannot be read was passed over"));
        return;
    }
    _browser_screenshot->set_image(picture);
    set_current_screenshot(QStringLiteral("233"));
}

void Bot::set_browser_screenshot(const QVariant& picture) {
    const QImage image = picture_of(picture);
    if (!image.isNull())
        _browser_screenshot->set_image(image);
}

std::optional<QDateTime> Bot::search_began(int page) const {
    std::shared_lock<std::shared_mutex> g(m_mx);
    auto it = m_searchBegan.find(page);
    if (it == m_searchBegan.end())
        return std::nullopt;
    return it->second;
}

} // namespace morvane
