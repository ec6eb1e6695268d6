/*
 * Runs price searches against the bot engine and keeps its health and bot states current. A
 * single-shot timer starts a pass: start_pass() gathers the running searches, the PassWorker
 * thread makes the requests, and apply() takes the result on the back end's side and arms the
 * timer again. One-off requests run on threads of their own. Both kinds of thread reach the back
 * end through the shared Link, which is closed when Morvane ends. The searches live in m_searches
 * by view, each with a number that tells a late result from the current search.
 */
#include "gui/backend/Morvane.h"

#include "gui/backend/Backend.h"
#include "gui/backend/DBObjectManager.h"
#include "gui/backend/PriceRows.h"
#include "gui/backend/TransManager.h"
#include "gui/backend/TransView.h"
#include "lib/http/HttpClient.h"
#include "lib/text/JsonVariant.h"
#include "lib/text/PyText.h"
#include "logger/Logger.h"
#include "object/models/InventoryItem.h"
#include "object/models/UserConfig.h"
#include "object/view/av_item/AVItemView.h"
#include "object/view/av_trans/AVTransView.h"
#include "object/view/model_list/ModelList.h"
#include "utils/HttpRequest.h"
#include "utils/OwnedThreads.h"
#include "utils/Worker.h"

#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace gui::backend {

namespace {

vx::log::Logger& lg() {
    return vx::log::get_logger(QStringLiteral("morvane"));
}

// The pause between the end of one pass and the start of the next, not a fixed period: with passes
// of 4 s, one starts about every 5 s.
constexpr int PASS_DELAY_MS = 1000;

// Either way a client object comes back, so m_api can be used without a null check.
std::shared_ptr<plugin::MorvaneAPI> settings_client() {
    try {
        return std::make_shared<plugin::MorvaneAPI>();
    } catch (const std::exception& e) {
        // No engine address in the settings: every request fails and the engine reads as down.
        LOG_ERROR(lg(),
                  QStringLiteral("No bot engine address in the settings: ") + QString::fromUtf8(e.what()));
        return std::make_shared<plugin::MorvaneAPI>(QString(), 30, QString());
    }
}

Json pn_json(const QStringList& pns) {
    Json out = Json::array();
    for (const QString& pn : pns)
        out.push_back(pn.toStdString());
    return out;
}

QVariantList rows_value(const Json& rows) {
    return vx::text::json_records_to_variant(rows);
}

// Stores the offers of an ended search (placeholders skipped) and drops their part numbers'
// cached look-ups. Pass thread.
void store_offers(Backend& backend, const Json& offers) {
    // Each offer is handled on its own: one that fails to store is logged and the loop goes on
    // with the next.
    for (auto& item : object::InventoryItem::convert_json_arr_to_obj_arr(offers)) {
        if (item->value(QStringLiteral("_location")).toString() == QLatin1String(PLACEHOLDER_LOCATION))
            continue;
        // Read before the store, as the log lines and the cache drop below both need it.
        const QString pn = item->value(QStringLiteral("_pn")).toString();
        try {
            item->set_value(QStringLiteral("_remarks"), QStringLiteral("Inserted with Vandrelix Engine"));
            object::InventoryItem::update_or_create(*item);
        } catch (...) {
            LOG_EXCEPTION(lg(), QStringLiteral("Storing an offer failed"));
            LOG_ERROR(lg(), QStringLiteral("Couldnt insert item"));
            LOG_INFO(lg(), pn);
            LOG_INFO(lg(), item->value(QStringLiteral("_supplier")).toString());
            LOG_INFO(lg(), item->value(QStringLiteral("_qty")).toString());
        }
        // Done even when the store failed, and in its own try so that a failing drop does not keep
        // the remaining offers from being stored.
        try {
            backend.db_object_manager().remove_cached_pn_info(pn);
        } catch (...) {
            LOG_EXCEPTION(lg(), QStringLiteral("Dropping the cached look-up failed"));
        }
    }
}

// One health check of its own: true when the engine answers "ok". A failure has been logged by
// the client.
bool engine_says_ok(plugin::MorvaneAPI& api) {
    try {
        // A reply without "status" yields a null value here, which compares unequal to "ok" and so
        // counts as down.
        const Json h = api.health_check();
        return h.is_object() && h.value("status", Json()) == "ok";
    } catch (...) {
        return false;
    }
}

// A port left out counts as the scheme's default, so an https address without a port matches the
// same host with port 443. An invalid address or an empty host matches nothing, which keeps the
// token back when no engine address is set.
bool same_origin(const QUrl& a, const QUrl& b) {
    const auto port = [](const QUrl& u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); };
    return a.isValid() && b.isValid() && !a.host().isEmpty() &&
           a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

} // namespace

