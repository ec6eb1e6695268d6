// Selector kinds, the shadow-DOM walk with its fall-backs, lists and waits.
#include "ScraperFixture.h"

#include <QElapsedTimer>

using namespace morvane;
using namespace vxtest;
using vx::webdriver::NoSuchElementException;

// A selector that begins with two slashes, leading blanks aside, goes straight to XPath. Other
// selectors are tried as CSS first and as XPath when that finds nothing, so a miss costs two
// lookups for .missing but one for //nothing.
TEST(ScraperLookup, SelectorKindsChooseTheStrategy) {
    struct Case {
        const char* selector;
        std::vector<std::string> finds; // find_element calls in order
        bool found;
    };
    ScraperFixture f(true);
    auto el = f.drv->make_element("div");
    f.drv->put(By::CSS_SELECTOR, ".a", el);
    f.drv->put(By::XPATH, "//div", el);
    // The blanks are kept when the selector is passed on, so this form needs an entry of its own.
    f.drv->put(By::XPATH, "  //div", el);
    f.drv->put(By::XPATH, "(//div)[1]", el);
    // The case "(//div)[1]" is valid XPath but begins with a bracket. It is therefore tried as
    // CSS, fails, and is found by the fall-back.
    const std::vector<Case> cases = {
        {".a", {"find_element css selector:.a"}, true},
        {"//div", {"find_element xpath://div"}, true},
        {"  //div", {"find_element xpath:  //div"}, true},
        {"(//div)[1]", {"find_element css selector:(//div)[1]", "find_element xpath:(//div)[1]"}, true},
        {".missing", {"find_element css selector:.missing", "find_element xpath:.missing"}, false},
        {"//nothing", {"find_element xpath://nothing"}, false},
    };
    for (const Case& c : cases) {
        // Calls and logs are counted for each case, so what the previous case left has to go
        // first.
        f.drv->clear_calls();
        f.logs->clear();
        const QString sel = QString::fromLatin1(c.selector);
        if (c.found) {
            EXPECT_EQ(f.scraper->_get_dom_object(sel), el) << c.selector;
        } else {
            EXPECT_THROW(f.scraper->_get_dom_object(sel), NoSuchElementException) << c.selector;
            EXPECT_TRUE(f.logged(QStringLiteral("Failed to find element with selector: ") + sel))
                << c.selector;
        }
        std::vector<std::string> finds;
        for (const auto& call : f.drv->calls())
            if (call.rfind("find_element", 0) == 0)
                finds.push_back(call);
        EXPECT_EQ(finds, c.finds) << c.selector;
        // Readiness is asked once for the whole lookup; the fall-back to XPath doesn't ask again.
        EXPECT_EQ(f.drv->count("execute_script return document.readyState"), 1) << c.selector;
        EXPECT_EQ(f.logged(QStringLiteral("Item not found with CSS trying XPath")), c.finds.size() == 2)
            << c.selector;
    }
    // The test for a shadow path looks for the arrow anywhere in the text, even inside a quoted
    // attribute value, so such a selector is treated as a path.
    EXPECT_TRUE(Scraper::is_shadow_path(QStringLiteral("a[title='-->'] b")));
    EXPECT_EQ(f.scraper->get_tag_name(QStringLiteral(".a")), QStringLiteral("div"));
}

// A lookup first polls the document's state until it is "complete". The wait ends early in two
// ways: the page gets ready, or the script itself fails and its exception reaches the caller.
TEST(ScraperLookup, ReadinessWaitBoundsEveryLookup) {
    ScraperFixture f(true);
    f.drv->put(By::CSS_SELECTOR, ".a", f.drv->make_element("div"));
    int polls = 0;
    f.drv->on_script = [&](const std::string& s, const Json&) -> Json {
        // The counter rises before it is compared: polls 1 and 2 answer "loading" and poll 3
        // answers "complete".
        if (s == "return document.readyState")
            return ++polls < 3 ? "loading" : "complete";
        return Json(Json::value_t::discarded);
    };
    EXPECT_TRUE(f.scraper->_get_dom_object(QStringLiteral(".a")));
    EXPECT_EQ(polls, 3);
    f.drv->on_script = [](const std::string& s, const Json&) -> Json {
        if (s == "return document.readyState")
            throw vx::webdriver::JavascriptException("script failed");
        return Json(Json::value_t::discarded);
    };
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(f.scraper->_get_dom_object(QStringLiteral(".a")), vx::webdriver::JavascriptException);
    EXPECT_LT(t.elapsed(), 1000) << "a failing script ends the wait at once";
}

