// The Puller's walk over search pages: page limit, look-back, cyclic mode, empty pages, failing
// pages, and the part-number walk as the control API steers it.
#include "BotFixture.h"

using namespace bottest;

namespace {

// A walk over numbered pages: page n links to "p<n>"; parse answers the records given per page.
struct Walk {
    rectest::InstalledStore store;
    std::shared_ptr<vx::log::MemoryHandler> logs = std::make_shared<vx::log::MemoryHandler>();
    // A page without an entry answers one new record, so a test lists just the pages that matter
    // to it. An entry with an empty list is an empty page.
    std::map<int, std::vector<RecordPtr>> pages;
    std::map<int, std::function<void()>> fail;     // run by the fetch of that page
    std::map<int, std::function<void()>> linkFail; // run by the link of that page
    std::vector<int> fetched;
    QStringList messages;
    // Declared last and so destroyed first: its callbacks hold a pointer to this object and use
    // the members above.
    std::unique_ptr<Puller> puller;

    // The default look-back is too large to be reached in these tests, so a walk turns back only
    // where a test passes a smaller one.
    explicit Walk(long long lookBack = 999999999, int limit = 13) {
        vx::log::get_logger(QStringLiteral("walk.puller")).setLevel(vx::log::Level::DEBUG);
        // The logger is shared by name, so two walks alive at the same time also record each
        // other's lines. Tests that make a second walk read the lines of the first one before
        // doing so, and the destructor takes the handler off again.
        vx::log::get_logger(QStringLiteral("walk.puller")).addHandler(logs);
        Puller::Options o;
        o.loop_back_duplicates = lookBack;
        o.max_page_number = limit;
        o.on_message = [this](const QString& m) { messages << m; };
        puller = std::make_unique<Puller>(
            QStringLiteral("walk"),
            [this](const FetchedPage& p) {
                // The fetch callback below hands over the bare page number as the page, and the
                // cast must name that same type, int, or it throws.
                const int n = std::any_cast<int>(std::get<std::any>(p));
                auto it = pages.find(n);
                return it == pages.end() ? std::vector<RecordPtr>{offer(n, "x")} : it->second;
            },
            [this](int n) {
                if (auto f = linkFail.find(n); f != linkFail.end())
                    f->second();
                return Json("p" + std::to_string(n));
            },
            [this](const Json& link) -> FetchedPage {
                // Undoes the link callback: \"p12\" loses its first letter and becomes page 12.
                const int n = std::stoi(link.get<std::string>().substr(1));
                // Noted before the page's failure runs, so the list holds failed tries too.
                fetched.push_back(n);
                if (auto f = fail.find(n); f != fail.end())
                    f->second();
                return std::any(n);
            },
            o);
    }
    ~Walk() { vx::log::get_logger(QStringLiteral("walk.puller")).removeHandler(logs); }
    // Page and tag together form the part number, for example \"P3new\", so different tags on one
    // page make different records and the same tag makes the same one.
    static RecordPtr offer(int page, const std::string& tag) {
        return data::AvItem::create(Json{
            {"host", "walk"}, {"pn", "P" + std::to_string(page) + tag}, {"supplier", "S"}, {"price", 1}});
    }
    int lines(const QString& prefix) const {
        int n = 0;
        for (const auto& r : logs->records())
            n += r.message.startsWith(prefix);
        return n;
    }
    // Later matches overwrite earlier ones, which leaves the newest line, or an empty string if
    // there is none.
    QString last(const QString& prefix) const {
        QString out;
        for (const auto& r : logs->records())
            if (r.message.startsWith(prefix))
                out = r.message;
        return out;
    }
};

} // namespace

TEST(Puller, DefaultsWalkThirteenPagesThenEnd) {
    Walk w;
    // Thirteen calls fetch the pages 0 to 12.
    for (int i = 0; i < 13; ++i) {
        const auto [records, link] = w.puller->pull_ads();
        EXPECT_EQ(link, "p" + std::to_string(i));
        EXPECT_EQ(records.size(), 1u);
        EXPECT_EQ(w.last("Fetching html from page number: "),
                  QStringLiteral("Fetching html from page number: %1").arg(i));
    }
    const auto [records, link] = w.puller->pull_ads();
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(link.is_null());
    // The line is logged before the limit is checked, so number 13 is announced although it is not
    // fetched.
    EXPECT_EQ(w.last("Fetching html from page number: "),
              QStringLiteral("Fetching html from page number: 13"));
    EXPECT_EQ(w.last("Page number exceeded"),
              QStringLiteral(
                  "Page number exceeded the maximum allowed: 13. If you wish to continue, modify this line "
                  "accordingly."));
    EXPECT_EQ(w.fetched.size(), 13u);
    // The refused call leaves the counter at the limit, so raising the limit later continues with
    // the page that was refused.
    EXPECT_EQ(w.puller->current_search_page_number(), 13);
}