// Words an engine failure for the user. The 404 case comes first, then transport failures get the
// advice about address and start; any other exception is shown with its own text.
QString engine_error_text(const std::exception& e, const QString& base_url) {
    // The engine answers the append route with 404 when it runs no bot.
    if (const auto* status = dynamic_cast<const plugin::HttpStatusError*>(&e);
        status && status->status() == 404)
        return QString::fromUtf8(kNoBotsMessage);
    const auto* failed = dynamic_cast<const vx::http::Error*>(&e);
    if (!failed)
        return QString::fromUtf8(e.what());
    const QString engine = base_url.isEmpty()
                               ? QStringLiteral("The bot engine (no address set)")
                               : QStringLiteral("The bot engine at %1").arg(utils::mask_url(base_url));
    const QString what = failed->curlCode() == CURLE_OPERATION_TIMEDOUT
                             ? QStringLiteral("did not answer in time")
                             : QStringLiteral("cannot be reached");
    // The three values go in with one arg() call, so a "%1" or "%2" inside the address or the
    // error text is not taken for a place marker.
    return QStringLiteral("%1 %2 (%3). Check that it runs (start it with: main bot) and that "
                          "\"Bot engine address\" in Settings, Advanced is its address.")
        .arg(engine, what, QString::fromUtf8(e.what()));
}

// Looks at the path alone, so a query does not matter: "/v1/pn_list/append?x=1" is a price route,
// "/pn_list/status" is not.
bool is_price_route(const QString& url) {
    const QString path = QUrl(url).path();
    return path.endsWith(QLatin1String("/pn_price")) || path.endsWith(QLatin1String("/pn_list")) ||
           path.endsWith(QLatin1String("/pn_list/append"));
}

// The one thread that runs the passes, one after the other, for as long as the back end lives.
// At the back end's end it is told to stop and waited for a bounded time: a pass in a request
// (each bounded by the client's whole-call limit) may outlast the wait, and then finishes on the
// thread the process owns; what it finds then is dropped.
class Morvane::PassWorker {
public:
    // The thread holds its own share of the state, not a pointer to the worker, because it may
    // outlive the worker when the wait at the end runs out.
    explicit PassWorker(int quit_wait_ms) : m_state(std::make_shared<State>()), m_quitWaitMs(quit_wait_ms) {
        m_thread =
            utils::start_owned_thread([state = m_state] { run(*state); }, QStringLiteral("morvane-pass"));
    }
    ~PassWorker() {
        {
            // Stop is set under the lock the thread waits with, so the wake-up cannot fall between
            // its check and its sleep. Jobs not yet begun are dropped; one in progress is not
            // interrupted.
            std::lock_guard<std::mutex> g(m_state->mx);
            m_state->stop = true;
            m_state->jobs.clear();
        }
        m_state->cv.notify_all();
        if (!m_thread->wait_for(m_quitWaitMs))
            LOG_WARNING(lg(), QStringLiteral("A bot-engine pass was still running after %1 ms; it ends "
                                             "without its result")
                                  .arg(m_quitWaitMs));
    }
    PassWorker(const PassWorker&) = delete;
    PassWorker& operator=(const PassWorker&) = delete;

