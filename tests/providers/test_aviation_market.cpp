// The part-number base without a browser: construction from a host's args, the cursor and the
// search address, the batch text, the outcomes of parse and crawl, the list under concurrent
// change.
#include "ProviderTestEnv.h"

#include "morvane/obj/Exception.h"
#include "plugin/providers/Zerar.h"
#include "support/ScriptedDriver.h"

#include <atomic>
#include <thread>

using namespace plugin::providers;
using morvane::ProviderJson;
using vxtest::ProviderEnv;

namespace {

// A record that keeps the keyword arguments it was made from as its fields.
struct Kept : morvane::ScrapedRecord {
    ProviderJson fields;
    // The part number alone is the key, so offers of one part from different locations share it.
    // The fields must be an object by then, since value() throws on other JSON types.
    QString pk() const override { return QString::fromStdString(fields.value("pn", "")); }
    ProviderJson convert_to_dict() const override { return fields; }
    void copy_db_object(const ProviderJson&) override {}
};

// Each call makes a new record that holds exactly the keyword arguments it was given, so a test
// can compare what the base passed in when it builds a record itself, as it does for the
// placeholder.
morvane::RecordClass kept_class() {
    return {QStringLiteral("Kept"), [](const ProviderJson& kw) {
                auto r = std::make_shared<Kept>();
                r->fields = kw;
                return r;
            }};
}

// The location matters to crawl: the not-found text marks a placeholder, which is not visited, and
// any other location used here marks a real offer.
RecordPtr offer(const std::string& pn, const std::string& location = "") {
    auto r = std::make_shared<Kept>();
    r->fields = {{"host", "market"}, {"pn", pn}, {"location", location}};
    return r;
}

// The base class with its two page steps replaced by functions a test can set, so that each
// outcome of parse and crawl can be provoked without a site.
class Market : public AviationMarket {
public:
    // The {} in the address is where the encoded part number goes, and "market" is the label under
    // which the host's args are looked up in the configuration.
    explicit Market(const PnArgs& a, const MarketOptions& o = {})
        : AviationMarket(a, QStringLiteral("https://shop.example/search?text={}"), kept_class(),
                         QStringLiteral("market"), QStringLiteral("https://shop.example"),
                         QStringLiteral("market-bot"), o) {}
    // Left empty, the base's own do_parse runs, which reports that there is no page reader.
    std::function<std::vector<RecordPtr>(const FetchedPage&)> reader;
    // Setting this also switches the detail step on, because has_detail_step only asks whether it
    // is filled.
    std::function<bool()> detail;
    int detailCalls = 0;

protected:
    std::vector<RecordPtr> do_parse(const FetchedPage& page) override {
        if (!reader)
            return AviationMarket::do_parse(page);
        return reader(page);
    }
    bool has_detail_step() const override { return static_cast<bool>(detail); }
    bool do_crawl(Scraper&, const RecordPtr&) override {
        // Counted before the call, so that a step that throws is counted too.
        ++detailCalls;
        return detail();
    }
};

// The default "X" shows up as the part number only when the list is empty; otherwise the first
// entry takes its place.
PnArgs args(QStringList list, QString pn = QStringLiteral("X"), QString user = {}, QString pass = {}) {
    return PnArgs{std::move(pn), std::move(list), std::move(user), std::move(pass)};
}

// Only the one empty piece after the final line feed is dropped, so an empty text gives no lines,
// while a blank line in the middle stays and makes a comparison fail.
QStringList lines_of(const QString& text) {
    QStringList l = text.split(QLatin1Char('\n'));
    if (!l.isEmpty() && l.back().isEmpty())
        l.removeLast();
    return l;
}

// Gives crawl the scraper it asks for, on a scripted driver instead of a browser. The detail steps
// of these tests never touch it.
struct ScraperOnScript {
    std::shared_ptr<vxtest::ScriptedDriver> drv = std::make_shared<vxtest::ScriptedDriver>();
    std::unique_ptr<morvane::Scraper> scraper;
    ScraperOnScript() {
        morvane::ScraperOptions o;
        o.name = QStringLiteral("market");
        o.driver = drv;
        o.brute_mode = true;
        scraper = std::make_unique<morvane::Scraper>(o);
    }
};

} // namespace

