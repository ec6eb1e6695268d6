// The retry engine and the actions built on it.
#include "ScraperFixture.h"
#include "morvane/obj/DriverProxy.h"

#include <QElapsedTimer>
#include <future>
#include <thread>

using namespace morvane;
using namespace vxtest;
using vx::webdriver::NoSuchElementException;

// The limit counts retries, not attempts, so a limit of n gives n + 1 attempts: 0 gives one lookup
// and 1 gives two. The seven expected for DOM_PARSE_TRIES hold only while that constant is 6, so a
// change to it must be made here too.
TEST(ScraperActions, AttemptsAndWaits) {
    struct Case {
        const char* name;
        int tries;
        int attempts;
    };
    const std::vector<Case> cases = {
        {"default limit", DOM_PARSE_TRIES, 7}, {"an action's limit", 1, 2}, {"no retry", 0, 1}};
    for (const Case& c : cases) {
        ScraperFixture f;
        try {
            // No element is registered under .never, so each attempt fails in the lookup and the
            // click itself is never reached. The wait of 0.01 s keeps the seven-attempt case
            // short.
            f.scraper->_safe_action(QStringLiteral(".never"), QStringLiteral("click"), QVariant(), c.tries,
                                    UiObj::None, 0.01);
            ADD_FAILURE() << c.name;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Dom Element wasn't found after retrying") << c.name;
        }
        // Only the CSS lookups are counted. A failed attempt also falls back to XPath, which the
        // driver records as a separate call and which would otherwise double the figure.
        EXPECT_EQ(f.drv->count("find_element css selector:.never"), c.attempts) << c.name;
        // Waits and retry messages lie between attempts, so there is one fewer of each: seven
        // attempts give six. The check point runs inside every attempt, the first included, and so
        // matches the full count.
        EXPECT_EQ(f.lines_with(QStringLiteral("Waiting by _wait for: 0.01 seconds")), c.attempts - 1)
            << c.name;
        EXPECT_EQ(f.lines_with(QStringLiteral("Retrying interaction with DOM")), c.attempts - 1) << c.name;
        EXPECT_EQ(f.lines_with(QStringLiteral("Checking user event")), c.attempts) << c.name;
        EXPECT_TRUE(f.logged(QStringLiteral("Interacting with elements .never fail. retrying for: 0")))
            << c.name;
        EXPECT_TRUE(f.logged(QStringLiteral("Element:None"))) << c.name;
        // The retry counter lives in the scraper and not in the call. It has to be back at 0 after
        // a failure too, or the next action would start with part of its limit used up.
        EXPECT_EQ(f.scraper->tries(), 0) << c.name;
    }
    // The interface's actions make two attempts with the scraper's safe wait.
    ScraperFixture b(true, QStringLiteral("brute2"));
    EXPECT_THROW(b.scraper->safe_click(QStringLiteral(".never")), std::runtime_error);
    EXPECT_EQ(b.drv->count("find_element css selector:.never"), 2);
}

// A success after a retry costs two waits: one between the failed attempt and the next, and one
// after the click that worked.
TEST(ScraperActions, ALateElementIsClickedOnTheRetryAndTriesAreReset) {
    ScraperFixture f;
    auto btn = f.drv->make_element("button");
    int lookups = 0;
    f.drv->on_find = [&](By by, const std::string&) -> ElementPtr {
        // The order of the two tests matters: an XPath lookup stops at the first one and leaves
        // the counter alone. So the first attempt's CSS lookup makes it 1 and throws, its XPath
        // fall-back throws uncounted, and the second attempt's CSS lookup makes it 2 and gets the
        // button.
        if (by != By::CSS_SELECTOR || ++lookups < 2)
            throw NoSuchElementException("not yet");
        return btn;
    };
    QElapsedTimer t;
    t.start();
    f.scraper->_safe_action(QStringLiteral(".late"), QStringLiteral("click"), QVariant(), 1, UiObj::None,
                            0.2);
    EXPECT_EQ(btn->clicks, 1);
    // Two waits of 0.2 s come to 400 ms; the bound leaves 20 ms for timer inaccuracy.
    EXPECT_GE(t.elapsed(), 380) << "a wait before the retry and one after it";
    EXPECT_EQ(f.lines_with(QStringLiteral("Waiting by _wait for: 0.2 seconds")), 2);
    EXPECT_EQ(f.scraper->tries(), 0);
}