    // May be called from any thread. A job posted after the stop stays in the queue and is not
    // run.
    void post(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> g(m_state->mx);
            m_state->jobs.push_back(std::move(job));
        }
        m_state->cv.notify_one();
    }

private:
    // Everything but the condition variable is read and written under mx.
    struct State {
        std::mutex mx;
        std::condition_variable cv;
        std::deque<std::function<void()>> jobs;
        bool stop = false;
    };
    // The thread's body: jobs run in the order they were posted, and a stop wins over jobs still
    // queued.
    static void run(State& s) {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> l(s.mx);
                s.cv.wait(l, [&] { return s.stop || !s.jobs.empty(); });
                if (s.stop)
                    return;
                // Moved out and run after the lock is released, so that post() does not block for
                // the length of a request. The job object also ends on this thread, at the end of
                // each round.
                job = std::move(s.jobs.front());
                s.jobs.pop_front();
            }
            job();
        }
    }
    std::shared_ptr<State> m_state;
    int m_quitWaitMs;
    std::shared_ptr<utils::OwnedThread> m_thread;
};

// What a pass may still reach of the back end: once the back end ends (closed set under the
// lock), a pass neither stores through it nor hands it results.
struct Morvane::Link {
    std::mutex mx;
    bool closed = false;

    // Runs fn, a background job's hand-over to the back end, unless Morvane (and with it the back
    // end) has gone; Morvane's end waits for a hand-over in progress.
    template <class F> void reach(F&& fn) {
        std::lock_guard<std::mutex> g(mx);
        if (!closed)
            fn();
    }
};

// What one pass brings back. It is filled on the pass thread and read in apply() after the
// hand-over, so it needs no lock.
struct Morvane::PassResult {
    bool healthOnly = false;
    bool health = false;
    // Empty when the engine is down or does not report success; apply() then keeps the bot states
    // it has.
    std::optional<Json> botStates;
    struct SearchOut {
        // Serves as the key into m_searches and is not dereferenced from here: the view may be
        // gone by the time the result arrives.
        TransView* key = nullptr;
        // The search's number when the pass began. If the user starts a new search for the same
        // view, say 5 after 4, the result carrying 4 is dropped.
        int number = 0;
        QVariantList rows; // made on the pass thread
        // No part number is pending any more: the offers are stored and the view stops loading.
        bool ended = false;
        // The engine could not be reached, so the rows are offline rows and the list has to be
        // appended again later.
        bool offline = false;
        bool reappended = false;
    };
    std::vector<SearchOut> searches;
};

// A null `api` means the client is made from the settings.
Morvane::Morvane(Backend& backend, std::shared_ptr<plugin::MorvaneAPI> api, int quit_wait_ms)
    : m_backend(backend), m_api(api ? std::move(api) : settings_client()), m_link(std::make_shared<Link>()),
      m_worker(std::make_unique<PassWorker>(quit_wait_ms)) {
    // Single shot, so the timer does not fire again by itself while a pass runs; apply() and the
    // idle branch of tick() arm it anew.
    m_timer.setSingleShot(true);
    m_timer.setInterval(PASS_DELAY_MS);
    QObject::connect(&m_timer, &QTimer::timeout, &backend, [this] { tick(); });
}

Morvane::~Morvane() {
    m_timer.stop();
    // Waits for a store or a hand-over in progress; the pass thread is waited for (a bounded time)
    // as m_worker goes.
    std::lock_guard<std::mutex> g(m_link->mx);
    // The lock is released at the end of this body, before the members go. A pass waiting for it
    // can then see `closed` and return while the PassWorker's destructor waits for the thread.
    m_link->closed = true;
}

void Morvane::set_health(bool value) {
    m_health = value;
    emit m_backend.morvaneStatusSignal();
}

