// Scraper: element lookup by CSS, XPath and shadow-DOM paths.
#include "morvane/obj/Scraper.h"

#include <QElapsedTimer>
#include <chrono>
#include <thread>

namespace morvane {

namespace {

using vx::webdriver::TimeoutException;

// The dots come on top of n, so a shortened text is n + 3 characters long.
QString cut(const QString& s, int n) {
    return s.size() > n ? s.left(n) + QStringLiteral("...") : s;
}

// A JSON string is returned as its bare text, because dump() would add quotes and escapes.
QString json_text(const Json& v) {
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
}

const char* const kFindInputScript = R"JS(function findInput(el) {
  if (!el.shadowRoot) { return null; }
  return el.shadowRoot.querySelector('input');
}
return findInput(arguments[0]);)JS";

// Searches depth first: the root's own subtree, its shadow root, then for each child the shadow
// root, the subtree and the same again one level down. It descends through children only, so a
// shadow root nested inside another shadow root is not entered.
const char* const kComprehensiveScript = R"JS(var root = arguments[0], selector = arguments[1];
function findInLightDOM(element, sel) { return element.querySelector(sel); }
function findInAllRoots(element, sel) {
  if (element.shadowRoot) {
    var inRoot = element.shadowRoot.querySelector(sel);
    if (inRoot) { return inRoot; }
  }
  var kids = element.children;
  for (var i = 0; i < kids.length; i++) {
    var child = kids[i];
    if (child.shadowRoot) {
      var m = child.shadowRoot.querySelector(sel);
      if (m) { return m; }
    }
    var light = findInLightDOM(child, sel);
    if (light) { return light; }
    var deeper = findInAllRoots(child, sel);
    if (deeper) { return deeper; }
  }
  return null;
}
var found = findInLightDOM(root, selector);
if (found) { return found; }
return findInAllRoots(root, selector);)JS";

// Looks at the root and its direct children, no deeper. An input is taken from the shadow root of
// a tag whose name contains one of the two lightning names; for other cases an attribute starting
// with lwc- marks the element whose shadow root is searched.
const char* const kLightningScript = R"JS(var root = arguments[0], selector = arguments[1];
function findLightningElement(el, sel) {
  var tag = el.tagName.toLowerCase();
  if (sel === 'input' && (tag.indexOf('lightning-input') >= 0 || tag.indexOf('lightning-primitive-input') >= 0)) {
    return el.shadowRoot.querySelector('input');
  }
  for (var i = 0; i < el.attributes.length; i++) {
    if (el.attributes[i].name.indexOf('lwc-') === 0) { return el.shadowRoot.querySelector(sel); }
  }
  return null;
}
var r = findLightningElement(root, selector);
if (r) { return r; }
for (var j = 0; j < root.children.length; j++) {
  var c = findLightningElement(root.children[j], selector);
  if (c) { return c; }
}
return null;)JS";

} // namespace

// Only a leading slash counts, so an expression such as (//a)[1] is taken for CSS here;
// _get_dom_object() still finds it through its XPath fallback.
bool Scraper::is_xpath(const QString& selector) {
    return selector.trimmed().startsWith(QLatin1Char('/'));
}

bool Scraper::is_shadow_path(const QString& selector) {
    return selector.contains(QStringLiteral("-->"));
}