// The page limit follows the length of the list but does not fall below 1, so an empty list still
// leaves one page, for the part number given on its own.
TEST(AviationMarket, ConstructionTakesListPartNumberAndPageLimit) {
    ProviderEnv env;
    struct Case {
        const char* name;
        QStringList list;
        QString wantPn;
        int wantLimit;
    };
    const std::vector<Case> cases = {
        {"a list of three", {"A1", "B2", "C3"}, "A1", 3},
        {"an empty list", {}, "X", 1},
        {"one entry", {"Q 9"}, "Q 9", 1},
    };
    for (const Case& c : cases) {
        Market m(args(c.list));
        EXPECT_EQ(m.pn(), c.wantPn) << c.name;
        EXPECT_EQ(m.pn_i(), 0) << c.name;
        EXPECT_EQ(m.pn_list(), c.list) << c.name;
        EXPECT_EQ(m.page_limit(), c.wantLimit) << c.name;
        EXPECT_EQ(m.max_look_back_page_count, c.wantLimit) << c.name;
        EXPECT_EQ(m.loop_back_duplicates, std::numeric_limits<int>::max()) << "practically no limit";
        EXPECT_EQ(m.skip_long_waits, true) << c.name;
        EXPECT_TRUE(m.captcha) << "the captcha check stays on";
        EXPECT_FALSE(m.initiated);
    }
    MarketOptions o;
    o.search_action_getter = true;
    o.login_path = QStringLiteral("/login");
    o.refresh_when_asleep = true;
    // The login path is given relative to the host and comes back as a full address.
    Market withOptions(args({}), o);
    EXPECT_EQ(withOptions.login_path, QStringLiteral("https://shop.example/login"));
    EXPECT_TRUE(withOptions.uses_action_mode());
    EXPECT_TRUE(withOptions.refresh_when_asleep);
}

// Unknown keys and wrong types are refused with a message that names the adapter and the argument,
// while missing keys and nulls are accepted.
TEST(AviationMarket, HostArgsAreTheConstructorsKeysOnly) {
    struct Case {
        const char* name;
        const char* kwargs;
        const char* error; // empty: accepted
    };
    const std::vector<Case> cases = {
        {"all four", R"({"pn": "P", "pn_list": ["A", "B"], "username": "u", "password": "p"})", ""},
        {"none", R"({})", ""},
        {"null values", R"({"pn": null, "username": null})", ""},
        {"an unknown key", R"({"pn": "P", "label": "other"})", "unexpected argument 'label'"},
        {"a list of numbers", R"({"pn_list": ["A", 7]})", "'pn_list' must be an array of texts"},
        {"a text for the list", R"({"pn_list": "A1"})", "'pn_list' must be an array of texts"},
        {"a number for pn", R"({"pn": 5})", "argument 'pn' must be a text"},
        {"args not an object", R"(["pn"])", "must be an object"},
    };
    for (const Case& c : cases) {
        const ProviderJson kw = ProviderJson::parse(c.kwargs);
        if (!*c.error) {
            EXPECT_NO_THROW(PnArgs::from_kwargs(QStringLiteral("Zerar"), kw, QStringLiteral("D"))) << c.name;
            continue;
        }
        try {
            PnArgs::from_kwargs(QStringLiteral("Zerar"), kw, QStringLiteral("D"));
            // Reached only when nothing was thrown; without it an accepted bad argument would pass
            // unnoticed.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("Zerar"), std::string::npos) << "names the adapter";
        }
    }
    // Without a pn among the arguments, the last parameter supplies it, even though a list is
    // given.
    const PnArgs a = PnArgs::from_kwargs(QStringLiteral("Zerar"),
                                         ProviderJson::parse(R"({"pn_list": ["A"]})"), QStringLiteral("D"));
    EXPECT_EQ(a.pn, QStringLiteral("D")) << "the adapter's default part number";
    EXPECT_EQ(a.pn_list, QStringList{"A"});
}