namespace {

// base (host) -> shadow root -> "mid" -> shadow root -> "leaf"
struct ShadowPage {
    ScraperFixture f{true};
    // leaf lies below two shadow roots and plain has none. lightInput isn't a child of anything,
    // so a lookup can return it only when one of the search scripts answers with it.
    ScriptedElementPtr host, hostRoot, mid, midRoot, leaf, plain, lightInput;
    // Builds the page and answers the scraper's scripts. Children of a shadow root are stored
    // under the bare selector, without the strategy prefix used for ordinary elements. The script
    // hook keeps a pointer to this object, so a page must not be copied or moved once built.
    ShadowPage() {
        host = f.drv->make_element("my-app");
        hostRoot = f.drv->make_element("#root", true);
        host->shadow = hostRoot;
        mid = f.drv->make_element("my-panel");
        hostRoot->children["mid-el"] = {mid};
        midRoot = f.drv->make_element("#root", true);
        mid->shadow = midRoot;
        leaf = f.drv->make_element("input");
        midRoot->children["leaf-el"] = {leaf};
        plain = f.drv->make_element("div"); // no shadow root
        hostRoot->children["plain-el"] = {plain};
        lightInput = f.drv->make_element("input");
        f.drv->put(By::CSS_SELECTOR, ".parent", host);
        f.drv->on_script = [this](const std::string& s, const Json& args) -> Json {
            if (s == "return document.readyState")
                return "complete";
            auto target = args.empty() ? nullptr : f.drv->to_element(args[0]);
            // An element without a shadow root gives JSON null, which is what sends the scraper on
            // to its alternative searches.
            if (s == "return arguments[0].shadowRoot") {
                auto se = std::dynamic_pointer_cast<ScriptedElement>(target);
                return se && se->shadow ? se->shadow->reference() : Json();
            }
            if (s.rfind("return arguments[0].outerHTML", 0) == 0)
                return "<my-app></my-app>";
            // Longer than the 500 characters that the scraper logs, so that the cut can be seen.
            if (s.rfind("return arguments[0].shadowRoot.innerHTML", 0) == 0)
                return std::string(600, 'x');
            // Scripts not answered above go to the test's own function, so a test can replace the
            // searches without having to answer the readiness and shadow-root scripts again.
            return searches(s, args);
        };
    }
    // By default no search finds anything.
    std::function<Json(const std::string&, const Json&)> searches = [](const std::string&, const Json&) {
        return Json();
    };
};

} // namespace

// The first part is looked up in the page and each later part inside the shadow root of the
// element before it: .parent gives host, mid-el is found in the host's root and leaf-el in the
// root of mid. Blanks around the arrows make no difference.
TEST(ScraperLookup, ShadowPathWalksThroughOpenRoots) {
    ShadowPage p;
    EXPECT_EQ(p.f.scraper->_get_dom_object(QStringLiteral(".parent --> mid-el --> leaf-el")), p.leaf);
    EXPECT_TRUE(p.f.logged(QStringLiteral("Found base element: .parent")));
    EXPECT_TRUE(p.f.logged(QStringLiteral("Successfully found shadow element: 'leaf-el'")));
    EXPECT_EQ(p.f.scraper->_get_dom_object(QStringLiteral(".parent-->mid-el-->leaf-el")), p.leaf)
        << "no blanks";
    // A part missing inside an existing root logs the root's markup, cut to 500 characters.
    p.f.logs->clear();
    // The host has a root here but the part isn't in it. This is reported as a missing element,
    // unlike the case of a missing root, which goes on to other searches.
    EXPECT_THROW(p.f.scraper->_get_dom_object(QStringLiteral(".parent --> nothing")), NoSuchElementException);
    EXPECT_TRUE(p.f.logged(QStringLiteral("Shadow root content for debugging:")));
    EXPECT_TRUE(p.f.logged(QString(500, QLatin1Char('x')) + QStringLiteral("...")));
    EXPECT_TRUE(p.f.logged(QStringLiteral("Error finding shadow element: 'nothing' from parent '.parent'")));
    EXPECT_TRUE(p.f.logged(QStringLiteral("Failed to find element with selector: .parent --> nothing")));
    // A path ending in "-->" fails at its empty last part.
    EXPECT_ANY_THROW(p.f.scraper->_get_dom_object(QStringLiteral(".parent -->")));
}