TEST(Puller, LimitZeroFetchesNothing) {
    Walk w(999999999, 0);
    EXPECT_TRUE(w.puller->pull_ads().second.is_null());
    EXPECT_TRUE(w.fetched.empty());
    EXPECT_EQ(w.lines("Page number exceeded the maximum allowed: 0."), 1);
}

TEST(Puller, LookBackSendsTheWalkBackToPageZero) {
    struct Case {
        long long lookBack;
        std::vector<int> expected; // pages fetched by six calls
    };
    // Pages 1 and 2 hold one stored record each, page 3 two of them.
    for (const Case& c : {Case{2, {0, 1, 2, 3, 0, 1}}, Case{0, {0, 1, 0, 1, 0, 1}}}) {
        Walk w(c.lookBack);
        for (int p : {1, 2, 3}) {
            auto stored = Walk::offer(p, "s");
            // Saving the record first is what makes it a known one when the walk meets it; the
            // other record of the page stays new.
            std::static_pointer_cast<Model>(stored)->sync_with_db();
            w.pages[p] = {stored, Walk::offer(p, "new")};
            if (p == 3)
                w.pages[p].push_back(stored);
        }
        for (int i = 0; i < 6; ++i)
            w.puller->pull_ads();
        EXPECT_EQ(w.fetched, c.expected) << "look-back " << c.lookBack;
        EXPECT_GT(w.lines("Double search reached peak"), 0);
    }
    Walk fresh(2);
    for (int i = 0; i < 3; ++i)
        fresh.puller->pull_ads();
    EXPECT_EQ(fresh.puller->double_searches(), 0) << "pages of new records count nothing";
}

TEST(Puller, CyclicModeAndEmptyPages) {
    // A look-back of -1 is the cyclic mode. At the limit of 2 the walk wraps to page 0 instead of
    // ending, and the empty page 1 neither ends it nor lowers the limit.
    Walk cyclic(-1, 2);
    cyclic.pages[1] = {};
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(cyclic.puller->pull_ads().second.is_null());
    EXPECT_EQ(cyclic.fetched, (std::vector<int>{0, 1, 0, 1, 0}));
    EXPECT_EQ(cyclic.lines("Zero ads parsed"), 0);
    EXPECT_EQ(cyclic.puller->max_page_number(), 2);

    Walk w;
    // The empty page 4 cuts the limit from 13 to 5, one past itself. The last two of the seven
    // calls therefore stop at the limit and fetch nothing.
    w.pages[4] = {};
    for (int i = 0; i < 7; ++i)
        w.puller->pull_ads();
    EXPECT_EQ(w.fetched, (std::vector<int>{0, 1, 2, 3, 4})) << "the empty page ends the walk";
    EXPECT_EQ(w.lines("Zero ads parsed"), 1);
    EXPECT_EQ(w.puller->max_page_number(), 5);
}

TEST(Puller, AFailingPageIsRetriedTwiceThenPassedOver) {
    Walk w;
    w.fail[3] = [] { throw std::runtime_error("connection reset"); };
    std::vector<Json> links;
    // A call makes one try and does not repeat inside: three calls go to page 3, and the seventh
    // reaches page 4. A failed call still returns the link, with no records, so the caller does
    // not mistake it for the end of the walk.
    for (int i = 0; i < 7; ++i) {
        auto [records, link] = w.puller->pull_ads();
        links.push_back(link);
        if (link == "p3") {
            EXPECT_TRUE(records.empty());
        }
    }
    EXPECT_EQ(w.fetched, (std::vector<int>{0, 1, 2, 3, 3, 3, 4}));
    EXPECT_EQ(w.lines("Unhandled user error"), 3);
    // All three failures are logged, but the message for the person comes once, when the page is
    // given up.
    EXPECT_EQ(w.messages, QStringList{"Search page 3 failed: connection reset"});
    bool traced = false;
    for (const auto& r : w.logs->records())
        traced = traced || r.trace.contains(QStringLiteral("connection reset"));
    EXPECT_TRUE(traced) << "the error is logged with its trace";

    // A page that fails once is searched again and then goes on.
    Walk once;
    int tries = 0;
    once.fail[1] = [&] {
        if (++tries == 1)
            throw std::runtime_error("flaky");
    };
    for (int i = 0; i < 3; ++i)
        once.puller->pull_ads();
    // The third call repeats page 1, and this time it succeeds.
    EXPECT_EQ(once.fetched, (std::vector<int>{0, 1, 1}));
    EXPECT_TRUE(once.messages.isEmpty());
}

