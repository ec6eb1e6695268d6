// The Pusher: the new records of a bot in store order, and one visit per call.
#include "BotFixture.h"
#include "morvane/bot/data/Ad.h"

using namespace bottest;

namespace {

// The crawl hook handed to the Pusher captures this and writes to crawled, so the struct must stay
// where it was built. The unique_ptr members rule out a copy, and the declared destructor keeps
// the compiler from adding a move.
struct PushEnv {
    rectest::InstalledStore store;
    std::shared_ptr<vxtest::ScriptedDriver> drv = std::make_shared<vxtest::ScriptedDriver>();
    std::unique_ptr<Scraper> scraper;
    std::shared_ptr<vx::log::MemoryHandler> logs = std::make_shared<vx::log::MemoryHandler>();
    std::vector<QString> crawled;
    PushResult answer = PushResult::True;
    // Declared after scraper and so destroyed before it: the Pusher holds the raw pointer from
    // scraper.get(), which has to stay valid for as long as it may be used.
    std::unique_ptr<Pusher> pusher;

    explicit PushEnv(const QString& host = QStringLiteral("http://site.example")) {
        ScraperOptions o;
        o.name = QStringLiteral("push");
        o.driver = drv;
        o.brute_mode = true; // no pauses around page loads
        scraper = std::make_unique<Scraper>(o);
        vx::log::get_logger(QStringLiteral("push.pusher")).setLevel(vx::log::Level::INFO);
        vx::log::get_logger(QStringLiteral("push.pusher")).addHandler(logs);
        pusher = std::make_unique<Pusher>(data::Ad::record_class(), QStringLiteral("push"), host,
                                          scraper.get(), [this](Scraper&, const RecordPtr& r) {
                                              crawled.push_back(r->pk());
                                              return answer;
                                          });
    }
    // The logger is looked up by name and outlives this struct. Without the removal, the handler
    // of one environment would stay attached while the next one in a case loop runs.
    ~PushEnv() { vx::log::get_logger(QStringLiteral("push.pusher")).removeHandler(logs); }
    data::AdPtr ad(const std::string& link, const std::string& title = "Wohnung") {
        // The host is the same "push" that the Pusher is constructed with, so the record lands in
        // the space which the Pusher reads.
        auto a = data::Ad::create(Json{{"host", "push"}, {"link", link}, {"title", title}});
        a->sync_with_db();
        return a;
    }
    QStringList messages() const {
        QStringList out;
        for (const auto& r : logs->records())
            out << r.message;
        return out;
    }
};

QStringList keys(const std::vector<RecordPtr>& recs) {
    QStringList out;
    for (const auto& r : recs)
        out << r->pk();
    return out;
}

} // namespace

TEST(Pusher, NewRecordsInStoreOrderWithTheClassFlags) {
    PushEnv e;
    EXPECT_EQ(e.pusher->get_status(), 0) << "no space yet";
    auto a = e.ad("/a"), b = e.ad("/b"), c = e.ad("/c");
    // Apart from its link this record differs from the others only in its title, so it is the
    // title that keeps it out of the list below. The next one drops out because it is already
    // sent.
    e.ad("/flagged", "WG Zimmer");
    e.ad("/sent")->set_sent();
    const auto list = e.pusher->get_rapid_target_list();
    EXPECT_EQ(keys(list), (QStringList{"/a", "/b", "/c"}));
    e.ad("/d");
    EXPECT_EQ(list.size(), 3u) << "a list handed out does not change";
    // Four are /a, /b, /c and the late /d; the flagged and the sent record are not counted.
    EXPECT_EQ(e.pusher->get_status(), 4);
    EXPECT_EQ(e.messages().last(), QStringLiteral("New messages to push: 4"));
    // Being read is enough to stop a record from counting as new; it need not be sent. The status
    // falls from 4 to 0 although nothing was pushed.
    for (const auto& r : e.pusher->get_rapid_target_list())
        std::static_pointer_cast<Model>(r)->set_read();
    EXPECT_EQ(e.pusher->get_status(), 0);
    EXPECT_EQ(e.messages().last(), QStringLiteral("New messages to push: 0"));
}

TEST(Pusher, VisitOpensHostAndLinkUnlessSkipped) {
    struct Case {
        QString host;
        std::string link;
        Json skip;
        std::string opened; // empty: no navigation
    };
    const std::vector<Case> cases = {
        {"http://site.example", "/a", Json(), "http://site.example/a"},
        {"http://site.example/", "a", false, "http://site.example/a"},
        {"http://site.example", "a", Json(), "http://site.examplea"},
        {"http://site.example", "/a", true, ""},
        {"http://site.example", "/a", 0, ""},
        {"http://site.example", "/a", "", ""},
    };
    for (const Case& c : cases) {
        PushEnv e(c.host);
        auto a = e.ad(c.link);
        // Drops the calls recorded so far, so that the counts below cover the visit alone.
        e.drv->clear_calls();
        EXPECT_EQ(e.pusher->push_message(a, c.skip), PushResult::True);
        const bool navigated = e.drv->count("get ") > 0;
        EXPECT_EQ(navigated, !c.opened.empty()) << c.skip.dump();
        if (navigated) {
            EXPECT_EQ(e.drv->count("get " + c.opened), 1) << c.opened;
            EXPECT_EQ(e.messages(), (QStringList{"Navigating", "Calling users scraping function"}));
        } else {
            EXPECT_EQ(e.messages(), QStringList{"Calling users scraping function"});
        }
        // The hook runs whether or not the page was opened, and the key it sees is the link of the
        // ad.
        EXPECT_EQ(e.crawled, std::vector<QString>{QString::fromStdString(c.link)});
    }
}

TEST(Pusher, CrawlResultsPassUnchangedAndAnAbortEndsTheVisit) {
    PushEnv e;
    auto a = e.ad("/a");
    // Passing true skips the page load, so the value that comes back can only be that of the hook.
    for (PushResult r : {PushResult::None, PushResult::False, PushResult::Aborted}) {
        e.answer = r;
        EXPECT_EQ(e.pusher->push_message(a, true), r);
    }
    e.scraper->abort();
    e.crawled.clear();
    EXPECT_THROW(e.pusher->push_message(a), UserAbortError);
    EXPECT_TRUE(e.crawled.empty()) << "the crawl hook is not called";
    // The ad still counts as new after the visits above: push_message hands the result back and
    // leaves the state of the record alone. The queue run reports true even though the visit
    // before it was aborted.
    EXPECT_TRUE(e.pusher->push_queueing_messages());
    EXPECT_TRUE(e.messages().contains(QStringLiteral("Currently there is 1 new ads to send messages to")));
}

TEST(Pusher, TerminateClosesThenQuits) {
    PushEnv e;
    e.pusher->terminate();
    EXPECT_EQ(e.drv->count("quit"), 1);
}
