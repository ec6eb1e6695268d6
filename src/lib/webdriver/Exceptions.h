#pragma once
// WebDriver errors as typed exceptions. Every error a driver answers with becomes the class of its
// W3C error code ("no such element" -> NoSuchElementException, "timeout" and "script timeout" ->
// TimeoutException, ...); an unknown code becomes the base WebDriverException. A driver that cannot
// be reached, or stops answering within the HTTP wait, is a DriverUnreachableException.
#include <stdexcept>
#include <string>

namespace vx::webdriver {

class WebDriverException : public std::runtime_error {
public:
    explicit WebDriverException(const std::string& message, std::string error = "unknown error",
                                std::string stacktrace = {}, int httpStatus = 0);
    // The W3C error code ("no such element"); "unknown error" when the driver gave none.
    const std::string& error() const { return m_error; }
    // The driver's message, as it sent it.
    const std::string& message() const { return m_message; }
    const std::string& stacktrace() const { return m_stacktrace; }
    int http_status() const { return m_httpStatus; }

private:
    std::string m_message;
    std::string m_error;
    std::string m_stacktrace;
    int m_httpStatus;
};

#define VX_WEBDRIVER_EXCEPTION(Name, Base)                                                                   \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
    };

// One class per W3C error code (the code in the comment), named as in the common client libraries.
VX_WEBDRIVER_EXCEPTION(InvalidSessionIdException, WebDriverException)      // invalid session id
VX_WEBDRIVER_EXCEPTION(SessionNotCreatedException, WebDriverException)     // session not created
VX_WEBDRIVER_EXCEPTION(TimeoutException, WebDriverException)               // timeout, script timeout
VX_WEBDRIVER_EXCEPTION(NoSuchElementException, WebDriverException)         // no such element
VX_WEBDRIVER_EXCEPTION(NoSuchFrameException, WebDriverException)           // no such frame
VX_WEBDRIVER_EXCEPTION(NoSuchWindowException, WebDriverException)          // no such window
VX_WEBDRIVER_EXCEPTION(NoSuchShadowRootException, WebDriverException)      // no such shadow root
VX_WEBDRIVER_EXCEPTION(NoSuchCookieException, WebDriverException)          // no such cookie
VX_WEBDRIVER_EXCEPTION(NoAlertPresentException, WebDriverException)        // no such alert
VX_WEBDRIVER_EXCEPTION(StaleElementReferenceException, WebDriverException) // stale element reference
VX_WEBDRIVER_EXCEPTION(DetachedShadowRootException, WebDriverException)    // detached shadow root
VX_WEBDRIVER_EXCEPTION(InvalidElementStateException, WebDriverException)   // invalid element state
VX_WEBDRIVER_EXCEPTION(ElementNotInteractableException,
                       InvalidElementStateException)                         // element not interactable
VX_WEBDRIVER_EXCEPTION(ElementClickInterceptedException, WebDriverException) // element click intercepted
VX_WEBDRIVER_EXCEPTION(InvalidArgumentException, WebDriverException)         // invalid argument
VX_WEBDRIVER_EXCEPTION(InvalidSelectorException, WebDriverException)         // invalid selector
VX_WEBDRIVER_EXCEPTION(InvalidCookieDomainException, WebDriverException)     // invalid cookie domain
VX_WEBDRIVER_EXCEPTION(UnableToSetCookieException, WebDriverException)       // unable to set cookie
VX_WEBDRIVER_EXCEPTION(JavascriptException, WebDriverException)              // javascript error
VX_WEBDRIVER_EXCEPTION(MoveTargetOutOfBoundsException, WebDriverException)   // move target out of bounds
VX_WEBDRIVER_EXCEPTION(UnexpectedAlertPresentException, WebDriverException)  // unexpected alert open
VX_WEBDRIVER_EXCEPTION(InsecureCertificateException, WebDriverException)     // insecure certificate
VX_WEBDRIVER_EXCEPTION(ScreenshotException, WebDriverException)              // unable to capture screen
VX_WEBDRIVER_EXCEPTION(UnknownMethodException, WebDriverException)           // unknown method
VX_WEBDRIVER_EXCEPTION(UnknownCommandException, WebDriverException)          // unknown command
VX_WEBDRIVER_EXCEPTION(UnsupportedOperationException, WebDriverException)    // unsupported operation
VX_WEBDRIVER_EXCEPTION(TabCrashedException, WebDriverException) // tab crashed (chromedriver's own code)
// Raised by the client itself, not answered by a driver:
VX_WEBDRIVER_EXCEPTION(DriverUnreachableException, WebDriverException) // refused, reset or silent driver
VX_WEBDRIVER_EXCEPTION(UnexpectedTagNameException, WebDriverException) // Select over a non-<select>

#undef VX_WEBDRIVER_EXCEPTION

// Throws the exception class of a W3C error code with the driver's message.
[[noreturn]] void raise_error(const std::string& error, const std::string& message,
                              const std::string& stacktrace = {}, int httpStatus = 0);

} // namespace vx::webdriver
