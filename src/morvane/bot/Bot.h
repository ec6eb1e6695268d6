#pragma once
// A bot: one provider (a site adapter), one scraper with its browser, and a thread of its own
// that runs the endless task loop. While the state is RUN the loop runs one pass after the other:
// log in when the site needs it, wait out a captcha, pull one search page, hand the records to
// the receivers, back off when nothing waits to be visited, push (visit) the waiting records,
// and stand FINISHED when the search is exhausted.
//
// The bot is also its own Qt face (the monitor's QML and the control API read its properties and
// call its slots). Slots catch and log; the C++ operations behind them (start_bot(), ...) throw.
//
// Threads: the loop runs on the bot's thread; the API's request threads and the GUI thread read
// properties and call slots meanwhile. One shared mutex per bot (guard()) guards the reading
// view, the target, the job lists and the Puller's counters; it is held for copies and single
// writes only, so property reads never wait for a pass. stateChanged is emitted after unlocking:
// at once on the object's own thread, and from any other thread (the loop, a request) posted to
// the object's thread (utils::post_to), so that its receivers (the monitor's QML) get it there.
// Lock order: bot, then provider (which guards its part-number list itself), then store.
//
// Waits of the bot's own (1 s between cycles and after a pull, 5 s after a driver restart, the
// back-off, the 1 s steps of the person waits) go through the sleeper, which a pause or an abort
// does not cut short; stop_loop() does, and ends the loop.
#include "morvane/bot/BotQueue.h"
#include "morvane/bot/BotStateMachine.h"
#include "morvane/bot/Human.h"
#include "morvane/bot/Puller.h"
#include "morvane/bot/Pusher.h"
#include "morvane/bot/Receiver.h"
#include "morvane/bot/ScreenshotHolder.h"
#include "morvane/obj/InterruptableEvent.h"

#include <QDateTime>
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <thread>

namespace morvane {

inline constexpr int MAX_STALL_TIME = 30;
double stall_increaser(double val);

// How long a wait of the bot lasts; tests put a recorder in its place.
using Sleeper = std::function<void(double seconds)>;

struct BotOptions {
    Sleeper sleeper;               // default: a real wait that stop_loop() cuts short
    ProxyFactory proxy_factory;    // default: the scraper's (the driver proxy)
    DriverLauncher launcher;       // default: the scraper's (deploy_driver)
    double safe_wait = SAFE_WAIT;  // the scraper's pause around page steps (tests shorten it)
    double element_wait_scale = 1; // multiplies the scraper's element waits (tests shorten them)
};

class Bot : public QObject, public BotStateMachine, public BotQueue {
    Q_OBJECT
    Q_PROPERTY(int state READ state WRITE write_state NOTIFY stateChanged)
    Q_PROPERTY(int action READ action WRITE write_action NOTIFY stateChanged)
    Q_PROPERTY(int human_intervene READ human_intervene WRITE write_human_intervene NOTIFY stateChanged)
    Q_PROPERTY(QString current_reading_view READ current_reading_view WRITE write_current_reading_view NOTIFY
                   stateChanged)
    Q_PROPERTY(QVariant current_target_view READ current_target_view WRITE set_current_target_view NOTIFY
                   stateChanged)
    Q_PROPERTY(
        QString total_target_view READ total_target_view WRITE set_total_target_view NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message WRITE set_message NOTIFY stateChanged)
    Q_PROPERTY(QString name READ name NOTIFY stateChanged)
    Q_PROPERTY(QVariantList queue_message_arr READ queue_message_view WRITE set_queue_message_view NOTIFY
                   stateChanged)
    Q_PROPERTY(
        QVariantList sent_message_arr READ sent_message_view WRITE set_sent_message_view NOTIFY stateChanged)
    Q_PROPERTY(QVariantList error_message_arr READ error_message_view WRITE set_error_message_view NOTIFY
                   stateChanged)
    Q_PROPERTY(
        QString current_screenshot READ current_screenshot WRITE set_current_screenshot NOTIFY stateChanged)

public:
    Bot(std::shared_ptr<Provider> provider, DriverPtr browser_driver = nullptr, bool with_gui = true,
        BotOptions options = {});
    ~Bot() override;