TEST(AviationMarket, CredentialsFallBackToTheHostsArgs) {
    // The configuration has to be loaded before a Market is made, because the constructor is what
    // fills in missing credentials.
    ProviderEnv env(ProviderJson::parse(R"({"market": {"enabled": true,
        "args": {"username": "cfg-user", "password": "cfg-secret-77"}}})"));
    Market fromConfig(args({}));
    EXPECT_EQ(fromConfig.username, QStringLiteral("cfg-user"));
    EXPECT_EQ(fromConfig.password, QStringLiteral("cfg-secret-77"));
    Market given(args({}, "X", "own", "own-pass"));
    EXPECT_EQ(given.username, QStringLiteral("own"))
        << "a given user name is kept, the configuration not read";
    EXPECT_EQ(given.password, QStringLiteral("own-pass"));
    // Neither construction so far lacked a credential, so the counts below start from zero.
    EXPECT_FALSE(env.logged("Cannot set"));

    // Writing also reloads, so the next Market sees the new host args. Here only the user name is
    // missing.
    env.write_config(ProviderJson::parse(R"({"market": {"enabled": true, "args": {"password": "x"}}})"));
    Market noUser(args({}));
    EXPECT_EQ(noUser.username, std::nullopt);
    EXPECT_EQ(noUser.password, QStringLiteral("x"));
    EXPECT_EQ(env.lines_with("Cannot set username for login"), 1);
    // A missing user name does not stop construction; it becomes an error only when someone needs
    // it.
    EXPECT_THROW(noUser.need_username(), std::runtime_error);

    env.write_config(ProviderJson::parse(R"({"other": {"enabled": true}})"));
    Market unlisted(args({}));
    EXPECT_EQ(unlisted.username, std::nullopt);
    EXPECT_EQ(unlisted.password, std::nullopt);
    // The count covers the whole test: the Market before this one had a password, so the single
    // line comes from this one.
    EXPECT_EQ(env.lines_with("Cannot set password for login"), 1) << "a label the configuration lacks";
    EXPECT_FALSE(env.all_log_text().contains(QStringLiteral("cfg-secret-77")));
}

// The page number is the position in the list, and asking for a page's address also makes that
// entry the current part number.
TEST(AviationMarket, SearchLinkMovesTheCursor) {
    ProviderEnv env;
    Market m(args({"A1", "B2", "C3"}));
    // search_link prints the page it is asked for, so the capture has to start before the first
    // call.
    vxtest::CaptureStdout out;
    EXPECT_EQ(m.search_link(2), QStringLiteral("https://shop.example/search?text=C3"));
    EXPECT_EQ(m.pn_i(), 2);
    EXPECT_EQ(m.pn(), QStringLiteral("C3"));
    EXPECT_EQ(m.search_link(), QStringLiteral("https://shop.example/search?text=C3"))
        << "no page: cursor stays";
    EXPECT_EQ(m.search_link(-1), QStringLiteral("https://shop.example/search?text=C3")) << "-1 is the last";
    EXPECT_EQ(m.search_link(0), QStringLiteral("https://shop.example/search?text=A1"));
    // Four calls were made, with 2, no page, -1 and 0; the one without a page leaves the empty
    // line. The getter is called only after this check, as it would add to the counts.
    EXPECT_EQ(out.text(), "2\n\n-1\n0\n") << "the page number, one line each";
    EXPECT_EQ(env.lines_of("zerar", "Self pn list is"), 4);
    EXPECT_EQ(env.lines_of("zerar", "['A1', 'B2', 'C3']"), 4);
    for (const auto& r : env.logs->records()) {
        if (r.message.contains(QStringLiteral("['A1', 'B2', 'C3']"))) {
            EXPECT_EQ(r.level, vx::log::Level::DEBUG) << "the list is logged at debug level, not as an error";
        }
    }
    EXPECT_EQ(m.search_link_getter(1), ProviderJson("https://shop.example/search?text=B2"));

    // Three entries allow positions -3 to 2, so 3 and -4 are the first ones outside on either
    // side.
    for (int bad : {3, -4}) {
        try {
            m.search_link(bad);
            ADD_FAILURE() << bad << " accepted";
        } catch (const std::out_of_range& e) {
            EXPECT_NE(std::string(e.what()).find("position " + std::to_string(bad)), std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find("3 entries"), std::string::npos) << e.what();
        }
    }
    // With no entries even position 0 is out of range, and the part number given on its own stays
    // current.
    Market empty(args({}));
    EXPECT_THROW(empty.search_link(0), std::out_of_range);
    EXPECT_EQ(empty.pn(), QStringLiteral("X"));
}