// The first attempt fails at once and the action goes into a wait of 5 s, so the abort at 300 ms
// falls inside that wait. Ending within 2 s shows that the wait was cut short rather than served.
TEST(ScraperActions, AbortDuringARetryWaitEndsTheAction) {
    ScraperFixture f;
    auto ab = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        f.scraper->abort();
    });
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(f.scraper->_safe_action(QStringLiteral(".never"), QStringLiteral("click"), QVariant(), 6,
                                         UiObj::None, 5),
                 UserAbortError);
    EXPECT_LT(t.elapsed(), 2000);
    // The helper thread uses the fixture's scraper, so its task is collected before the results
    // are read.
    ab.get();
    // The counter is reset on the way out through an abort as well, not just after success or
    // after the last retry.
    EXPECT_EQ(f.scraper->tries(), 0);
    EXPECT_EQ(f.drv->count("find_element css selector:.never"), 1) << "no attempt after the abort";
}

// A time-out with the renderer message is taken as a click that went through. safe_click has a
// second attempt available, so treating the exception as a failure would click the link again and
// make the count 2.
TEST(ScraperActions, RendererTimeOutCountsAsDone) {
    ScraperFixture f;
    auto link = f.drv->make_element("a");
    link->on_click = [] {
        throw vx::webdriver::TimeoutException("timeout: Timed out receiving message from renderer: 10");
    };
    f.drv->put(By::CSS_SELECTOR, "a.next", link);
    EXPECT_NO_THROW(f.scraper->safe_click(QStringLiteral("a.next")));
    EXPECT_EQ(link->clicks, 1) << "no retry";
    EXPECT_TRUE(f.logged(QStringLiteral("counted as done")));
    bool warned = false;
    // The records are searched directly because the level has to be WARNING as well as the text
    // being present.
    for (const auto& r : f.logs->records())
        if (r.level == vx::log::Level::WARNING && r.message.contains(QStringLiteral("Renderer time-out")))
            warned = true;
    EXPECT_TRUE(warned);
}

TEST(ScraperActions, TextFieldsKeysAndSelects) {
    ScraperFixture f(true);
    auto field = f.drv->make_element("input");
    field->value = "old";
    f.drv->put(By::CSS_SELECTOR, "#f", field);
    f.scraper->fill_text(QStringLiteral("#f"), QStringLiteral("new"));
    EXPECT_EQ(field->value, "new");
    // With false as the last argument the field isn't cleared first, so "+" is added to "new". The
    // call above used the default and replaced "old".
    f.scraper->fill_text(QStringLiteral("#f"), QStringLiteral("+"), false);
    EXPECT_EQ(field->value, "new+");
    f.scraper->prepend_text(QStringLiteral("#f"), QStringLiteral("A"));
    // The text is preceded by Ctrl+Home to move the cursor to the start. The scripted field has no
    // cursor and just appends the keys it is sent, so the key codes show up in the value in
    // sending order.
    EXPECT_EQ(field->value, "new+" + vx::webdriver::Keys::CONTROL + vx::webdriver::Keys::HOME + "A");
    field->value.clear();
    f.scraper->safe_submit(QStringLiteral("#f"), QStringLiteral("q"));
    EXPECT_EQ(field->value, "q" + vx::webdriver::Keys::ENTER);

    auto select = f.drv->make_element("select");
    std::vector<ScriptedElementPtr> options;
    for (int i = 0; i < 3; ++i) {
        auto o = f.drv->make_element("option");
        o->properties["index"] = i;
        o->attributes["value"] = "v" + std::to_string(i);
        o->on_click = [o] { o->selected = true; };
        options.push_back(o);
        // Children are stored under the strategy and selector joined by a colon. Each option is
        // entered twice, so it can be found in the list of option tags and also directly by its
        // value.
        select->children["tag name:option"].push_back(o);
        select->children["css selector:option[value=\"v" + std::to_string(i) + "\"]"] = {o};
    }
    f.drv->put(By::CSS_SELECTOR, "#s", select);
    // Without a value the option is chosen by its index property.
    f.scraper->select_option(QStringLiteral("#s"), 2);
    EXPECT_TRUE(options[2]->selected);
    // A given value takes precedence over the index: index 2 with "v1" selects option 1. Option 2
    // is still selected from the call before, so option 0 is the one checked for being untouched.
    f.scraper->select_option(QStringLiteral("#s"), 2, QStringLiteral("v1"));
    EXPECT_TRUE(options[1]->selected);
    EXPECT_FALSE(options[0]->selected);
    EXPECT_THROW(f.scraper->select_option(QStringLiteral("#f"), 0), std::runtime_error)
        << "not a drop-down list";
}

