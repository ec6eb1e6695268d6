/*
 * Turns an error code answered by a driver into a C++ exception of the matching class.
 * raise_error() looks the code up in a fixed map whose entries are function pointers, and the one
 * it finds throws its own class with the message, code, stack trace and HTTP status it was handed.
 * A code missing from the map ends in the base class, so callers can catch WebDriverException for
 * everything raised here.
 */
#include "lib/webdriver/Exceptions.h"

#include <functional>
#include <map>

namespace vx::webdriver {

// The message goes to runtime_error as well, so what() and message() give the same text.
WebDriverException::WebDriverException(const std::string& message, std::string error, std::string stacktrace,
                                       int httpStatus)
    : std::runtime_error(message), m_message(message), m_error(std::move(error)),
      m_stacktrace(std::move(stacktrace)), m_httpStatus(httpStatus) {}

namespace {

// One instance per exception class, all with the same signature, which lets classes of different
// types share one map of plain function pointers.
template <class E>
[[noreturn]] void raise(const std::string& m, const std::string& e, const std::string& s, int h) {
    throw E(m, e, s, h);
}

using Raiser = void (*)(const std::string&, const std::string&, const std::string&, int);

// Built once, on first use, and only read afterwards. Two codes may share a class: both time-out
// codes lead to TimeoutException, and error() still tells them apart.
const std::map<std::string, Raiser>& table() {
    static const std::map<std::string, Raiser> t = {
        {"invalid session id", &raise<InvalidSessionIdException>},
        {"session not created", &raise<SessionNotCreatedException>},
        {"timeout", &raise<TimeoutException>},
        {"script timeout", &raise<TimeoutException>},
        {"no such element", &raise<NoSuchElementException>},
        {"no such frame", &raise<NoSuchFrameException>},
        {"no such window", &raise<NoSuchWindowException>},
        {"no such shadow root", &raise<NoSuchShadowRootException>},
        {"no such cookie", &raise<NoSuchCookieException>},
        {"no such alert", &raise<NoAlertPresentException>},
        {"stale element reference", &raise<StaleElementReferenceException>},
        {"detached shadow root", &raise<DetachedShadowRootException>},
        {"invalid element state", &raise<InvalidElementStateException>},
        {"element not interactable", &raise<ElementNotInteractableException>},
        {"element click intercepted", &raise<ElementClickInterceptedException>},
        {"invalid argument", &raise<InvalidArgumentException>},
        {"invalid selector", &raise<InvalidSelectorException>},
        {"invalid cookie domain", &raise<InvalidCookieDomainException>},
        {"unable to set cookie", &raise<UnableToSetCookieException>},
        {"javascript error", &raise<JavascriptException>},
        {"move target out of bounds", &raise<MoveTargetOutOfBoundsException>},
        {"unexpected alert open", &raise<UnexpectedAlertPresentException>},
        {"insecure certificate", &raise<InsecureCertificateException>},
        {"unable to capture screen", &raise<ScreenshotException>},
        {"unknown method", &raise<UnknownMethodException>},
        {"unknown command", &raise<UnknownCommandException>},
        {"unsupported operation", &raise<UnsupportedOperationException>},
        {"tab crashed", &raise<TabCrashedException>},
    };
    return t;
}

} // namespace

void raise_error(const std::string& error, const std::string& message, const std::string& stacktrace,
                 int httpStatus) {
    const auto& t = table();
    // The call through the pointer does not return, so the line below is reached only for an
    // unlisted code. That code is kept in error(); an empty one becomes "unknown error".
    if (const auto it = t.find(error); it != t.end())
        it->second(message, error, stacktrace, httpStatus);
    throw WebDriverException(message, error.empty() ? "unknown error" : error, stacktrace, httpStatus);
}

} // namespace vx::webdriver
