// Each WebDriver command of the client against Debian's headless chromium through chromedriver,
// on the fixture site; then the error table: each failure a real browser gives, as its class.
#include "lib/webdriver/ActionChains.h"
#include "lib/webdriver/Keys.h"
#include "lib/webdriver/Select.h"
#include "lib/webdriver/WebDriver.h"
#include "support/BrowserFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace wd = vx::webdriver;
using wd::By;
using wd::Json;

namespace {

// One slot shared by two lambdas of the error table: the preparing step stores an element in it
// and the failing step uses that same element later.
struct ElementPtrHolder {
    wd::ElementPtr e;
};

// Cuts white space at the end only, so "a b \n" becomes "a b" and inner spaces stay. The cast
// matters because isspace is undefined for a negative char, which a UTF-8 byte may be.
std::string trim(std::string t) {
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
        t.pop_back();
    return t;
}

// Members are destroyed in reverse order: the session handle first, then the driver process, then
// the site the browser was loading from. TearDown runs before that, while the driver can still
// take the quit.
class WebDriverCommands : public ::testing::Test {
protected:
    void SetUp() override {
        VX_REQUIRE_BROWSER();
        // The driver has to run before the session is started, since both the address and the
        // capabilities come from it.
        service = std::make_unique<vxtest::ChromeDriverService>();
        s = wd::WebDriver::start_session(service->url(), Json::parse(service->headless_capabilities_json()));
    }
    void TearDown() override {
        if (s.valid()) {
            // Some tests leave a session or driver that can no longer answer. An exception leaving
            // TearDown would be reported as a failure of a test that had passed.
            try {
                s.quit();
            } catch (const std::exception&) {
            }
        }
    }
    vxtest::FixtureSite site;
    std::unique_ptr<vxtest::ChromeDriverService> service;
    wd::WebDriver s;
};

TEST_F(WebDriverCommands, NavigationAndPageValues) {
    s.get(site.url("/"));
    EXPECT_EQ(s.current_url(), site.url("/"));
    EXPECT_EQ(s.title(), "Fixture");
    EXPECT_NE(s.page_source().find("<p id=\"hello\">Hello</p>"), std::string::npos);
    // A second page is loaded to give the history two entries, so back has somewhere to go and
    // forward can return to the form.
    s.get(site.url("/form"));
    s.back();
    EXPECT_EQ(s.title(), "Fixture");
    s.forward();
    EXPECT_EQ(s.title(), "form");
    // The form page was requested by the steps above, so the record is emptied first and the count
    // of one belongs to the refresh alone.
    site.clear_requests();
    s.refresh();
    EXPECT_EQ(site.requests_to("/form").size(), 1u) << "refresh loads the page again";
}

TEST_F(WebDriverCommands, ScriptsTakeAndAnswerElementsAndValues) {
    s.get(site.url("/form"));
    const auto input = s.find_element(By::ID, "name");
    // One round trip for three kinds of value: a property read in the page, a number computed
    // there (41 + 1 = 42), and the element itself, which returns as a reference and must carry the
    // same id it was sent with.
    const Json answer = s.execute_script("return [arguments[0].value, arguments[1] + 1, arguments[0]];",
                                         Json::array({input->reference(), 41}));
    EXPECT_EQ(answer[0], "old");
    EXPECT_EQ(answer[1], 42);
    const auto back = s.to_element(answer[2]);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id(), input->id());
    // A plain number is no element reference, and to_element answers that with an empty pointer
    // instead of an exception.
    EXPECT_FALSE(s.to_element(Json(3)));
    EXPECT_EQ(s.execute_script("return arguments.length", Json()), 0) << "null passes no arguments";
    EXPECT_EQ(s.execute_script("return arguments[0]", Json("one")), "one")
        << "a single value is one argument";
    // The driver appends its callback after the caller's arguments. With one argument passed,
    // arguments[0] is "t" and arguments[1] is the callback, hence the lookup by length - 1. The
    // timer makes the answer arrive after the script body has returned.
    const Json async = s.execute_async_script("const done = arguments[arguments.length - 1];"
                                              "setTimeout(() => done({status: 7, text: arguments[0]}), 50);",
                                              Json::array({"t"}));
    EXPECT_EQ(async["status"], 7);
    EXPECT_EQ(async["text"], "t");
}