TEST(AviationMarket, PartNumbersArePercentEncodedInTheAddress) {
    ProviderEnv env;
    struct Case {
        QString pn;
        QString query;
    };
    // Left as they are, "&" would start another parameter and "#" a fragment, cutting the part
    // number short. A space becomes %20 and a plus %2B, so the two cannot be confused, and "Ü" is
    // encoded as its two UTF-8 bytes.
    const std::vector<Case> cases = {
        {"285W0024-1B", "285W0024-1B"},
        {"A B", "A%20B"},
        {"A&B=1", "A%26B%3D1"},
        {"12/34", "12%2F34"},
        {"#5", "%235"},
        {"x+y", "x%2By"},
        {"Ü?", "%C3%9C%3F"},
        {"P-1 ALT-2", "P-1%20ALT-2"},
    };
    for (const Case& c : cases) {
        Market m(args({c.pn}));
        EXPECT_EQ(m.search_link(0), QStringLiteral("https://shop.example/search?text=") + c.query)
            << c.pn.toStdString();
        EXPECT_EQ(m.pn(), c.pn) << "pn keeps the whole entry";
    }
}

TEST(AviationMarket, BatchTextTakesEntriesCyclically) {
    ProviderEnv env;
    {
        Market m(args({"A1", "B2"}));
        // With the defaults the text has 400 lines and each word is followed by the quantity 1, so
        // two entries alternate 200 times.
        const auto [text, count] = m.get_item_batch_as_string();
        const QStringList l = lines_of(text);
        ASSERT_EQ(l.size(), 400);
        EXPECT_EQ(count, 400);
        EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
        for (int i = 0; i < l.size(); ++i)
            ASSERT_EQ(l[i], i % 2 ? QStringLiteral("B2 1") : QStringLiteral("A1 1")) << i;
    }
    {
        QStringList list;
        for (int i = 0; i < 25; ++i)
            list << QStringLiteral("PN%1").arg(i, 2, 10, QLatin1Char('0'));
        Market m(args(list));
        m.search_link(1);
        const auto [text, count] = m.get_item_batch_as_string(19, false, 4);
        const QStringList l = lines_of(text);
        EXPECT_EQ(count, 19);
        ASSERT_EQ(l.size(), 19);
        EXPECT_EQ(l.front(), QStringLiteral("PN19")) << "page 1 of 19 starts at entry 19";
        EXPECT_EQ(l[5], QStringLiteral("PN24"));
        EXPECT_EQ(l[6], QStringLiteral("PN00")) << "wraps to the first entry";
        EXPECT_EQ(m.pn_i(), 1) << "the builder does not move the cursor";
    }
    struct Case {
        const char* name;
        QStringList list;
        int size;
        int minLength;
        QStringList want;
    };
    // With a minimum length of 4, "ABC" is passed over on each round, so the third line is "ABCD"
    // again. " LEAD" starts with a blank, so its first word is empty and too short. When no entry
    // qualifies the text has to end, as going round the list would never fill it.
    const std::vector<Case> cases = {
        {"short first words skipped", {"ABC", "ABCD", "WXYZ 12"}, 3, 4, {"ABCD", "WXYZ", "ABCD"}},
        {"only the first word of an entry", {"P-1 ALT-1 ALT-2"}, 2, 0, {"P-1", "P-1"}},
        {"blanks give empty words", {" LEAD"}, 1, 1, {}},
        {"no usable entry ends the text", {"AB", "CD"}, 19, 4, {}},
    };
    for (const Case& c : cases) {
        Market m(args(c.list));
        const auto [text, count] = m.get_item_batch_as_string(c.size, false, c.minLength);
        EXPECT_EQ(lines_of(text), c.want) << c.name;
        // The count may be below the requested size: the last case asks for 19 and gets 0.
        EXPECT_EQ(count, c.want.size()) << c.name << ": the count is the number of lines";
    }
    Market empty(args({}, "ONLY"));
    EXPECT_EQ(empty.get_item_batch_as_string(), std::make_pair(QStringLiteral("ONLY"), 1))
        << "an empty list gives the part number alone, without quantity or line feed";
}