void Morvane::set_checking(bool value) {
    m_checking = value;
    emit m_backend.morvaneStatusSignal();
}

QVariant Morvane::bot_states() const {
    return vx::text::json_to_variant(m_api->bot_state);
}

void Morvane::set_bot_states(const QVariant& value) {
    m_api->bot_state = vx::text::variant_to_json(value);
}

// Accepts an editor's view or the document itself; anything else, null included, throws
// std::invalid_argument. Lines that are not AVItemView are passed over, while blank part numbers
// are kept, so callers have to check for them.
QStringList Morvane::part_numbers(QObject* trans_or_view) {
    QObject* trans = trans_or_view;
    if (auto* view = qobject_cast<TransView*>(trans_or_view))
        trans = view->trans();
    auto* doc = qobject_cast<object::AVTransView*>(trans);
    if (!doc)
        throw std::invalid_argument("not a document");
    QStringList pns;
    for (const object::RecordRef& line : *doc->items())
        if (auto* l = dynamic_cast<object::AVItemView*>(line.get()))
            pns << l->pn();
    return pns;
}

// A document in the table adds the part numbers of all its lines, any other record its one "pn"
// property. Duplicates are kept.
QStringList Morvane::get_pn_list(const QString& trans_type, const QVariantList& filter_list) const {
    QStringList pns;
    for (QObject* record : m_backend.db_object_manager().get_items_from_table(trans_type, filter_list)) {
        if (qobject_cast<object::AVTransView*>(record))
            pns << part_numbers(record);
        else
            pns << record->property("pn").toString();
    }
    return pns;
}

// Runs `work` at once when the engine is known to be up and shows the offline message when a check
// has already found it down. With no check made yet it asks the engine on a thread of its own and
// decides from the answer.
void Morvane::when_online(std::function<void()> work) {
    if (m_health) {
        work();
        return;
    }
    if (m_healthChecked) {
        m_backend.show_error(QStringLiteral("Morvane is offline"));
        return;
    }
    std::shared_ptr<plugin::MorvaneAPI> api = m_api;
    Backend* backend = &m_backend;
    utils::fire_and_forget([this, api, backend, link = m_link, work = std::move(work)] {
        const bool ok = engine_says_ok(*api);
        // Posted under the link's lock, so the back end still exists when the call is queued.
        link->reach([&] {
            utils::post_to(backend, [this, ok, work] {
                // A pass may have set the health while this check ran. A failed check does not
                // overwrite that result, a successful one does.
                if (!m_healthChecked || ok)
                    set_health(ok);
                m_healthChecked = true;
                // Decided by m_health and not by `ok`: if a pass found the engine up in the
                // meantime, the work still runs.
                if (m_health)
                    work();
                else
                    m_backend.show_error(QStringLiteral("Morvane is offline"));
            });
        });
    })()
        .start();
}

// The checks run from cheap to costly: the setting, the part number, then the engine's health.
void Morvane::add_task(const QString& pn, bool skip_freshness) {
    if (refuse_when_search_off())
        return;
    if (pn.trimmed().isEmpty()) {
        m_backend.show_error(QString::fromUtf8(kNoPartNumberMessage));
        return;
    }
    if (!m_health) {
        // Calls itself again once the engine answers. That does not loop, because when_online()
        // runs the work with m_health true.
        when_online([this, pn, skip_freshness] { add_task(pn, skip_freshness); });
        return;
    }
    std::shared_ptr<plugin::MorvaneAPI> api = m_api;
    Backend* backend = &m_backend;
    utils::fire_and_forget([api, backend, link = m_link, pn, skip_freshness] {
        try {
            const Json reply = api->add_pn_to_all_bots(pn.toStdString(), skip_freshness);
            link->reach([&] { backend->show_success(vx::text::py_repr(reply)); });
        } catch (const std::exception& e) {
            // Failures are worded for the user with the address of the client that made the
            // request, which this thread shares.
            link->reach([&] { backend->show_error(engine_error_text(e, api->base_url())); });
        }
    })()
        .start();
}