TEST(Puller, AbortAndDriverIdleLeaveWithThePageToBeSearchedAgain) {
    Walk w;
    int calls = 0;
    // The first try of page 1 is aborted, the second loses the browser and the third goes through.
    w.fail[1] = [&] {
        ++calls;
        if (calls == 1)
            throw UserAbortError{};
        if (calls == 2)
            throw DriverIdleError();
    };
    w.puller->pull_ads();
    EXPECT_THROW(w.puller->pull_ads(), UserAbortError);
    // Making the link had moved the counter to 2; it is set back before the error leaves, or page
    // 1 would be skipped.
    EXPECT_EQ(w.puller->current_search_page_number(), 1);
    EXPECT_THROW(w.puller->pull_ads(), DriverIdleError);
    EXPECT_EQ(w.puller->current_search_page_number(), 1);
    EXPECT_EQ(w.puller->pull_ads().second, "p1");
    EXPECT_EQ(w.fetched, (std::vector<int>{0, 1, 1, 1}));
    // Neither error is counted as a failure of the page, so they do not use up its three tries.
    EXPECT_EQ(w.lines("Unhandled user error"), 0);

    // A browser lost while the provider makes the link: the same page is asked for again.
    int linkCalls = 0;
    w.linkFail[2] = [&] {
        if (++linkCalls == 1)
            throw DriverIdleError();
    };
    EXPECT_THROW(w.puller->pull_ads(), DriverIdleError);
    EXPECT_EQ(w.puller->current_search_page_number(), 2) << "page 2 is not skipped";
    EXPECT_EQ(w.puller->pull_ads().second, "p2");
    // The lost link left no trace in the fetches, as the error came before the page was asked for;
    // 2 appears once.
    EXPECT_EQ(w.fetched, (std::vector<int>{0, 1, 1, 1, 2}));
}

TEST(Puller, SearchLinkReadsAdvanceTheWalkAndLinkErrorsPass) {
    Walk w;
    // Asking for a link is not a plain read: it returns the link of the current page and then
    // moves the counter on, so a caller that just looks makes the walk skip a page.
    EXPECT_EQ(w.puller->search_link(), "p0");
    EXPECT_EQ(w.puller->search_link(), "p1");
    EXPECT_EQ(w.puller->current_search_page_number(), 2);
    EXPECT_EQ(w.puller->current_search_page_number(), 2) << "reading the counter changes nothing";
    // The parse and fetch callbacks can stay empty, because the link fails before either is
    // needed.
    Puller broken(
        QStringLiteral("walk"), nullptr,
        [](int) -> Json { throw std::out_of_range("list index out of range"); }, nullptr);
    EXPECT_THROW(broken.pull_ads(), std::out_of_range);
    // Unlike after an abort or a lost browser, the counter is not set back for other link errors,
    // so the next call goes on with the following page.
    EXPECT_EQ(broken.current_search_page_number(), 1) << "the counter advanced before the link failed";
}

TEST(Puller, PartNumbersAsTheControlApiSteersThem) {
    vxtest::ScriptedProviderOptions o;
    o.pn_list = QStringList{"A1", "B2", "C3"};
    BotEnv e(o);
    Puller& p = *e.bot->puller();
    vxtest::CaptureStdout out;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(p.pull_ads().second.is_null());
    EXPECT_TRUE(p.pull_ads().second.is_null()) << "the fourth pass gets no link";
    EXPECT_EQ(e.provider->searched(), (QStringList{"A1", "B2", "C3"}));
    // The fourth pass prints nothing, as the limit stops it before a link is made.
    EXPECT_EQ(out.text(), "0\n1\n2\n") << "search_link prints the page number";

    // A new list: counter 0, limit its length.
    {
        // The list is swapped under the exclusive lock. The braces release it before the pulls
        // below, which run on this same thread and would hang if they needed it.
        std::unique_lock<std::shared_mutex> g(e.bot->guard());
        e.provider->set_pn_list({"X", "Y"});
    }
    // The counter stands at 3 after the first list. Left there, with a limit of 2, the next pull
    // would end the walk at once.
    p.set_current_search_page_number(0);
    p.set_max_page_number(2);
    p.pull_ads();
    p.pull_ads();
    EXPECT_TRUE(p.pull_ads().second.is_null());
    // Skips the three searches of the first list.
    EXPECT_EQ(e.provider->searched().mid(3), (QStringList{"X", "Y"}));

    // Appending: the limit grows, the counter stays.
    e.provider->append_pns({"Z1", "Z2"});
    // The list is now X, Y, Z1, Z2 and the counter is at 2, so the next two pulls take Z1 and Z2.
    p.set_max_page_number(4);
    p.pull_ads();
    p.pull_ads();
    EXPECT_EQ(e.provider->searched().mid(5), (QStringList{"Z1", "Z2"}));
    // The index of the part number searched last, counted from 0, not the number of the next one.
    EXPECT_EQ(e.provider->pn_i(), 3);
}
