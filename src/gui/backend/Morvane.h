#pragma once
// The bot-engine part of the back end: the engine's client, its health and the bots' states for
// the bot panel, the queueing slots and the search loop that follows every document whose price
// search runs in the engine and stores the offers found.
//
// Threads: everything here belongs to the GUI thread except the pass. A single-shot 1 s timer
// starts a pass; at its start the GUI thread takes the running searches (view, the part numbers of
// its lines as they are then, skip flag, search number); the pass runs on the one long-lived pass
// thread (health, bot states, polls, storing, cache removals, the rows as Qt values) and hands its
// results back in one queued call, applied only to the views that still run that search; then the
// timer starts again. The back end's end waits for a store in progress, then for the pass thread
// at most kQuitWaitMs (a pass in the middle of a request to a slow engine); a pass still running
// then finishes on its own thread, which the process owns (utils/OwnedThreads.h), and whatever it
// finds is dropped. A Refresh runs a health-only pass through the same road, after the running
// one: checks never overlap and apply in the order they ran.
// Slot work runs on the worker pool with the part numbers read at slot entry; no worker touches a
// view or a property of the back end.
//
// With advanced_settings.enable_search off no pass runs, the engine reads as offline until a
// Refresh asks it, and nothing asks the engine for prices: Search in an editor, an item's search,
// the price rows, a script request to a price or part-number-list route and the browser
// extension's price import each refuse with kSearchOffMessage before any request.
//
// A request that fails to reach the engine is said with engine_error_text: which engine, and
// what to check (that it runs, its address setting).
//
// Outages: while a pass cannot reach the engine (no connection, time-out) the running searches
// show offline rows and stay running, nothing stored; once it answers again each search's part
// numbers are appended again with its skip flag, then polled.
#include "plugin/MorvaneAPI.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>

namespace gui::backend {

class Backend;
class TransView;

// Search in an editor while advanced_settings.enable_search is off.
inline constexpr const char* kSearchOffMessage =
    "Price search is off: switch on \"Price search through the bot engine\" in Settings, Advanced";
// A part number handed to an engine that runs no bot.
inline constexpr const char* kNoBotsMessage =
    "The bot engine has no bots running: start a bot in the engine, then search again";
// Search on a document none of whose lines has a part number; the engine is not asked.
inline constexpr const char* kNoPartNumbersMessage =
    "This document has no part numbers to search: add lines with part numbers, then search again";
// An item's search without a part number.
inline constexpr const char* kNoPartNumberMessage = "This item has no part number to search";

// The text of a failed request to the engine at `base_url` as the user reads it: no connection
// or a time-out names the engine and what to check; the append route's 404 says no bot runs;
// anything else is the error's own text.
QString engine_error_text(const std::exception& e, const QString& base_url);
// A script request's route that asks for prices or hands part numbers to the bots.
bool is_price_route(const QString& url);

class Morvane {
public:
    // How long the end waits for a pass that is still running.
    static constexpr int kQuitWaitMs = 5000;

    // `api` null: a client of the settings (con_search_uri, con_search_token). quit_wait_ms:
    // the end's wait for a running pass (tests shorten it).
    explicit Morvane(Backend& backend, std::shared_ptr<plugin::MorvaneAPI> api = {},
                     int quit_wait_ms = kQuitWaitMs);
    ~Morvane();

    bool health() const { return m_health; }
    bool checking() const { return m_checking; }
    void set_health(bool value);
    void set_checking(bool value);
    QVariant bot_states() const;
    void set_bot_states(const QVariant& value);

    void add_task(const QString& pn, bool skip_freshness);
    void add_trans_as_task(QObject* view, bool skip_freshness);
    void search_pn_prices(QObject* trans);
    void make_http_request(const QString& request_id, const QString& method, const QString& url,
                           const QString& data, bool feedback);
    // Starts the loop (once; later calls do nothing).
    void start_loop();
    // Refresh: one health check, after the pass that runs now (if any).
    void health_now();
    // advanced_settings.enable_search is on (a missing setting counts as off).
    bool search_enabled();
    // With price search off: kSearchOffMessage in the error box, and true.
    bool refuse_when_search_off();
    // One whole pass now, whatever enable_search says (tests); nothing when one runs.
    void pass_now();

    const std::shared_ptr<plugin::MorvaneAPI>& api() const { return m_api; }
    // The part numbers of a document's lines, in line order (duplicates and empty ones kept).
    static QStringList part_numbers(QObject* trans_or_view);
    // The part numbers of the rows of a kind's export table (those rows only, all when empty): a
    // document gives its lines' part numbers, any other record its own; duplicates kept.
    QStringList get_pn_list(const QString& trans_type, const QVariantList& filter_list) const;

private:
    struct Search {
        QPointer<TransView> view;
        QStringList pns;
        bool skip = false;
        bool reappend = false;
        int number = 0;
    };
    struct PassResult;
    void tick();
    void start_pass(bool health_only);
    // GUI thread: the pass's findings take their places; what they replace (the bot states and
    // each view's rows before) goes into result, to be let go of on the pass thread.
    void apply(PassResult& result);
    // Runs `work` (GUI thread) when the engine is up. Before any health check has ended the
    // engine's state is not known: it is asked once here instead of refusing with "offline".
    void when_online(std::function<void()> work);

    Backend& m_backend;
    std::shared_ptr<plugin::MorvaneAPI> m_api;
    bool m_health = false;
    bool m_checking = false;
    bool m_healthChecked = false; // a health check has ended (GUI thread)
    QTimer m_timer;
    bool m_loopStarted = false;
    bool m_passRunning = false;
    bool m_refreshPending = false;
    bool m_loggedNoSetting = false;
    int m_nextSearch = 1;
    std::map<TransView*, Search> m_searches;
    class PassWorker;
    struct Link;
    std::shared_ptr<Link> m_link;
    std::unique_ptr<PassWorker> m_worker;
};

} // namespace gui::backend