// Polls every half second until the document is complete. The state is read before the time is
// checked, so a page that is already loaded passes even with a limit of 0.
void Scraper::readiness_wait() {
    QElapsedTimer t;
    t.start();
    for (;;) {
        const Json state = need_driver()->execute_script("return document.readyState");
        if (state.is_string() && state.get<std::string>() == "complete")
            return;
        if (t.elapsed() >= qint64(m_readyStateLimit * 1000))
            throw TimeoutException("the page did not reach the ready state \"complete\" within " +
                                       QString::number(m_readyStateLimit).toStdString() + " seconds",
                                   "timeout");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

// Waits for the page, then picks the search by the form of the selector. XPath gets one try, while
// CSS falls back to XPath when it throws. The last error is logged and passed on to the caller.
ElementPtr Scraper::_get_dom_object(const QString& selector) {
    const std::string sel = selector.toStdString();
    try {
        readiness_wait();
        // Must come before the XPath test: a path such as //x-app --> input starts with a slash
        // too, and would be sent whole as one XPath expression.
        if (is_shadow_path(selector))
            return walk_shadow_path(selector);
        if (is_xpath(selector))
            return need_driver()->find_element(By::XPATH, sel);
        try {
            return need_driver()->find_element(By::CSS_SELECTOR, sel);
        } catch (const std::exception& e) {
            LOG_WARNING(*m_logger, QStringLiteral("Item not found with CSS trying XPath"));
            LOG_EXCEPTION(*m_logger, QString::fromUtf8(e.what()));
        }
        // If this fails as well, the caller sees the XPath error; the CSS error is only in the
        // log.
        return need_driver()->find_element(By::XPATH, sel);
    } catch (const std::exception& e) {
        LOG_ERROR(*m_logger, QStringLiteral("Failed to find element with selector: ") + selector);
        LOG_EXCEPTION(*m_logger, QString::fromUtf8(e.what()));
        throw;
    }
}

// Follows a path such as x-app --> x-field --> input from left to right. The first part is
// searched in the document and may be XPath or CSS; each later part is CSS, searched from the
// element found just before it. The element of the last part is the result.
ElementPtr Scraper::walk_shadow_path(const QString& selector) {
    QStringList parts = selector.split(QStringLiteral("-->"));
    for (QString& p : parts)
        p = p.trimmed();
    const QString& base = parts.front();
    ElementPtr current =
        need_driver()->find_element(is_xpath(base) ? By::XPATH : By::CSS_SELECTOR, base.toStdString());
    // Read for the debug log only; the walk itself does not use the markup.
    const Json markup =
        need_driver()->execute_script("return arguments[0].outerHTML;", Json::array({current->reference()}));
    LOG_DEBUG(*m_logger, QStringLiteral("Found base element: ") + base);
    LOG_DEBUG(*m_logger, cut(json_text(markup), 300));
    for (int i = 1; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // Keeps the first error beyond its handler, so that a failed input attempt below reports
        // why the normal search failed and not its own error.
        std::exception_ptr failure;
        try {
            current = find_shadow_element(current, part);
            LOG_DEBUG(*m_logger,
                      QStringLiteral("Successfully found shadow element: '") + part + QLatin1Char('\''));
            continue;
        } catch (const std::exception& e) {
            LOG_ERROR(*m_logger, QStringLiteral("Error finding shadow element: '") + part +
                                     QStringLiteral("' from parent '") + parts[i - 1] + QLatin1Char('\''));
            LOG_EXCEPTION(*m_logger, QString::fromUtf8(e.what()));
            failure = std::current_exception();
        }
        // The extra attempt needs the part to be exactly input and at least two parts before it.
        // In x-app --> x-field --> input the index is 2 and it runs; in x-field --> input the
        // index is 1 and the error goes out at once.
        if (part != QLatin1String("input") || i < 2)
            std::rethrow_exception(failure);
        ElementPtr input;
        try {
            input = need_driver()->to_element(
                need_driver()->execute_script(kFindInputScript, Json::array({current->reference()})));
        } catch (const std::exception& e) {
            LOG_DEBUG(*m_logger,
                      QStringLiteral("Special input handling failed: ") + QString::fromUtf8(e.what()));
            std::rethrow_exception(failure);
        }
        if (!input)
            std::rethrow_exception(failure);
        LOG_DEBUG(*m_logger, QStringLiteral("Found input element through special handling"));
        current = input;
    }
    return current;
}

// An element with a shadow root is searched there and nowhere else, and a miss throws. Only an
// element without one goes through the three wider searches below. Success always returns a
// non-null element.
ElementPtr Scraper::find_shadow_element(const ElementPtr& parent, const QString& css_selector) {
    LOG_DEBUG(*m_logger,
              QStringLiteral("Finding shadow element: '") + css_selector + QStringLiteral("' within parent"));
    const ElementPtr root = need_driver()->to_element(
        need_driver()->execute_script("return arguments[0].shadowRoot", Json::array({parent->reference()})));
    if (root) {
        try {
            return root->find_element(By::CSS_SELECTOR, css_selector.toStdString());
        } catch (const std::exception&) {
            LOG_DEBUG(*m_logger, QStringLiteral("Shadow root content for debugging:"));
            // Logs what the root really holds before the search error is thrown on.
            const Json html = need_driver()->execute_script("return arguments[0].shadowRoot.innerHTML;",
                                                            Json::array({parent->reference()}));
            LOG_DEBUG(*m_logger, cut(json_text(html), 500));
            throw;
        }
    }
    LOG_WARNING(*m_logger, QStringLiteral("No shadow root found on element. Trying alternative approaches."));
    struct Search {
        const char* script;
        const char* success;
        const char* failure;
    };
    // The selector is always a script argument, never part of the script's text.
    const Search searches[] = {
        {"return arguments[0].querySelector(arguments[1]);", "Found element through direct querySelector",
         "Direct querySelector failed: "},
        {kComprehensiveScript, "Found element through comprehensive DOM search",
         "Comprehensive DOM search failed: "},
        {kLightningScript, "Found element through Lightning component search",
         "Lightning component search failed: "},
    };
    const Json args = Json::array({parent->reference(), css_selector.toStdString()});
    // Runs from the plain query to the wider ones and stops at the first element found. A null
    // result or an exception just moves on to the next search, which is why errors are logged at
    // debug level.
    for (const Search& s : searches) {
        try {
            ElementPtr found = need_driver()->to_element(need_driver()->execute_script(s.script, args));
            if (found) {
                LOG_DEBUG(*m_logger, QString::fromLatin1(s.success));
                return found;
            }
        } catch (const std::exception& e) {
            LOG_DEBUG(*m_logger, QString::fromLatin1(s.failure) + QString::fromUtf8(e.what()));
        }
    }
    throw std::runtime_error("Could not find shadow element '" + css_selector.toStdString() +
                             "' - No shadow root and alternatives failed");
}

QString Scraper::get_tag_name(const QString& css_selector) {
    return QString::fromStdString(_get_dom_object(css_selector)->tag_name());
}

// Unlike _get_dom_object(), this neither waits for the page nor understands shadow paths, and a
// leading space makes an XPath selector count as CSS. The second kind is tried only when the first
// one throws: an empty list is a valid answer and is returned as it is. An error from the second
// kind reaches the caller.
std::vector<ElementPtr> Scraper::_get_dom_object_list(const QString& css_selector) {
    const bool xpath = css_selector.startsWith(QLatin1Char('/'));
    try {
        return need_driver()->find_elements(xpath ? By::XPATH : By::CSS_SELECTOR, css_selector.toStdString());
    } catch (const std::exception& e) {
        LOG_WARNING(*m_logger, xpath ? QStringLiteral("Item not found with XPath trying CSS ")
                                     : QStringLiteral("Item not found with CSS trying XPath"));
        LOG_EXCEPTION(*m_logger, QString::fromUtf8(e.what()));
    }
    return need_driver()->find_elements(xpath ? By::CSS_SELECTOR : By::XPATH, css_selector.toStdString());
}

// True only when one single pass finds every selector; a missing one ends the pass, and the next
// pass starts again from the first. An empty list gives false, after the initial wait. Selectors
// are CSS only.
bool Scraper::check_elements_exist(const QStringList& elements, double wait_time) {
    _wait(_safe_wait);
    if (elements.isEmpty())
        return false;
    QElapsedTimer t;
    t.start();
    for (;;) {
        bool all = true;
        for (const QString& sel : elements) {
            try {
                // An abort must get out, while other exceptions just mean that the element is not
                // there yet.
                need_driver()->find_element(By::CSS_SELECTOR, sel.toStdString());
            } catch (const UserAbortError&) {
                throw;
            } catch (...) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
        if (t.elapsed() >= static_cast<qint64>(wait_time * 1000))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

// Waits only for selectors that contain a dot or a hash; a bare tag such as table returns at once
// without a look at the page. The limit is scaled: max_wait 10 with a scale of 1.5 gives 15
// seconds before TimeoutException.
void Scraper::wait_for_element_load(const QString& css_selector, double max_wait) {
    if (!css_selector.contains(QLatin1Char('.')) && !css_selector.contains(QLatin1Char('#')))
        return;
    const double limit = max_wait * m_elementWaitScale;
    QElapsedTimer t;
    t.start();
    for (;;) {
        try {
            if (!need_driver()->find_elements(By::CSS_SELECTOR, css_selector.toStdString()).empty())
                return;
        } catch (const vx::webdriver::NoSuchElementException&) {
        }
        if (t.elapsed() >= static_cast<qint64>(limit * 1000))
            throw TimeoutException("no element matched '" + css_selector.toStdString() + "' within " +
                                       QString::number(limit).toStdString() + " seconds",
                                   "timeout");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

} // namespace morvane