TEST(ScraperActions, TypedSecretsStayOutOfTheLogs) {
    ScraperFixture f(true);
    auto field = f.drv->make_element("input");
    f.drv->put(By::CSS_SELECTOR, "#pw", field);
    const QString secret = QStringLiteral("S3cr3t!pw");
    f.scraper->fill_text(QStringLiteral("#pw"), secret);
    f.scraper->safe_submit(QStringLiteral("#pw"), secret);
    f.scraper->send_string(secret);
    // The failure path writes its own messages about the action and its retry, and these must
    // leave out the text as well.
    EXPECT_THROW(f.scraper->fill_text(QStringLiteral("#missing"), secret), std::runtime_error);
    // The text appears once, followed by Enter, so safe_submit replaced what fill_text had left in
    // the field. The keys of send_string go through the driver's actions and don't reach this
    // value.
    EXPECT_EQ(field->value, (secret + QString::fromStdString(vx::webdriver::Keys::ENTER)).toStdString());
    EXPECT_FALSE(f.all_text().contains(secret)) << f.all_text().toStdString();
    EXPECT_TRUE(f.logged(QStringLiteral("Sending keys: 9 characters")));
    // One key press per character, each after a pause of 0.1 s.
    const Json keys = f.drv->last_actions["actions"][0]["actions"];
    // Each character takes three entries beginning with its pause, so nine characters give 27.
    EXPECT_EQ(keys.size(), 9u * 3u);
    EXPECT_EQ(keys[0]["type"], "pause");
    f.scraper->send_string(QString());
    EXPECT_EQ(f.drv->count("perform_actions"), 1) << "nothing sent for an empty text";
}