TEST(AviationMarket, ParseOutcomes) {
    // The password is configured because scrubbing can only remove a value the adapter knows.
    ProviderEnv env(ProviderJson::parse(R"({"market": {"enabled": true, "args": {"password": "Pw-9!x"}}})"));
    Market m(args({"A1", "B2"}));
    // The cursor is moved off the first entry, so that the placeholder, the messages and the file
    // names prove to use the current part number B2 and not simply the first.
    m.search_link(1);
    // The password stands both in the input's value and in plain text, since scrubbing has to
    // cover both places.
    const FetchedPage page = vx::html::Document::parse(QByteArray(
        "<html><body><form><input type=\"password\" value=\"Pw-9!x\"><p>Pw-9!x</p></form></body></html>"));

    m.reader = [](const FetchedPage&) { return std::vector<RecordPtr>{offer("B2"), offer("B2-ALT")}; };
    auto res = m.parse(page);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->size(), 2u) << "offers as read";

    // A reader that finds no offers is not a failure: parse answers with one placeholder record in
    // place of an empty list.
    m.reader = [](const FetchedPage&) { return std::vector<RecordPtr>{}; };
    res = m.parse(page);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->size(), 1u);
    EXPECT_EQ((*res)[0]->convert_to_dict(), ProviderJson::parse(R"J({"host": "market", "price": 0.01,
        "supplier": "market", "location": "Not found (Vandrelix)", "pn": "B2"})J"))
        << "no offers: the placeholder of the current part number";
    EXPECT_TRUE(env.saved_pages().isEmpty()) << "an empty result is a result";

    struct Failure {
        const char* name;
        std::function<std::vector<RecordPtr>(const FetchedPage&)> reader;
        FetchedPage page;
        const char* missing;
    };
    // Whatever the reader throws arrives as PageNotUnderstood with the label and part number in
    // front: "bad cell" becomes "Page not understood: market B2: bad cell". The last case sets no
    // reader, so the base's own do_parse runs.
    const std::vector<Failure> failures = {
        {"a reader that names what is missing",
         [&m](const FetchedPage&) -> std::vector<RecordPtr> {
             throw PageNotUnderstood(m.label, m.pn(), "div resultsList");
         },
         page, "div resultsList"},
        {"any other reader failure",
         [](const FetchedPage&) -> std::vector<RecordPtr> { throw std::runtime_error("bad cell"); }, page,
         "bad cell"},
        {"no page fetched", nullptr, FetchedPage{}, "the adapter has no page reader"},
    };
    int saved = 0;
    for (const Failure& f : failures) {
        m.reader = f.reader;
        try {
            m.parse(f.page);
            ADD_FAILURE() << f.name << ": answered";
        } catch (const PageNotUnderstood& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Page not understood: market B2: ") + f.missing)
                << f.name;
        }
        // Only a fetched document can be saved, so the first two failures leave one file each and
        // the last, with an empty page, leaves none.
        if (std::holds_alternative<vx::html::Document>(f.page)) {
            ++saved;
            ASSERT_EQ(env.saved_pages().size(), saved) << f.name << ": the page is kept";
            const QByteArray kept = ProviderEnv::read(env.saved_pages().back());
            EXPECT_TRUE(env.saved_pages().back().contains(QStringLiteral("-market-B2.html")));
            EXPECT_FALSE(kept.contains("Pw-9!x")) << "the password is scrubbed: " << kept.toStdString();
            // The input element survives with an empty value, so the saved page still shows the
            // form's structure.
            EXPECT_TRUE(kept.contains("<input type=\"password\" value=\"\">")) << kept.toStdString();
        }
    }
    // The abort must not be turned into PageNotUnderstood like other exceptions, and no page is
    // saved for it.
    m.reader = [](const FetchedPage&) -> std::vector<RecordPtr> { throw morvane::UserAbortError{}; };
    EXPECT_THROW(m.parse(page), morvane::UserAbortError) << "the user's abort unwinds";
    EXPECT_EQ(env.saved_pages().size(), saved);
    EXPECT_FALSE(env.all_log_text().contains(QStringLiteral("Pw-9!x")));
}

TEST(AviationMarket, CrawlOutcomes) {
    ProviderEnv env;
    ScraperOnScript s;
    Market m(args({"A1"}));
    const RecordPtr placeholder = offer("A1", "Not found (Vandrelix)");
    const RecordPtr real = offer("A1", "London");
    // Making the Market without configured credentials already logs lines; they are cleared so
    // that the count of zero below speaks for crawl alone.
    env.logs->clear();
    EXPECT_EQ(m.crawl(*s.scraper, real), true) << "no detail step: done, without an error";
    EXPECT_FALSE(env.logged("Traceback")) << env.all_log_text().toStdString();
    EXPECT_EQ(env.logs->records().size(), 0u);

    struct Case {
        const char* name;
        std::function<bool()> detail;
        RecordPtr ad;
        bool want;
        int calls;
    };
    // True means the record needs no further work. The placeholder gives true although its detail
    // step would answer false, and zero calls prove the step was skipped; a step that throws
    // counts as not read.
    const std::vector<Case> cases = {
        {"the placeholder is never visited", [] { return false; }, placeholder, true, 0},
        {"a read detail page", [] { return true; }, real, true, 1},
        {"a detail page not read", [] { return false; }, real, false, 1},
        {"a failing detail step", []() -> bool { throw std::runtime_error("no table"); }, real, false, 1},
    };
    for (const Case& c : cases) {
        m.detail = c.detail;
        m.detailCalls = 0;
        EXPECT_EQ(m.crawl(*s.scraper, c.ad), c.want) << c.name;
        EXPECT_EQ(m.detailCalls, c.calls) << c.name;
    }
    EXPECT_TRUE(env.logged("no table")) << "the failure is logged";
    // Unlike the runtime error above, which is logged and answered with false, the abort has to
    // reach the caller.
    m.detail = []() -> bool { throw morvane::UserAbortError{}; };
    EXPECT_THROW(m.crawl(*s.scraper, real), morvane::UserAbortError);
}