// Starts a search for all lines of a document: appends them to the engine, shows the first rows at
// once and leaves the view loading. The passes then poll it until nothing is pending.
void Morvane::add_trans_as_task(QObject* view_object, bool skip_freshness) {
    // A QPointer, because the editor may close during the health check or the request; it then
    // reads as null. An object that is no TransView gives null as well.
    QPointer<TransView> view = qobject_cast<TransView*>(view_object);
    // With searching off no pass would ever follow the search: nothing is queued or started.
    if (refuse_when_search_off())
        return;
    // A document without part numbers is said before the engine is asked anything.
    if (view) {
        const QStringList lines = part_numbers(view);
        // True for an empty list too, so a document without lines is refused in the same way as
        // one with blank part numbers.
        if (std::all_of(lines.begin(), lines.end(),
                        [](const QString& pn) { return pn.trimmed().isEmpty(); })) {
            m_backend.show_error(QString::fromUtf8(kNoPartNumbersMessage));
            return;
        }
    }
    if (!m_health) {
        when_online([this, view, skip_freshness] { add_trans_as_task(view.data(), skip_freshness); });
        return;
    }
    // Reached with null when the object was no view, or when its editor closed while the health
    // check ran.
    if (!view) {
        m_backend.show_error(QStringLiteral("No document to search"));
        return;
    }
    const QStringList pns = part_numbers(view);
    std::shared_ptr<plugin::MorvaneAPI> api = m_api;
    Backend* backend = &m_backend;
    utils::fire_and_forget([this, api, backend, link = m_link, view, pns, skip_freshness] {
        try {
            const Json reply = api->add_pn_list_to_all_bots(pn_json(pns), skip_freshness);
            // Polled straight after the append so that the view has rows to show before the next
            // pass.
            PnListStatus first = check_pn_list_status(*api, pns);
            QString message = reply.is_object() && reply.contains("message")
                                  ? vx::text::py_str(reply["message"])
                                  : QString();
            // The rows and the message go over whole: this worker keeps no share of them.
            link->reach([&] {
                utils::post_to(backend, [this, backend, view, pns, skip_freshness,
                                         rows = std::move(first.rows), message = std::move(message)] {
                    // Checked again here, as the editor may have closed during the request; the
                    // message is shown all the same.
                    if (view) {
                        // Replaces an earlier search of this view. The new number makes apply()
                        // drop what a pass still brings for the old one.
                        m_searches[view.data()] = Search{view, pns, skip_freshness, false, m_nextSearch++};
                        view->setMorvaneResults(rows);
                        view->setLoadingMorvane(true);
                    }
                    backend->show_success(message);
                });
            });
        } catch (const std::exception& e) {
            link->reach([&] { backend->show_error(engine_error_text(e, api->base_url())); });
        }
    })()
        .start();
}

// Answers through finish_progress() with three values: the rows, whether something is still
// pending, and the offers. It is a single look at the engine's state; nothing is appended and no
// search is registered.
void Morvane::search_pn_prices(QObject* trans) {
    const QStringList pns = part_numbers(trans);
    if (!search_enabled()) {
        // Nothing is asked: every part number's row says why.
        m_backend.finish_progress(
            QStringLiteral("morvaneSearchPnPrices"),
            QVariantList{create_error_results_for_list(pns, QString::fromUtf8(kSearchOffMessage)), false,
                         QVariantList()});
        return;
    }
    // Copied before the thread starts, since these members change on the back end's side.
    const bool health = m_health;
    const bool checked = m_healthChecked;
    std::shared_ptr<plugin::MorvaneAPI> api = m_api;
    Backend* backend = &m_backend;
    utils::fire_and_forget([api, backend, link = m_link, pns, health, checked] {
        QVariantList out;
        // A known good state skips the extra health check, a known bad one goes straight to the
        // offline rows, and an unchecked engine is asked first.
        if (!health && (checked || !engine_says_ok(*api))) {
            out = {create_offline_results_for_list(pns), false, QVariantList()};
        } else {
            PnListStatus s = check_pn_list_status(*api, pns);
            out = {std::move(s.rows), s.pending, rows_value(s.offers)};
        }
        link->reach([&] { backend->finish_progress(QStringLiteral("morvaneSearchPnPrices"), out); });
    })()
        .start();
}