TEST(ScraperActions, ClickAllByClassGoesOnAfterAFailureButNotAfterAnAbort) {
    ScraperFixture f(true);
    std::vector<ScriptedElementPtr> buttons;
    for (int i = 0; i < 4; ++i) {
        auto b = f.drv->make_element("button");
        // Putting several elements under one selector builds a list, so .more matches four
        // buttons.
        f.drv->put(By::CSS_SELECTOR, ".more", b);
        buttons.push_back(b);
    }
    // This button fails at each click, so both attempts of its action are used up before the loop
    // goes on to the next one.
    buttons[1]->on_click = [] { throw vx::webdriver::ElementClickInterceptedException("intercepted"); };
    f.scraper->safe_click_all_by_class(QStringLiteral(".more"));
    EXPECT_EQ(buttons[0]->clicks, 1);
    EXPECT_EQ(buttons[1]->clicks, 2) << "a retried click clicks the same element";
    EXPECT_EQ(buttons[2]->clicks, 1);
    EXPECT_EQ(buttons[3]->clicks, 1);
    EXPECT_TRUE(f.logged(QStringLiteral("Non fatal, but can lead to data loss for item # 1")));
    // One scroll for each button, not for each attempt: button 1 is clicked twice but scrolled to
    // once.
    EXPECT_EQ(f.drv->count("execute_script arguments[0].scrollIntoView(true);"), 4);

    // The abort is requested from inside the click, on the thread that runs the loop. It is an
    // abort and not an ordinary click failure, so it must pass through the handling that lets the
    // loop continue.
    buttons[1]->on_click = [&] { f.scraper->abort(); };
    for (auto& b : buttons)
        b->clicks = 0;
    EXPECT_THROW(f.scraper->safe_click_all_by_class(QStringLiteral(".more")), UserAbortError);
    EXPECT_EQ(buttons[2]->clicks, 0) << "the abort ends the whole operation";

    ScraperFixture none(true, QStringLiteral("none"));
    EXPECT_NO_THROW(none.scraper->safe_click_all_by_class(QStringLiteral(".nothing")));
}

TEST(ScraperActions, ScrollFramesAndUriChanges) {
    ScraperFixture f(true);
    f.drv->on_script = [](const std::string& s, const Json&) -> Json {
        // With a height of 12 the scroll starts at 1 and goes on in steps of 5: 1, 6, 11. The next
        // position, 16, would lie past the end.
        if (s == "return document.body.scrollHeight")
            return 12;
        return Json(Json::value_t::discarded);
    };
    f.scraper->scroll_to_bottom();
    std::vector<std::string> scrolls;
    for (const auto& c : f.drv->calls())
        if (c.rfind("execute_script window.scrollTo", 0) == 0)
            scrolls.push_back(c);
    EXPECT_EQ(scrolls, (std::vector<std::string>{"execute_script window.scrollTo(0, 1);",
                                                 "execute_script window.scrollTo(0, 6);",
                                                 "execute_script window.scrollTo(0, 11);"}));
    auto frame = f.drv->make_element("iframe");
    f.drv->put(By::CSS_SELECTOR, "iframe.pay", frame);
    f.scraper->switch_frame(QStringLiteral("iframe.pay"));
    EXPECT_EQ(f.drv->count("switch_to_frame " + frame->id()), 1);

    f.drv->url = "http://127.0.0.1/b";
    EXPECT_TRUE(f.scraper->wait_for_uri_change(QStringLiteral("http://127.0.0.1/a"), 1));
    QElapsedTimer t;
    t.start();
    // The address already equals the given one, so the full second passes. Running out of time is
    // reported as false and not as an exception.
    EXPECT_FALSE(f.scraper->wait_for_uri_change(QStringLiteral("http://127.0.0.1/b"), 1));
    EXPECT_GE(t.elapsed(), 900);
}

TEST(ScraperActions, TypedSecretsStayOutOfTheLogsThroughTheProxy) {
    ScraperFixture f(true, QStringLiteral("proxied"));
    // The proxy logs the calls it passes on, which makes it a second place where typed text could
    // reach the logs.
    f.scraper->set_driver(std::make_shared<DriverProxy>(*f.scraper, f.drv));
    auto field = f.drv->make_element("input");
    f.drv->put(By::CSS_SELECTOR, "#pw", field);
    const QString secret = QStringLiteral("Pa55-w0rd!");
    f.scraper->fill_text(QStringLiteral("#pw"), secret);
    f.scraper->send_string(secret);
    // Shows that the calls went through the proxy; without this the next check could pass simply
    // because the proxy had logged nothing.
    EXPECT_TRUE(f.logged(QStringLiteral("Calling driver.")));
    EXPECT_FALSE(f.all_text().contains(secret)) << f.all_text().toStdString();
}