    // ---- assembly and the loop ----
    void init_scraper(const DriverPtr& browser_driver);
    void init_human(Provider& provider);
    void init_puller(const QString& host, Puller::Parse parser, Puller::SearchLink search_link);
    void init_pusher(RecordClass data_model, const QString& host, Pusher::Crawl crawl);
    void init_all();
    // Runs endless_loop on the bot's thread; answers its id. A second call while it runs does
    // nothing.
    std::thread::id spawn(Receivers puller_new_data_signal);
    // One pass on a thread of its own.
    std::thread::id spawn_perform_tasks(Receivers new_ads_signal = {});
    void endless_loop(const Receivers& puller_new_data_signal);
    void perform_tasks(const Receivers& new_ads_signal);
    // Ends the loop (and a spawned pass): wakes the bot's waits, aborts the scraper's, joins.
    void stop_loop();
    void set_sleeper(Sleeper sleeper);

    // ---- steps ----
    void log_in();
    void solve_captcha();
    std::pair<std::vector<RecordPtr>, ProviderJson> pull_message();
    bool stall_if_necessary();
    std::vector<PushResult> push_message();

    // ---- control operations (they throw) ----
    void abort_task();
    void continue_task();
    void pause_action();
    void restart_driver_op();
    void kill();
    void start_bot();
    void pause_bot();
    void abort_bot();

    // ---- the view ----
    QVariant current_target_view() const;
    // The target in its dictionary form ("NA" dictionary, search page, or the record's).
    nlohmann::ordered_json current_target_json() const;
    void set_current_target_view(const QVariant& value);
    QString total_target_view() const;
    void set_total_target_view(const QString&);
    QString message() const;
    void set_message(const QString& message);
    QString name() const { return _name; }
    QVariantList queue_message_view() const;
    QVariantList sent_message_view() const;
    QVariantList error_message_view() const;
    void set_queue_message_view(const QVariantList& list);
    void set_sent_message_view(const QVariantList& list);
    void set_error_message_view(const QVariantList& list);
    QString current_screenshot() const { return QStringLiteral("1"); }
    void set_current_screenshot(const QString&);
    // A new picture of the browser: PNG bytes, a file path or a QImage.
    void screenshot_callback(const QVariantList& args);
    // The holder of this bot's picture, for the monitor's image provider to serve.
    std::shared_ptr<ScreenshotHolder> browser_screenshot() const { return _browser_screenshot; }
    void set_browser_screenshot(const QVariant& picture);

    // ---- what the control API and the monitor reach ----
    std::shared_mutex& guard() const override { return m_mx; }
    Provider& provider() const { return *_provider; }
    const std::shared_ptr<Provider>& provider_ptr() const { return _provider; }
    Puller* puller() const { return _puller.get(); }
    Pusher* pusher() const { return _pusher.get(); }
    Scraper& scraper() const { return *_scraper; }
    Human& human() const { return *_human; }
    double stall_time() const { return _stall_time.load(); }
    int stall_counter() const { return _stall_counter.load(); }
    void set_stall_time(double t) { _stall_time.store(t); }
    // When the search of a page (a part number, for the part-number providers) began, UTC.
    std::optional<QDateTime> search_began(int page) const;

    bool with_gui;
    static InterruptableEvent _main_event;

public slots:
    void start();
    void pause();
    void continue_l();
    void abort();
    void abort_job();
    void restart_driver();
    void remove_job_by_index(int index);
    QVariant get_job_by_index(int index);

signals:
    void stateChanged();

protected:
    void changed() override;

private:
    void wait(double seconds);
    void hand_over(const Receivers& receivers, const std::vector<RecordPtr>& records);
    void store_page(const std::vector<RecordPtr>& records);
    template <typename F> void guarded_slot(const char* name, F&& f);

    QString _name;
    std::shared_ptr<Provider> _provider;
    vx::log::Logger* _logger;
    std::atomic<double> _stall_time{1};
    std::atomic<int> _stall_counter{0};
    std::unique_ptr<Scraper> _scraper;
    std::unique_ptr<Human> _human;
    std::unique_ptr<Puller> _puller;
    std::unique_ptr<Pusher> _pusher;
    BotOptions m_options;
    mutable std::shared_mutex m_mx;
    QString _message = QStringLiteral("None");
    std::shared_ptr<ScreenshotHolder> _browser_screenshot = std::make_shared<ScreenshotHolder>(true);
    std::map<int, QDateTime> m_searchBegan;

    std::mutex m_stopMx;
    std::condition_variable m_stopCv;
    bool m_stop = false;
    std::thread m_loop;
    std::thread m_pass;
};

} // namespace morvane