// Each path ends in finish_progress() with the request's id, so the caller can match the answer;
// after a failure the reply is empty. `feedback` adds a message for the user.
void Morvane::make_http_request(const QString& request_id, const QString& method, const QString& url,
                                const QString& data, bool feedback) {
    const QString token = m_api->token();
    const QString base = m_api->base_url();
    Backend* backend = &m_backend;
    // Other routes are let through while searching is off, as they start no price search.
    if (is_price_route(url) && !search_enabled()) {
        // Answered here as the engine answers a refusal; nothing is sent.
        if (feedback)
            m_backend.show_error(QString::fromUtf8(kSearchOffMessage));
        const Json refusal{{"status", "error"}, {"message", kSearchOffMessage}};
        m_backend.finish_progress(QStringLiteral("makeHttpRequest"),
                                  QVariantList{request_id, QString::fromStdString(refusal.dump())});
        return;
    }
    utils::fire_and_forget([backend, link = m_link, request_id, method, url, data, feedback, token, base] {
        QString reply;
        try {
            QVariantMap headers;
            // The engine's token goes to the engine only: same scheme, host and port.
            if (!token.isEmpty() && same_origin(QUrl(url), QUrl(base)))
                headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
            // 30 s for the whole request: an engine that trickles its reply cannot hold the worker.
            reply = utils::make_http_request(
                method, url, data.isEmpty() ? std::nullopt : std::optional<QString>(data), headers, 30, 30);
            if (feedback)
                link->reach([&] {
                    // An empty reply without an exception is reported as a failed connection.
                    if (reply.isEmpty())
                        backend->show_error(QStringLiteral("Connection failed - API server not running"));
                    else
                        backend->show_success(reply);
                });
        } catch (const std::exception& e) {
            LOG_EXCEPTION(lg(), QString::fromUtf8(e.what()));
            if (feedback)
                link->reach([&] { backend->show_error(QString::fromUtf8(e.what())); });
            reply.clear();
        }
        link->reach([&] {
            backend->finish_progress(QStringLiteral("makeHttpRequest"), QVariantList{request_id, reply});
        });
    })()
        .start();
}

// Further calls do nothing. The flag also tells apply() to arm the timer, so a pass asked for
// before the loop starts does not set it going.
void Morvane::start_loop() {
    if (m_loopStarted)
        return;
    m_loopStarted = true;
    LOG_INFO(lg(), QStringLiteral("Starting morvane api health loop"));
    LOG_INFO(lg(), QStringLiteral("Morvane Running"));
    m_timer.start();
}

// During a pass the request is remembered, and apply() starts the check when that pass is done.
// Several requests in that time become one.
void Morvane::health_now() {
    if (m_passRunning) {
        m_refreshPending = true;
        return;
    }
    // Stopped so that a tick does not start a second pass beside this one; apply() arms it again
    // if the loop was started.
    m_timer.stop();
    start_pass(true);
}

// Unlike health_now(), a call during a pass is dropped: that pass polls the searches already.
void Morvane::pass_now() {
    if (m_passRunning)
        return;
    m_timer.stop();
    start_pass(false);
}

bool Morvane::refuse_when_search_off() {
    if (search_enabled())
        return false;
    m_backend.show_error(QString::fromUtf8(kSearchOffMessage));
    return true;
}

