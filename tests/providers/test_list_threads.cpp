// The part-number list changed by another thread (as the control API does) while the runtime
// searches through it: no torn list, no lost cursor, and clean under ThreadSanitizer.
#include "ProviderTestEnv.h"

#include "morvane/bot/Bot.h"
#include "morvane/state.h"
#include "plugin/init_bot.h"
#include "plugin/providers/LasAero.h"
#include "support/ScriptedDriver.h"

#include <atomic>
#include <thread>

using namespace plugin;
using Json = nlohmann::ordered_json;

// Two threads share one provider and one puller: the api thread edits the list and the page limit
// while this thread runs the search passes.
TEST(ListThreads, TheListChangesWhileTheBotSearches) {
    vxtest::ProviderEnv env(
        Json::parse(R"({"lasaero": {"enabled": true, "args": {"pn_list": ["P-1", "P-2", "P-3"]}}})"),
        Json{{"lasaero", "https://lasaero.example/"}});
    morvane::install_state(std::make_shared<morvane::State>(env.dir.path() + QStringLiteral("/ads.sqlite")));
    auto drv = std::make_shared<vxtest::ScriptedDriver>();
    QFile page(vxtest::fixture(QStringLiteral("sites/lasaero/results-285W0024-1B.html")));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // Every search is answered with the same saved result page, whatever part number is asked for.
    drv->source = page.readAll().toStdString();
    morvane::BotOptions o;
    o.sleeper = [](double) {};
    vxtest::CaptureStdout quiet;
    // The root logger belongs to the whole process, so its level is set again after the passes.
    vx::log::root_logger().setLevel(vx::log::Level::ERROR);
    init_bots(DriverArr{{QStringLiteral("lasaero"), drv}}, false, o);
    const auto b = bot(QStringLiteral("lasaero"));
    ASSERT_TRUE(b);
    b->start_bot();
    auto* lasaero = dynamic_cast<providers::LasAero*>(&b->provider());
    ASSERT_TRUE(lasaero);

    std::atomic<bool> stop{false};
    std::atomic<int> changes{0};
    // The lambda holds the locals by reference, so the thread must be joined before they go out of
    // scope. For the same reason no ASSERT, which would return early, stands between here and the
    // join.
    std::thread api([&] {
        for (int i = 0; !stop; ++i) {
            // One round: i=0 sets N-0 and N-0b, i=1 appends E-1, i=2 removes the first entry, i=3
            // only reads, and i=4 replaces the whole list again.
            switch (i % 4) {
            case 0:
                lasaero->set_pn_list({QStringLiteral("N-%1").arg(i), QStringLiteral("N-%1b").arg(i)});
                b->puller()->set_max_page_number(2);
                break;
            case 1:
                lasaero->append_pns({QStringLiteral("E-%1").arg(i)});
                b->puller()->set_max_page_number(lasaero->page_limit());
                break;
            case 2:
                // An exception that leaves a thread's function ends the process, so it is caught
                // here.
                try {
                    lasaero->remove_pn_at(0);
                } catch (const std::out_of_range&) {
                }
                break;
            default:
                (void)lasaero->index_of_pn(QStringLiteral("E-1"));
                (void)lasaero->pn_i();
            }
            ++changes;
        }
    });
    std::string failure;
    int outside = 0;
    for (int pass = 0; pass < 60; ++pass) {
        try {
            b->perform_tasks({});
        } catch (const std::out_of_range&) {
            ++outside; // the list got shorter than the page: the runtime's loop logs it and goes on
        } catch (const std::exception& e) {
            // The error is kept as text instead of failing at once, so the loop still reaches the
            // join.
            failure = e.what();
        } catch (...) {
            failure = "a pass ended with an error that is no std::exception";
        }
    }
    stop = true;
    // After the join nothing else touches the provider, and the checks below read a list at rest.
    api.join();
    EXPECT_EQ(failure, "");
    EXPECT_LT(outside, 60) << "most pages were searched";
    vx::log::root_logger().setLevel(vx::log::Level::DEBUG);
    // Without at least one change the passes would have proved nothing about concurrent use.
    EXPECT_GT(changes.load(), 0);
    const QStringList list = lasaero->pn_list();
    EXPECT_GE(lasaero->pn_i(), 0);
    for (const QString& e : list)
        EXPECT_FALSE(e.isEmpty());
}