TEST_F(WebDriverCommands, LookupsByEveryStrategyAndFromElements) {
    s.get(site.url("/table?rows=3&cols=2"));
    struct Case {
        By by;
        const char* value;
        size_t count;
    };
    // Three rows of two columns give 6 cells and 3 rows in 1 table. The zero counts show that
    // find_elements answers a lookup without matches with an empty list, where find_element
    // raises.
    const std::vector<Case> cases = {
        {By::CSS_SELECTOR, "td.cell", 6}, {By::XPATH, "//td", 6},          {By::TAG_NAME, "tr", 3},
        {By::CLASS_NAME, "cell", 6},      {By::ID, "results", 1},          {By::NAME, "nothing", 0},
        {By::LINK_TEXT, "none", 0},       {By::PARTIAL_LINK_TEXT, "n", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.find_elements(c.by, c.value).size(), c.count) << wd::by_name(c.by) << " " << c.value;
    const auto table = s.find_element(By::ID, "results");
    const auto rows = table->find_elements(By::TAG_NAME, "tr");
    ASSERT_EQ(rows.size(), 3u);
    // Rows and columns count from 0 in the cell text. A lookup from the second row must give r1c0;
    // one that searched the whole document would give r0c0.
    EXPECT_EQ(rows[1]->find_element(By::CSS_SELECTOR, "td")->text(), "r1c0");
    EXPECT_EQ(table->tag_name(), "table");
}

TEST_F(WebDriverCommands, ShadowRootsAreReachedByReferenceAndLookup) {
    s.get(site.url("/shadow"));
    // A document lookup does not cross a shadow boundary, so the path goes host, root, child, then
    // the child's own root. The innermost element can be reached by CSS only from that last root.
    const auto host = s.find_element(By::CSS_SELECTOR, ".parent-element");
    const auto root = host->shadow_root();
    ASSERT_TRUE(root->is_shadow_root());
    const auto child = root->find_element(By::CSS_SELECTOR, "shadow-child");
    const auto deep = child->shadow_root()->find_element(By::CSS_SELECTOR, ".nested-child");
    EXPECT_EQ(deep->get_attribute("value").value_or(""), "deep");
    // The same root as a script answers it, and passed back into a script.
    const auto viaScript =
        s.to_element(s.execute_script("return arguments[0].shadowRoot", Json::array({host->reference()})));
    ASSERT_TRUE(viaScript);
    // The reference in a script's answer must be recognised as a shadow root and not as an
    // element, or the lookup below would go to the wrong kind of command.
    EXPECT_TRUE(viaScript->is_shadow_root());
    EXPECT_EQ(viaScript->find_elements(By::CSS_SELECTOR, ".in-shadow").size(), 1u);
    EXPECT_EQ(s.execute_script("return arguments[0].querySelector('.in-shadow').textContent",
                               Json::array({viaScript->reference()})),
              "in shadow");
    // Roots and elements share one pointer type, so this misuse compiles and has to fail at run
    // time.
    EXPECT_THROW(viaScript->click(), wd::WebDriverException) << "a shadow root is no element";
    EXPECT_TRUE(s.execute_script("return arguments[0].shadowRoot",
                                 Json::array({s.find_element(By::ID, "closedhost")->reference()}))
                    .is_null())
        << "a closed root reads as null";
}

TEST_F(WebDriverCommands, ElementOperationsAndSelect) {
    s.get(site.url("/form"));
    const auto name = s.find_element(By::ID, "name");
    EXPECT_EQ(name->get_property("value"), "old");
    // Typing adds to what the field holds, so "old" and " new" make "old new". Replacing the text
    // needs clear() first.
    name->send_keys(" new");
    EXPECT_EQ(name->get_property("value"), "old new");
    // Both keys go in one call because a modifier sent to an element is released when that call
    // ends. The ">" of the next call is therefore typed as plain text, at the place Home moved to.
    name->send_keys(wd::Keys::CONTROL + wd::Keys::HOME);
    name->send_keys(">");
    EXPECT_EQ(name->get_property("value"), ">old new") << "Control+Home moves to the start";
    name->clear();
    EXPECT_EQ(name->get_property("value"), "");
    // A missing attribute is an empty optional, which keeps it apart from an attribute whose value
    // is the empty string.
    EXPECT_FALSE(name->get_attribute("nothing").has_value());
    EXPECT_TRUE(name->is_displayed());
    EXPECT_TRUE(name->is_enabled());
    s.find_element(By::ID, "btn")->click();
    EXPECT_EQ(s.find_element(By::ID, "out")->text(), "clicked");

    wd::Select sel(s.find_element(By::ID, "sel"));
    EXPECT_EQ(sel.options().size(), 3u);
    // The index counts from 0, so 2 picks the third option, Gamma. Each later choice must replace
    // the one before, which is why first_selected_option is enough to check it.
    sel.select_by_index(2);
    EXPECT_EQ(sel.first_selected_option()->text(), "Gamma");
    sel.select_by_value("b");
    EXPECT_EQ(sel.first_selected_option()->get_attribute("value").value_or(""), "b");
    EXPECT_TRUE(sel.options()[1]->is_selected());
    sel.select_by_visible_text("Alpha");
    EXPECT_EQ(sel.first_selected_option()->text(), "Alpha");
    // A value or index without an option raises an error. The constructor checks the tag too, so a
    // text input is refused before a choice can be made.
    EXPECT_THROW(sel.select_by_value("zz"), wd::NoSuchElementException);
    EXPECT_THROW(sel.select_by_index(9), wd::NoSuchElementException);
    EXPECT_THROW(wd::Select{name}, wd::UnexpectedTagNameException);
}

TEST_F(WebDriverCommands, KeyActionsTypeIntoTheFocusedElement) {
    s.get(site.url("/form"));
    // Key actions name no target and go to whatever has the focus, so the click must come first.
    s.find_element(By::ID, "keys")->click();
    wd::ActionChains a;
    // The chain only collects steps here. The browser sees nothing until perform_actions sends
    // them as one command.
    for (const char c : std::string("ab"))
        a.pause(0.1).send_keys(std::string(1, c));
    // Control is held around x alone. The page then sees a shortcut and not a letter, so the log
    // shows x+ctrl while the field keeps "ab".
    a.key_down(wd::Keys::CONTROL).send_keys("x").key_up(wd::Keys::CONTROL).send_keys(wd::Keys::ENTER);
    s.perform_actions(a.to_json());
    // Clears the input state the driver keeps between action commands, so no key counts as still
    // pressed afterwards.
    s.release_actions();
    // Control is logged as Control+ctrl because its own key-down event already reports the
    // modifier as set.
    EXPECT_EQ(trim(s.find_element(By::ID, "log")->text()), "a b Control+ctrl x+ctrl Enter");
    EXPECT_EQ(s.find_element(By::ID, "keys")->get_property("value"), "ab");
}

TEST_F(WebDriverCommands, CookiesWindowsFramesAlerts) {
    s.get(site.url("/cookies/set?name=seen&value=1"));
    const Json cookies = s.get_cookies();
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0]["name"], "seen");
    // A cookie is added for the page that is loaded, so the session must already be on the site.
    // No domain is given, and the browser takes that of the page.
    s.add_cookie({{"name", "added"}, {"value", "2"}});
    EXPECT_EQ(s.get_cookie("added")["value"], "2");
    s.delete_cookie("added");
    EXPECT_THROW(s.get_cookie("added"), wd::NoSuchCookieException);
    s.delete_all_cookies();
    EXPECT_TRUE(s.get_cookies().empty());

    s.get(site.url("/popup"));
    // Noted before the click, because the pop-up's handle is later found as the one that differs
    // from this.
    const std::string first = s.current_window_handle();
    s.find_element(By::ID, "open")->click();
    // The window opens some time after the click returns. The loop polls for up to 100 times 50
    // ms, about 5 seconds, and the assertion below then reports a window that did not come.
    for (int i = 0; i < 100 && s.window_handles().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto handles = s.window_handles();
    ASSERT_EQ(handles.size(), 2u) << "the pop-up opened a window";
    // WebDriver promises no order for the handles, so the new one is picked by comparison and not
    // by position.
    const std::string popup = handles[0] == first ? handles[1] : handles[0];
    s.switch_to_window(popup);
    // A window has a handle before its page has loaded, so the title is polled as well.
    for (int i = 0; i < 100 && s.title() != "child"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(s.title(), "child");
    s.close_window();
    // Closing a window does not select another. Until the switch, commands would still be aimed at
    // the closed window and fail.
    s.switch_to_window(first);
    // new_window leaves the session in the new tab, as the next check shows, so close_window
    // closes that tab and not the first window.
    const std::string tab = s.new_window("tab");
    EXPECT_EQ(s.current_window_handle(), tab);
    s.close_window();
    s.switch_to_window(first);

    s.find_element(By::ID, "alert")->click();
    // The text has to be read while the alert is open, and accepting it closes it.
    EXPECT_EQ(s.alert_text(), "fixture alert");
    s.accept_alert();

    s.get(site.url("/iframe"));
    // The frame is entered by element here and by index below. Lookups see just the current frame,
    // so #inside disappears on return to the parent; find_elements is used because its empty list
    // can be counted.
    s.switch_to_frame(s.find_element(By::ID, "frame"));
    EXPECT_EQ(s.find_element(By::ID, "inside")->text(), "inside frame");
    s.switch_to_parent_frame();
    EXPECT_EQ(s.find_elements(By::ID, "inside").size(), 0u);
    s.switch_to_frame(0);
    EXPECT_EQ(s.find_elements(By::ID, "inside").size(), 1u);
    // A null frame selects the top-level document, whatever the depth.
    s.switch_to_frame(nullptr);
    EXPECT_EQ(s.find_elements(By::ID, "frame").size(), 1u);
}

TEST_F(WebDriverCommands, ScreenshotsAndDevToolsCommands) {
    s.get(site.url("/form"));
    const std::string png = s.get_screenshot_as_png();
    // A fatal check, because the signature is cut from these bytes next. A PNG starts with 8 fixed
    // bytes, of which numbers 1 to 3 spell PNG.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(s.find_element(By::ID, "btn")->screenshot_as_png().substr(1, 3), "PNG");
    const Json version = s.execute_cdp_cmd("Browser.getVersion");
    // The shorter "Chrom" matches both Chrome and Chromium builds.
    EXPECT_NE(version.value("product", std::string()).find("Chrom"), std::string::npos) << version.dump();
    // With returnByValue the answer holds the computed value itself and not a handle to a remote
    // object.
    const Json eval = s.execute_cdp_cmd("Runtime.evaluate", {{"expression", "6*7"}, {"returnByValue", true}});
    EXPECT_EQ(eval["result"]["value"], 42);
}

TEST_F(WebDriverCommands, TheHttpWaitOutlastsTheDriversOwnTimeouts) {
    // The two limits differ so that the check shows which one counts: the HTTP wait is built on
    // the longer, 2 seconds, plus the margin. Were it shorter than the driver's limit, the client
    // would give up before the driver's own timeout answer came.
    s.set_page_load_timeout(2);
    s.set_script_timeout(1);
    EXPECT_DOUBLE_EQ(s.http_wait(), 2 + wd::WebDriver::HTTP_MARGIN);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(s.get(site.url("/slow?sec=6")), wd::TimeoutException) << "the page-load time-out";
    // The page needs 6 seconds, so an end before 5.5 shows that the 2-second limit stopped the
    // load and not the arrival of the page.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.5);
    EXPECT_THROW(s.execute_async_script("/* never calls back */"), wd::TimeoutException)
        << "the script time-out";
}

// Each failure a real browser gives, as the class of its code.
TEST_F(WebDriverCommands, ErrorTable) {
    // One row per failure: prepare sets the scene, fail must throw, and is tests the class by
    // dynamic_cast, which also accepts a class derived from it.
    struct Case {
        const char* name;
        std::function<void()> prepare; // brings the page into shape (may be empty)
        std::function<void()> fail;
        std::function<bool(const std::exception&)> is;
    };
    // Makes a preparing step that loads a path of the site. The path is kept as a bare pointer, so
    // it has to be a string literal or otherwise outlive the table.
    auto page = [this](const char* p) { return [this, p] { s.get(site.url(p)); }; };
    // Declared before the table because two of its lambdas hold a reference to it.
    ElementPtrHolder held;
    const std::vector<Case> cases = {
        {"no such element", page("/form"), [this] { s.find_element(By::ID, "absent"); },
         [](const std::exception& e) {
             return dynamic_cast<const wd::NoSuchElementException*>(&e) != nullptr;
         }},
        {"invalid css selector", page("/form"), [this] { s.find_element(By::CSS_SELECTOR, "(("); },
         [](const std::exception& e) {
             return dynamic_cast<const wd::InvalidSelectorException*>(&e) != nullptr;
         }},
        {"invalid xpath", page("/form"), [this] { s.find_element(By::XPATH, "//*["); },
         [](const std::exception& e) {
             return dynamic_cast<const wd::InvalidSelectorException*>(&e) != nullptr;
         }},
        {"stale element",
         [this, &held] {
             s.get(site.url("/form"));
             held.e = s.find_element(By::ID, "name");
             // Reloading builds a new document, so the stored reference points to a node that is
             // gone, though an element with the same id exists again.
             s.refresh();
         },
         [&held] { held.e->click(); },
         [](const std::exception& e) {
             return dynamic_cast<const wd::StaleElementReferenceException*>(&e) != nullptr;
         }},
        {"javascript error", page("/form"), [this] { s.execute_script("throw new Error('boom')"); },
         [](const std::exception& e) { return dynamic_cast<const wd::JavascriptException*>(&e) != nullptr; }},
        {"no such frame", page("/form"), [this] { s.switch_to_frame(5); },
         [](const std::exception& e) {
             return dynamic_cast<const wd::NoSuchFrameException*>(&e) != nullptr;
         }},
        {"no such window",
         {},
         [this] { s.switch_to_window("no-such-handle"); },
         [](const std::exception& e) {
             return dynamic_cast<const wd::NoSuchWindowException*>(&e) != nullptr;
         }},
        {"no such alert", page("/form"), [this] { s.accept_alert(); },
         [](const std::exception& e) {
             return dynamic_cast<const wd::NoAlertPresentException*>(&e) != nullptr;
         }},
        {"no such shadow root", page("/form"), [this] { s.find_element(By::ID, "out")->shadow_root(); },
         [](const std::exception& e) {
             return dynamic_cast<const wd::NoSuchShadowRootException*>(&e) != nullptr;
         }},
        {"no such cookie", page("/form"), [this] { s.get_cookie("none"); },
         [](const std::exception& e) {
             return dynamic_cast<const wd::NoSuchCookieException*>(&e) != nullptr;
         }},
        {"invalid cookie domain", page("/form"),
         [this] {
             // The domain is not that of the loaded page, and a page may not set cookies for a
             // foreign domain.
             s.add_cookie({{"name", "x"}, {"value", "1"}, {"domain", "example.org"}});
         },
         [](const std::exception& e) {
             return dynamic_cast<const wd::InvalidCookieDomainException*>(&e) != nullptr;
         }},
        {"element not interactable",
         [this] {
             s.get(site.url("/form"));
             // A hidden element can still be found, so the lookup succeeds and the error comes
             // from the typing.
             s.execute_script("document.getElementById('name').style.display='none'");
         },
         [this] { s.find_element(By::ID, "name")->send_keys("x"); },
         [](const std::exception& e) {
             return dynamic_cast<const wd::ElementNotInteractableException*>(&e) != nullptr;
         }},
        {"element click intercepted",
         [this] {
             s.get(site.url("/form"));
             // The added div is fixed over the whole viewport and lies on top, so a click aimed at
             // the middle of the button would land on the div.
             s.execute_script(
                 "const d = document.createElement('div'); d.style = 'position:fixed;left:0;top:0;"
                 "width:100%;height:100%;background:#fff'; document.body.appendChild(d);");
         },
         [this] { s.find_element(By::ID, "btn")->click(); },
         [](const std::exception& e) {
             return dynamic_cast<const wd::ElementClickInterceptedException*>(&e) != nullptr;
         }},
        {"invalid argument", page("/form"), [this] { s.set_page_load_timeout(-1); },
         [](const std::exception& e) {
             return dynamic_cast<const wd::InvalidArgumentException*>(&e) != nullptr;
         }},
        {"unexpected alert open",
         [this] {
             s.get(site.url("/popup"));
             // The alert is left open on purpose: the script command that follows is the one that
             // runs into it.
             s.find_element(By::ID, "alert")->click();
         },
         [this] { s.execute_script("return 1"); },
         [](const std::exception& e) {
             return dynamic_cast<const wd::UnexpectedAlertPresentException*>(&e) != nullptr;
         }},
        {"unknown command",
         {},
         [this] { s.execute("GET", "/no/such/command"); },
         [](const std::exception& e) {
             return dynamic_cast<const wd::UnknownCommandException*>(&e) != nullptr;
         }},
        {"page-load timeout", [this] { s.set_page_load_timeout(1); },
         [this] { s.get(site.url("/slow?sec=4")); },
         [](const std::exception& e) { return dynamic_cast<const wd::TimeoutException*>(&e) != nullptr; }},
        {"script timeout", [this] { s.set_script_timeout(0.5); },
         [this] { s.execute_async_script("return;"); },
         [](const std::exception& e) { return dynamic_cast<const wd::TimeoutException*>(&e) != nullptr; }},
        {"tab crashed",
         {},
         [this] { s.get("chrome://crash"); },
         [](const std::exception& e) { return dynamic_cast<const wd::TabCrashedException*>(&e) != nullptr; }},
        {"invalid session id", [this] { s.quit(); }, [this] { s.current_url(); },
         [](const std::exception& e) {
             return dynamic_cast<const wd::InvalidSessionIdException*>(&e) != nullptr;
         }},
        {"driver unreachable", [this] { service->kill(); }, [this] { s.current_url(); },
         [](const std::exception& e) {
             return dynamic_cast<const wd::DriverUnreachableException*>(&e) != nullptr;
         }},
    };
    // The order of the rows matters. The shortened timeouts stay in force for later rows, so they
    // follow the ordinary page loads. The last three each take more away: the tab, then the
    // session, then the driver process. A row that needs a working page must stand before them.
    for (const auto& c : cases) {
        // An empty prepare means the row runs on whatever the row before left behind. Calling an
        // empty std::function would throw. The call is outside the try block, so a failed
        // preparation cannot pass for the expected error.
        if (c.prepare)
            c.prepare();
        try {
            c.fail();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::exception& e) {
            // typeid gives the class actually thrown, which tells what the error was mapped to
            // when the check fails.
            EXPECT_TRUE(c.is(e)) << c.name << ": got " << typeid(e).name() << ": " << e.what();
        }
    }
    // The driver has been killed as well. An empty handle leaves TearDown no session to quit.
    s = wd::WebDriver(); // quit already
}

} // namespace