// The cursor is a position and not tied to an entry, so changes to the list can put another part
// number under it.
TEST(AviationMarket, ListChangesAndTheCursor) {
    ProviderEnv env;
    Market m(args({"A", "B", "C"}));
    m.search_link(2);
    m.append_pns({"D"});
    EXPECT_EQ(m.pn_i(), 2) << "appending keeps the cursor";
    EXPECT_EQ(m.page_limit(), 4);
    // Removing A moves C from position 2 to 1 while the cursor stays at 2, which now holds D.
    m.remove_pn_at(0);
    EXPECT_EQ(m.pn_list(), (QStringList{"B", "C", "D"}));
    EXPECT_EQ(m.pn_i(), 2);
    EXPECT_EQ(m.search_link(), QStringLiteral("https://shop.example/search?text=D"))
        << "an entry removed before the cursor shifts the later ones";
    EXPECT_EQ(m.index_of_pn(QStringLiteral("C")), 1);
    EXPECT_EQ(m.index_of_pn(QStringLiteral("A")), -1);
    // Three entries are left, so 3 is the first position past the end.
    EXPECT_THROW(m.remove_pn_at(3), std::out_of_range);
    m.set_pn_list({"N1", "N2"});
    EXPECT_EQ(m.pn_i(), 0) << "a new list puts the cursor back";
    EXPECT_EQ(m.page_limit(), 2);
}

// One thread keeps changing the list while the test's thread searches and builds batches; no call
// may crash or answer from a half-changed list.
TEST(AviationMarket, ListChangesWhileTheBotSearches) {
    ProviderEnv env;
    Market m(args({"A", "B", "C", "D"}));
    // search_link logs on each call and the memory handler keeps the records, so thousands of
    // calls would pile up lines nobody reads.
    vx::log::root_logger().setLevel(vx::log::Level::CRITICAL);
    std::atomic<bool> stop{false};
    std::thread api([&] {
        int i = 0;
        while (!stop) {
            // The round sets three entries, appends a fourth and removes the first, so the list
            // has three or four entries throughout.
            switch (i++ % 4) {
            case 0:
                m.set_pn_list({"N1", "N2", "N3"});
                break;
            case 1:
                m.append_pns({QStringLiteral("E%1").arg(i)});
                break;
            case 2:
                // An exception that leaves a thread's function ends the whole process, so it has
                // to be caught here.
                try {
                    m.remove_pn_at(0);
                } catch (const std::out_of_range&) {
                }
                break;
            default:
                (void)m.index_of_pn(QStringLiteral("N2"));
                (void)m.pn_i();
            }
        }
    });
    vxtest::CaptureStdout quiet;
    int searched = 0;
    for (int page = 0; page < 3000; ++page) {
        try {
            // Positions run from 0 to 4 over three or four entries: 4 is out of range each time
            // and 3 depends on the moment, which is why out_of_range is accepted here.
            const QString link = m.search_link(page % 5);
            EXPECT_TRUE(link.startsWith(QStringLiteral("https://shop.example/search?text=")));
            ++searched;
        } catch (const std::out_of_range&) {
        }
        const auto [text, count] = m.get_item_batch_as_string(7, true, 1);
        // Text and count have to come from the same state of the list; if it changed in between,
        // they could disagree.
        EXPECT_EQ(lines_of(text).size(), count);
    }
    // The thread must be stopped and joined before m and stop go out of scope. The loop above uses
    // only EXPECT checks, as a failing ASSERT would return with the thread still running.
    stop = true;
    api.join();
    // The root logger outlives this test and the environment's destructor does not reset its
    // level.
    vx::log::root_logger().setLevel(vx::log::Level::DEBUG);
    EXPECT_GT(searched, 0);
}