// An element without a shadow root doesn't end the walk. Three scripts are tried in turn, the
// first one that returns an element wins, and a script that fails counts as having found nothing.
TEST(ScraperLookup, WithoutAShadowRootTheThreeSearchesRunInOrder) {
    struct Case {
        const char* name;
        int answeringSearch; // 1..3, 0: none answers, -1: the first one fails
        const char* logLine;
    };
    const std::vector<Case> cases = {
        {"direct querySelector", 1, "Found element through direct querySelector"},
        {"comprehensive search", 2, "Found element through comprehensive DOM search"},
        {"lightning search", 3, "Found element through Lightning component search"},
        {"a failing first search moves on", -1, "Direct querySelector failed: bad selector"},
        {"nothing found", 0, "No shadow root found on element. Trying alternative approaches."},
    };
    for (const Case& c : cases) {
        ShadowPage p;
        std::vector<Json> argsSeen;
        p.searches = [&](const std::string& s, const Json& args) -> Json {
            // The three scripts are told apart by their text, so rewording one of them means
            // changing the match here. Anything else stays 0 and isn't recorded.
            int which = 0;
            if (s.rfind("return arguments[0].querySelector(arguments[1]);", 0) == 0)
                which = 1;
            else if (s.find("findInAllRoots") != std::string::npos)
                which = 2;
            else if (s.find("findLightningElement") != std::string::npos)
                which = 3;
            if (which == 0)
                return Json();
            // Recorded before the failure below is raised, so a search that fails still has its
            // arguments checked.
            argsSeen.push_back(args);
            if (c.answeringSearch == -1 && which == 1)
                throw vx::webdriver::JavascriptException("bad selector");
            // With -1 the first search throws and the second one answers, which shows that the
            // walk moved on.
            if (which == c.answeringSearch || (c.answeringSearch == -1 && which == 2))
                return p.lightInput->reference();
            return Json();
        };
        // plain-el is found in the host's root but has no root itself, so the third part triggers
        // the searches. The apostrophe in that part would end a quoted string early if the
        // selector were pasted into the script text.
        const QString path = QStringLiteral(".parent --> plain-el --> it's-input");
        // With no answer the three searches run to the end, giving three recorded argument lists,
        // and the error is a plain runtime_error that names the part.
        if (c.answeringSearch == 0) {
            try {
                p.f.scraper->_get_dom_object(path);
                ADD_FAILURE() << c.name;
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(
                    e.what(),
                    "Could not find shadow element 'it's-input' - No shadow root and alternatives failed");
            }
            EXPECT_EQ(argsSeen.size(), 3u) << c.name;
        } else {
            EXPECT_EQ(p.f.scraper->_get_dom_object(path), p.lightInput) << c.name;
        }
        // Argument 0 is the element to search from and argument 1 is the selector, which must
        // arrive unchanged.
        for (const Json& a : argsSeen)
            EXPECT_EQ(a[1], "it's-input") << c.name << ": the selector goes as an argument, quotes and all";
        EXPECT_TRUE(p.f.logged(QString::fromLatin1(c.logLine))) << c.name;
    }
}

// A part named "input" has a search of its own, but only from the third part on. As the second
// part it fails without that script being run.
TEST(ScraperLookup, InputPartGetsSpecialHandlingFromTheThirdPartOn) {
    ShadowPage p;
    int special = 0;
    p.searches = [&](const std::string& s, const Json&) -> Json {
        // The counter tells the special script apart from the general searches, which find nothing
        // here.
        if (s.find("function findInput") != std::string::npos) {
            ++special;
            return p.lightInput->reference();
        }
        return Json();
    };
    // Second part "input": raised at once.
    EXPECT_ANY_THROW(p.f.scraper->_get_dom_object(QStringLiteral(".parent --> input")));
    EXPECT_EQ(special, 0);
    // Third part "input" below an element whose root has no input under that name: special handling.
    EXPECT_EQ(p.f.scraper->_get_dom_object(QStringLiteral(".parent --> mid-el --> input")), p.lightInput);
    EXPECT_EQ(special, 1);
    EXPECT_TRUE(p.f.logged(QStringLiteral("Found input element through special handling")));
}