// A missing setting, or no settings at all, means off. Of the values present, a boolean false
// alone switches searching off; a number 0 or the text "false" counts as on.
bool Morvane::search_enabled() {
    const object::SettingsDocument cfg = object::get_cfg();
    const QVariantMap adv = cfg ? cfg->value(QStringLiteral("advanced_settings")).toMap() : QVariantMap();
    const QVariant enabled = adv.value(QStringLiteral("enable_search"));
    if (!enabled.isValid()) {
        // Logged once, because tick() asks this on each turn, about every second while searching
        // is off.
        if (!m_loggedNoSetting)
            LOG_WARNING(lg(), QStringLiteral("The setting advanced_settings.enable_search is missing: "
                                             "price search through the bot engine is off"));
        m_loggedNoSetting = true;
        return false;
    }
    return !(enabled.userType() == QMetaType::Bool && !enabled.toBool());
}

void Morvane::tick() {
    try {
        if (!search_enabled()) {
            // Nobody watches the engine now: the panel must not go on saying it answers.
            if (m_health)
                set_health(false);
            // Forgetting the check lets when_online() ask the engine afresh once searching is on
            // again, instead of reporting it offline from old knowledge.
            m_healthChecked = false;
            // The timer keeps running while searching is off, so turning the setting on takes
            // effect within about a second.
            m_timer.start();
            return;
        }
        start_pass(false);
    } catch (...) {
        LOG_EXCEPTION(lg(), QStringLiteral("A bot-engine pass could not start"));
        // Without this reset and the new timer start, one failure here would end the loop: later
        // requests would wait for a pass that does not exist.
        m_passRunning = false;
        m_timer.start();
    }
}

// Copies what the pass needs on the back end's side, then posts the requests to the pass thread,
// which does not touch the views. With `health_only` no search is gathered. Callers make sure that
// no pass is running.
void Morvane::start_pass(bool health_only) {
    struct SearchIn {
        TransView* key;
        int number;
        QStringList pns;
        bool skip;
        bool reappend;
    };
    std::vector<SearchIn> searches;
    if (!health_only) {
        // The views whose search runs, as the editor list holds them now.
        for (const std::shared_ptr<TransView>& v : m_backend.trans_manager().trans_arr()) {
            if (!v || !v->loading())
                continue;
            auto it = m_searches.find(v.get());
            // The lines as they are now: a line added or changed while the search runs is
            // polled from this pass on.
            QStringList pns;
            try {
                pns = part_numbers(v.get());
            } catch (...) {
                LOG_EXCEPTION(lg(), QStringLiteral("Reading a document's part numbers failed"));
                // This view is left out of the pass but keeps loading, so the next pass tries it
                // again.
                continue;
            }
            // A new view can be allocated at the address of a closed one. The old entry's QPointer
            // is then null and differs from it, so a fresh search with a new number is made. A
            // view that loads without an entry gets one here too.
            if (it == m_searches.end() || it->second.view != v.get())
                it = m_searches.insert_or_assign(v.get(), Search{v.get(), pns, false, false, m_nextSearch++})
                         .first;
            Search& s = it->second;
            s.pns = pns;
            searches.push_back({v.get(), s.number, s.pns, s.skip, s.reappend});
        }
    }
    m_passRunning = true;
    set_checking(true);
    std::shared_ptr<plugin::MorvaneAPI> api = m_api;
    std::shared_ptr<Link> link = m_link;
    Backend* backend = &m_backend;
    m_worker->post([this, api, link, backend, health_only, searches = std::move(searches)] {
        // Shared, so that copying the posted closures copies a pointer and not the rows.
        auto result = std::make_shared<PassResult>();
        result->healthOnly = health_only;
        try {
            const Json h = api->health_check();
            result->health = h.is_object() && h.value("status", Json()) == "ok";
            if (result->health) {
                // A failure here also marks the engine as down, since it lands in the same catch
                // as the health check.
                const Json all = api->get_all_bots_with_status();
                if (all.value("success", false))
                    result->botStates = all["data"];
            }
        } catch (...) {
            result->health = false; // the client has logged the failure
        }
        if (!health_only)
            LOG_DEBUG(lg(), QStringLiteral("Iteration morvane pull"));
        // The searches are polled even after a failed health check; each finds out for itself
        // whether the engine can be reached.
        for (const SearchIn& s : searches) {
            PassResult::SearchOut out;
            out.key = s.key;
            out.number = s.number;
            try {
                bool reachable = true;
                // Set after a pass that found the engine unreachable: the list is given to it
                // again before the poll.
                if (s.reappend) {
                    try {
                        api->add_pn_list_to_all_bots(pn_json(s.pns), s.skip);
                        out.reappended = true;
                    } catch (const vx::http::Error&) {
                        reachable = false;
                    }
                }
                PnListStatus st = reachable ? check_pn_list_status(*api, s.pns) : PnListStatus{};
                if (!reachable || st.unreachable) {
                    out.rows = create_offline_results_for_list(s.pns);
                    out.offline = true;
                } else {
                    out.rows = std::move(st.rows);
                    if (!st.pending) {
                        out.ended = true;
                        // Held for the whole store, so the back end cannot end halfway through it.
                        // Once it is closed the rest of the pass is dropped.
                        std::lock_guard<std::mutex> g(link->mx);
                        if (link->closed)
                            return;
                        try {
                            store_offers(*backend, st.offers);
                        } catch (...) {
                            LOG_EXCEPTION(lg(), QStringLiteral("Storing a search's offers failed"));
                        }
                    }
                }
            } catch (...) {
                LOG_EXCEPTION(lg(), QStringLiteral("Polling a price search failed"));
                continue;
            }
            result->searches.push_back(std::move(out));
        }
        std::lock_guard<std::mutex> g(link->mx);
        if (link->closed)
            return;
        // The result goes over whole; once applied it holds what the pass replaced, which the
        // pass thread lets go of (a search's rows and the bot states are thousands of values).
        utils::post_to(backend, [this, link, result = std::move(result)]() mutable {
            if (link->closed)
                return;
            apply(*result);
            m_worker->post([spent = std::move(result)]() mutable { spent.reset(); });
        });
    });
}

