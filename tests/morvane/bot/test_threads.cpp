// A running bot while control-API-like threads change its lists, counters and state and the GUI
// thread reads everything it shows: nothing is torn, nothing races (run under ThreadSanitizer).
#include "BotFixture.h"

#include <atomic>

using namespace bottest;

TEST(BotThreads, ControlThreadsAndGuiReadsWhileTheBotRuns) {
    vxtest::ScriptedProviderOptions o;
    for (int i = 0; i < 6; ++i)
        o.pn_list << QStringLiteral("P%1").arg(i);
    BotEnv e(o);
    for (int i = 0; i < 6; ++i)
        e.provider->offers[QStringLiteral("P%1").arg(i)] = {{{"supplier", "s"}, {"price", i}}};
    e.bot->spawn({std::make_shared<Collector>()});
    e.bot->start();

    std::atomic<bool> done{false};
    std::atomic<int> apiRounds{0};
    // The control API: replaces and extends the list, resets the walk, restarts the bot.
    std::thread api([&] {
        int n = 0;
        while (!done.load()) {
            {
                std::unique_lock<std::shared_mutex> g(e.bot->guard()); // bot, then provider
                if (n % 3 == 0)
                    e.provider->set_pn_list({"P1", "P2", "P3"});
                else
                    e.provider->append_pns({QStringLiteral("P%1").arg(n % 6)});
            }
            const int len = static_cast<int>(e.provider->pn_list().size());
            if (n % 3 == 0)
                e.bot->puller()->set_current_search_page_number(0);
            e.bot->puller()->set_max_page_number(len);
            e.bot->start();
            (void)e.bot->current_target_json();
            (void)e.bot->message();
            (void)e.bot->is_finished();
            if (const auto recs = e.store.store->get_space(QStringLiteral("zerar")))
                for (const auto& r : *recs)
                    (void)r->convert_to_dict();
            ++n;
            ++apiRounds;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // A second request thread that pauses and aborts jobs now and then.
    std::thread api2([&] {
        int n = 0;
        while (!done.load()) {
            if (++n % 7 == 0)
                e.bot->abort_job();
            (void)e.bot->queue_message_arr();
            (void)e.bot->state();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    // The GUI thread: every property the monitor binds to.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int reads = 0;
    while (std::chrono::steady_clock::now() < until) {
        for (const char* p :
             {"state", "action", "human_intervene", "current_reading_view", "current_target_view",
              "total_target_view", "message", "name", "queue_message_arr", "sent_message_arr",
              "error_message_arr", "current_screenshot"})
            (void)e.bot->property(p);
        for (const QVariant& v : e.bot->property("sent_message_arr").toList())
            if (QObject* rec = v.value<QObject*>())
                (void)rec->property("pk"), (void)rec->property("state");
        ++reads;
    }
    done = true;
    api.join();
    api2.join();
    e.bot->stop_loop();
    EXPECT_GT(reads, 10);
    EXPECT_GT(apiRounds.load(), 10);
    EXPECT_GT(e.provider->searched().size(), 3);
    for (const auto& offer : e.stored())
        EXPECT_TRUE(offer->state() == AD_STATE_NEW || offer->state() == AD_STATE_SENT ||
                    offer->state() == AD_STATE_ERROR)
            << offer->pk().toStdString();
}
