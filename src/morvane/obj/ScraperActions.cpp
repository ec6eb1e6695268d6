// Scraper: element actions with retries, keys, scrolling, frames.
#include "morvane/obj/Scraper.h"

#include "lib/webdriver/ActionChains.h"
#include "morvane/obj/SelectElement.h"

#include <QElapsedTimer>
#include <chrono>
#include <thread>

namespace morvane {

// Maps an action name to one call on the element. With UiObj::Select the element is first wrapped
// in a SelectElement, whose constructor throws for any other tag. An unknown name throws
// std::invalid_argument, which _safe_action() catches and retries like a failed click.
void Scraper::perform(const ElementPtr& el, UiObj ui, const QString& action, const QVariant& args) {
    const bool hasArg = args.isValid();
    if (ui == UiObj::Select) {
        SelectElement sel(el);
        if (action == QLatin1String("select_by_value"))
            return sel.select_by_value(args.toString().toStdString());
        if (action == QLatin1String("select_by_index"))
            return sel.select_by_index(args.toLongLong());
        throw std::invalid_argument("a drop-down list has no operation " + action.toStdString());
    }
    if (action == QLatin1String("click"))
        return el->click();
    if (action == QLatin1String("clear"))
        return el->clear();
    if (action == QLatin1String("send_keys"))
        return el->send_keys(hasArg ? args.toString().toStdString() : std::string());
    throw std::invalid_argument("an element has no operation " + action.toStdString());
}

// Runs one action and retries by calling itself, with the member _tries counting retries across
// the nested calls. The counter must be 0 when an outside caller enters, so success, failure and
// exceptions from the steps all set it back to 0; left at 1, it would cost the next action its
// retry. With tries = 1 there are two attempts at most: the first fails with _tries 0, the second
// with _tries 1, and 1 < 1 ends it.
void Scraper::_safe_action(const QString& css_selector, const QString& action, const QVariant& args,
                           int tries, UiObj ui_obj, double wait, const ElementPtr& user_elem) {
    const QString shownSelector = css_selector.isEmpty() && user_elem ? QStringLiteral("None") : css_selector;
    LOG_DEBUG(*m_logger, QStringLiteral("Safe action (None for read): ") + action);
    LOG_DEBUG(*m_logger, QStringLiteral("CSS: ") + shownSelector);
    try {
        // Stands outside the retrying try block, so an exception from here ends the action at once
        // instead of counting as a failed attempt.
        _check_user_event();
    } catch (...) {
        _tries = 0;
        throw;
    }
    // Declared before the try so the handler can log the element's id, or None when the lookup
    // itself failed.
    ElementPtr el;
    QString errorText;
    try {
        el = user_elem ? user_elem : _get_dom_object(css_selector);
        perform(el, ui_obj, action, args);
        _tries = 0;
        return;
    } catch (const std::exception& e) {
        errorText = QString::fromUtf8(e.what());
        LOG_ERROR(*m_logger, QStringLiteral("Interacting with elements ") + shownSelector +
                                 QStringLiteral(" fail. retrying for: ") + QString::number(_tries));
        LOG_ERROR(*m_logger, QStringLiteral("Traceback:\n") + vx::log::current_exception_text());
        LOG_DEBUG(*m_logger, errorText);
        LOG_DEBUG(*m_logger, QStringLiteral("Element:") +
                                 (el ? QString::fromStdString(el->id()) : QStringLiteral("None")));
    } catch (...) {
        _tries = 0;
        throw;
    }
    // Tested before the retry, which would perform the action a second time.
    if (errorText.contains(QStringLiteral("Timed out receiving message from renderer"))) {
        // The renderer is busy with what the action started (a navigation): the action is done.
        LOG_WARNING(*m_logger, QStringLiteral("Renderer time-out after the action; counted as done"));
        _tries = 0;
        return;
    }
    if (_tries < tries) {
        ++_tries;
        LOG_INFO(*m_logger, QStringLiteral("Retrying interaction with DOM"));
        try {
            // The pause comes before the new attempt and again after it succeeds. The nested call
            // looks a selector up anew, but uses a given user_elem again as it is.
            _wait(wait);
            _safe_action(css_selector, action, args, tries, ui_obj, wait, user_elem);
            _wait(wait);
        } catch (...) {
            _tries = 0;
            throw;
        }
        _tries = 0;
        return;
    }
    _tries = 0;
    // The underlying error is only in the log; callers get this same text whether the lookup or
    // the action failed.
    throw std::runtime_error("Dom Element wasn't found after retrying");
}

void Scraper::safe_click(const QString& css_selector, double wait_time, double wait_after) {
    _wait(wait_time);
    _safe_action(css_selector, QStringLiteral("click"), QVariant(), 1, UiObj::None, _safe_wait);
    if (wait_after > 0)
        _wait(wait_after);
}

// Each step finds the element by its selector and has its own retry. If clearing fails for good,
// the exception leaves before any text is typed.
void Scraper::fill_text(const QString& css_selector, const QString& text, bool clear) {
    if (clear)
        _safe_action(css_selector, QStringLiteral("clear"), QVariant(), 1, UiObj::None, _safe_wait);
    _safe_action(css_selector, QStringLiteral("send_keys"), text, 1, UiObj::None, _safe_wait);
}

void Scraper::safe_submit(const QString& css_selector, const QString& text, bool clear) {
    fill_text(css_selector, text, clear);
    _wait(_safe_wait);
    _safe_action(css_selector, QStringLiteral("send_keys"),
                 QString::fromStdString(vx::webdriver::Keys::ENTER), 1, UiObj::None, _safe_wait);
}

// Control+Home puts the caret at the start, where the text then goes in. The two need separate
// calls: WebDriver holds a modifier key down until the end of a send-keys call, so the text would
// be typed with Control pressed.
void Scraper::prepend_text(const QString& css_selector, const QString& text) {
    _safe_action(css_selector, QStringLiteral("send_keys"),
                 QString::fromStdString(vx::webdriver::Keys::CONTROL + vx::webdriver::Keys::HOME), 1,
                 UiObj::None, _safe_wait);
    _safe_action(css_selector, QStringLiteral("send_keys"), text, 1, UiObj::None, _safe_wait);
}

// A non-empty text wins over the index and is matched against the option's value attribute, not
// its visible label.
void Scraper::select_option(const QString& css_selector, int index, const QString& text) {
    if (!text.isEmpty())
        _safe_action(css_selector, QStringLiteral("select_by_value"), text, 1, UiObj::Select, _safe_wait);
    else
        _safe_action(css_selector, QStringLiteral("select_by_index"), index, 1, UiObj::Select, _safe_wait);
}

void Scraper::send_string(const QString& keys) {
    // The count only: what is typed this way is often a password.
    LOG_INFO(*m_logger, QStringLiteral("Sending keys: %1 characters").arg(keys.toUcs4().size()));
    vx::webdriver::ActionChains chain;
    // Goes by code points, not UTF-16 units, so a character that takes two units in a QString is
    // sent whole. An empty text leaves the chain empty and nothing is sent.
    for (const uint cp : keys.toUcs4()) {
        chain.pause(0.1);
        chain.send_keys(QString::fromUcs4(&cp, 1).toStdString());
    }
    if (!chain.empty())
        need_driver()->perform_actions(chain.to_json());
}

void Scraper::send_confirm() {
    send_string(QString::fromStdString(vx::webdriver::Keys::ENTER));
    _wait(_safe_wait);
}

void Scraper::scroll_to_element(const ElementPtr& element) {
    need_driver()->execute_script("arguments[0].scrollIntoView(true);", Json::array({element->reference()}));
}

void Scraper::scroll_to_bottom() {
    const Json h = need_driver()->execute_script("return document.body.scrollHeight");
    const long long total = h.is_number() ? h.get<long long>() : 0;
    // Scrolls in steps of 5 pixels, one script call each: a height of 12 gives 1, 6 and 11. A
    // height that is not a number counts as 0 and skips the loop.
    for (long long i = 1; i < total; i += 5)
        need_driver()->execute_script("window.scrollTo(0, " + std::to_string(i) + ");");
}

void Scraper::switch_frame(const QString& frameCssSelector) {
    const ElementPtr frame = _get_dom_object(frameCssSelector);
    need_driver()->switch_to_frame(frame);
}

// Returns true at once if the address already differs from uri. The address is compared before the
// time is checked, so even max_wait = 0 gets one look. False means either that time ran out or
// that the driver threw.
bool Scraper::wait_for_uri_change(const QString& uri, double max_wait) {
    QElapsedTimer t;
    t.start();
    try {
        for (;;) {
            if (QString::fromStdString(need_driver()->current_url()) != uri)
                return true;
            if (t.elapsed() >= static_cast<qint64>(max_wait * 1000))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    } catch (const std::exception&) {
        return false;
    }
}

void Scraper::safe_click_all_by_class(const QString& css_class) {
    const std::vector<ElementPtr> buttons = _get_dom_object_list(css_class);
    const double n = static_cast<double>(buttons.size());
    for (size_t index = 0; index < buttons.size(); ++index) {
        scroll_to_element(buttons[index]);
        try {
            // Spreads one _safe_wait over the buttons: 2 seconds and 4 buttons give 0.5 each. With
            // no buttons the loop body, and so the division by 0, is not reached.
            _wait(_safe_wait / n);
            _safe_action(QString(), QStringLiteral("click"), QVariant(), 1, UiObj::None, _safe_wait,
                         buttons[index]);
        } catch (const UserAbortError&) {
            throw; // an abort ends the whole task, not one item
        } catch (const std::exception& e) {
            LOG_ERROR(*m_logger,
                      QStringLiteral("Non fatal, but can lead to data loss for item # %1").arg(index));
            LOG_EXCEPTION(*m_logger, QString::fromUtf8(e.what()));
        }
    }
    _wait(_safe_wait);
}

} // namespace morvane