TEST(ScraperLookup, ListsChecksAndWaits) {
    ScraperFixture f(true);
    auto a = f.drv->make_element("a");
    f.drv->put(By::CSS_SELECTOR, ".a", a);
    f.drv->put(By::CSS_SELECTOR, ".a", f.drv->make_element("a"));
    EXPECT_EQ(f.scraper->_get_dom_object_list(QStringLiteral(".a")).size(), 2u);
    // A list lookup without a match returns an empty list instead of raising, and doesn't report a
    // fall-back to XPath.
    EXPECT_TRUE(f.scraper->_get_dom_object_list(QStringLiteral(".none")).empty());
    EXPECT_FALSE(f.logged(QStringLiteral("Item not found")));

    struct Case {
        QStringList sels;
        bool expected;
    };
    f.drv->put(By::CSS_SELECTOR, ".b", f.drv->make_element("b"));
    // Each selector must match, whichever place in the list the missing one has. An empty list of
    // selectors counts as not found.
    const std::vector<Case> cases = {{{".a"}, true},
                                     {{".a", ".b"}, true},
                                     {{".a", ".none"}, false},
                                     {{".none", ".a"}, false},
                                     {{}, false}};
    for (const Case& c : cases)
        EXPECT_EQ(f.scraper->check_elements_exist(c.sels), c.expected) << c.sels.join(' ').toStdString();
    // Polled up to wait_time: an element that appears later is found.
    int lookups = 0;
    // The hook ignores the strategy, so an XPath lookup of the same text would raise the counter
    // too.
    f.drv->on_find = [&](By, const std::string& v) -> ElementPtr {
        if (v == ".late" && ++lookups >= 3)
            return a;
        throw NoSuchElementException("no");
    };
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(f.scraper->check_elements_exist({QStringLiteral(".late")}, 5));
    // The fixture is in brute mode with a safe wait of 0, so this time comes from the polling
    // itself: the element wasn't there at first and was found after a pause, well before the limit
    // of 5 s.
    EXPECT_GE(t.elapsed(), 900);
    t.restart();
    // An element that never appears uses up the second and gives false, not an exception.
    EXPECT_FALSE(f.scraper->check_elements_exist({QStringLiteral(".never")}, 1));
    EXPECT_GE(t.elapsed(), 900);
    // Removes the hook so that lookups are answered from the registered elements again, which the
    // following cases depend on.
    f.drv->on_find = nullptr;

    // wait_for_element_load: texts with "." or "#" are the CSS selectors they are.
    f.drv->put(By::CSS_SELECTOR, ".a > b", a);
    f.drv->put(By::CSS_SELECTOR, ".a.b", a);
    f.drv->put(By::CSS_SELECTOR, "#id", a);
    // The text is passed on unchanged as one CSS selector, so ".a > b" and ".a.b" aren't taken
    // apart or reduced to a class name. An element that is already there takes a single lookup.
    for (const char* s : {".a", ".a > b", ".a.b", "#id"}) {
        f.drv->clear_calls();
        EXPECT_NO_THROW(f.scraper->wait_for_element_load(QString::fromLatin1(s), 1)) << s;
        EXPECT_EQ(f.drv->count(std::string("find_elements css selector:") + s), 1) << s;
    }
    f.drv->clear_calls();
    f.scraper->wait_for_element_load(QStringLiteral("div"), 1);
    EXPECT_TRUE(f.drv->calls().empty()) << "neither dot nor hash: no wait";
    t.restart();
    // Unlike check_elements_exist, this wait reports running out of time with an exception.
    EXPECT_THROW(f.scraper->wait_for_element_load(QStringLiteral("#missing"), 1),
                 vx::webdriver::TimeoutException);
    EXPECT_GE(t.elapsed(), 900);
}

// A driver can be replaced in the middle of a lookup, between the readiness wait and the search.
// The scraper must therefore fetch its current driver again for each step instead of keeping the
// one it began with.
TEST(ScraperLookup, AfterARecoveryTheNextCallGoesToTheNewDriver) {
    ScraperFixture f(true);
    auto fresh = std::make_shared<ScriptedDriver>();
    auto el = fresh->make_element("div");
    // Only the new driver has this element, so a search on the old one would fail as well as show
    // up in its calls.
    fresh->put(By::CSS_SELECTOR, ".a", el);
    // The readiness script's call ends with a new driver in the scraper (as a proxy's recovery does).
    f.drv->on_script = [&](const std::string& s, const Json&) -> Json {
        // The swap happens while a call on the old driver is still running.
        if (s == "return document.readyState")
            f.scraper->set_driver(fresh);
        return Json(Json::value_t::discarded);
    };
    EXPECT_EQ(f.scraper->_get_dom_object(QStringLiteral(".a")), el);
    EXPECT_EQ(f.drv->count("find_element"), 0) << "the lookup went to the new driver";
}
