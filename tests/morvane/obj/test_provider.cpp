/*
 * Checks how a provider turns its options into a login address, search modes and default hooks,
 * and which framework exceptions a general handler catches. A minimal record class lets providers
 * be built without a real host module. Options are given both as a struct and as JSON, where
 * unknown names and wrong types must be refused.
 */
#include "morvane/Exceptions.h"
#include "morvane/obj/Exception.h"
#include "morvane/obj/Provider.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {
// Keeps the arguments it was made from, so a test can compare exactly what the provider passed to
// the factory.
struct Made : ScrapedRecord {
    ProviderJson kwargs;
    QString pk() const override { return QStringLiteral("k"); }
    ProviderJson convert_to_dict() const override { return kwargs; }
    void copy_db_object(const ProviderJson&) override {}
};
RecordClass made_class() {
    return {QStringLiteral("Made"), [](const ProviderJson& kw) {
                auto r = std::make_shared<Made>();
                r->kwargs = kw;
                return r;
            }};
}
Provider make(const QString& loginPath) {
    ProviderOptions o;
    o.login_path = loginPath;
    return Provider(
        made_class(), QStringLiteral("zerar"), QStringLiteral("https://h.example"),
        [](int) { return ProviderJson(); }, QStringLiteral("1"), o);
}
} // namespace

TEST(Provider, LoginPathForms) {
    struct Case {
        QString path;
        QString expected;
        bool required;
    };
    // A path is joined to the host with exactly one slash, so "login" and "/login" give the same
    // address. Forms that already name a host, including "//sso.example/auth", stay unchanged. Any
    // non-empty path makes the login required.
    const std::vector<Case> cases = {
        {"", "", false},
        {"login", "https://h.example/login", true},
        {"/login", "https://h.example/login", true},
        {"https://sso.example/auth", "https://sso.example/auth", true},
        {"//sso.example/auth", "//sso.example/auth", true},
    };
    for (const Case& c : cases) {
        const Provider p = make(c.path);
        EXPECT_EQ(p.login_path, c.expected) << c.path.toStdString();
        EXPECT_EQ(p.log_in_required, c.required) << c.path.toStdString();
    }
}

TEST(Provider, DefaultsHooksAndOptionsByName) {
    // Built without options, so everything read below is a default.
    Provider p(
        made_class(), QStringLiteral("zerar"), QStringLiteral("https://h.example"),
        [](int n) { return ProviderJson(n); }, QStringLiteral("1"));
    EXPECT_EQ(p.loop_back_duplicates, 13);
    EXPECT_EQ(p.max_look_back_page_count, 13);
    EXPECT_TRUE(p.captcha);
    EXPECT_FALSE(p.brute_mode);
    EXPECT_EQ(p.skip_long_waits, false);
    EXPECT_FALSE(p.refresh_when_asleep);
    EXPECT_TRUE(p.home_page.isEmpty());
    EXPECT_FALSE(p.browser_profile_dir);
    EXPECT_FALSE(p.uses_action_mode());
    EXPECT_FALSE(p.uses_post_mode());
    EXPECT_TRUE(p.opens_record_links());
    EXPECT_EQ(p.search_link_getter(4), 4);
    Scraper s{ScraperOptions{}};
    EXPECT_FALSE(p.login(s));
    // The default answer is a definite false and not an empty optional, unlike parse and crawl,
    // which return no value at all.
    EXPECT_EQ(p.is_logged_in(vx::html::Document::parse(QByteArray())), std::optional<bool>(false));
    EXPECT_EQ(p.parse(std::monostate{}), std::nullopt);
    EXPECT_EQ(p.crawl(s, nullptr), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(p.pull_action(s)));

    const ProviderJson kw = {{"host", "zerar"}, {"pn", "A-1"}};
    const RecordPtr r = p._construct_ad_object(kw);
    // The provider returns the base type. The cast down is valid because made_class produces
    // nothing but Made objects.
    EXPECT_EQ(std::static_pointer_cast<Made>(r)->kwargs, kw);

    // search_action_getter counts as given even when it is false, and skip_long_waits takes a
    // number. The -1 must arrive unchanged instead of being replaced by the default 13.
    const ProviderOptions o = ProviderOptions::from_json(ProviderJson::parse(
        R"({"login_path": "/in", "loop_back_duplicates": -1, "search_action_getter": false, "brute_mode": true,
            "skip_long_waits": 1, "home_page": "https://h.example/start"})"));
    Provider q(made_class(), QStringLiteral("zerar"), QStringLiteral("https://h.example"), nullptr,
               QStringLiteral("1"), o);
    EXPECT_EQ(q.login_path, QStringLiteral("https://h.example/in"));
    EXPECT_EQ(q.loop_back_duplicates, -1);
    EXPECT_TRUE(q.uses_action_mode()) << "false still selects action mode";
    EXPECT_TRUE(q.opens_record_links());
    EXPECT_TRUE(q.brute_mode);
    // One unknown name, one text where a boolean belongs and one fractional page count: each must
    // throw and not fall back to a default.
    for (const char* bad :
         {R"({"nope": 1})", R"({"captcha": "yes"})", R"({"max_look_back_page_count": 1.5})"})
        EXPECT_THROW(ProviderOptions::from_json(ProviderJson::parse(bad)), std::invalid_argument) << bad;
}

// UserAbortError is not derived from std::exception, so an abort passes through handlers meant for
// ordinary errors and reaches the outer catch. The other exceptions are caught by such handlers.
TEST(FrameworkExceptions, AbortIsNoGeneralErrorAndTheOthersAre) {
    bool generalCaughtAbort = false;
    try {
        try {
            throw UserAbortError{};
        } catch (const std::exception&) {
            generalCaughtAbort = true;
        }
    } catch (const UserAbortError&) {
    }
    EXPECT_FALSE(generalCaughtAbort);
    EXPECT_THROW(throw DriverIdleError(), std::exception);
    EXPECT_STREQ(DriverIdleError().what(), "");
    EXPECT_THROW(throw UserSomethingError(), std::exception);
    // An empty pointer is enough, since only the handing on of the driver is checked.
    auto drv = std::shared_ptr<Driver>();
    SpamPage spam(drv);
    EXPECT_EQ(spam.driver, drv);
    EXPECT_STREQ(spam.what(), "");
}