// Takes over a pass's result and closes the cycle that start_pass() opened.
void Morvane::apply(PassResult& r) {
    try {
        set_health(r.health);
        m_healthChecked = true;
        if (r.botStates)
            std::swap(m_api->bot_state, *r.botStates);
        set_checking(false);
        for (PassResult::SearchOut& s : r.searches) {
            const auto it = m_searches.find(s.key);
            // All four conditions must hold: the entry exists, it is the same search, its view is
            // alive, and the view is still loading.
            if (it == m_searches.end() || it->second.number != s.number || !it->second.view ||
                !it->second.view->loading())
                continue; // the editor closed or another search took over
            TransView* view = it->second.view.data();
            // The view hands back its former rows, which travel with the result to the pass
            // thread.
            s.rows = view->exchange_results(std::move(s.rows));
            // For example, pass 1 finds the engine unreachable and sets the flag, pass 2 appends
            // the list again and clears it. A pass that fails again keeps it set.
            if (s.offline) {
                it->second.reappend = true;
            } else if (s.reappended) {
                it->second.reappend = false;
            }
            if (s.ended) {
                // Nothing may use `it` after this, which is why the view's pointer was taken and
                // the flag updated before.
                m_searches.erase(it);
                view->setLoadingMorvane(false);
            }
        }
    } catch (...) {
        LOG_EXCEPTION(lg(), QStringLiteral("Applying a bot-engine pass failed"));
    }
    // Outside the try, so that the loop goes on even when applying failed.
    m_passRunning = false;
    if (m_refreshPending) {
        m_refreshPending = false;
        // Starts at once without arming the timer; the apply() of that check does it.
        start_pass(true);
        return;
    }
    if (m_loopStarted)
        m_timer.start();
}

} // namespace gui::backend
