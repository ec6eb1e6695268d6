/*
 * Splits the calls a driver without a browser cannot answer into two kinds of exception: values
 * that a browser would supply throw WebDriverException through one shared helper, while a restart
 * and a profile folder throw UnsupportedOperationException.
 */
#include "morvane/chrome_driver/FakeDriver.h"

#include "logger/Logger.h"
#include "morvane/chrome_driver/DriverLog.h"

namespace morvane {

namespace {

// Because this is marked noreturn, the callers that must answer a value can end with this call and
// need no return statement after it.
[[noreturn]] void no_browser(const char* what) {
    throw vx::webdriver::WebDriverException(std::string("The fake driver has no browser: no ") + what);
}

} // namespace

void FakeDriver::fake_function(const std::string& function_name) {
    LOG_INFO(driver_logger(), "Function called: " + QString::fromStdString(function_name));
}

std::string FakeDriver::current_url() {
    no_browser("current_url");
}
std::string FakeDriver::title() {
    no_browser("title");
}
std::vector<std::string> FakeDriver::window_handles() {
    no_browser("window_handles");
}
std::string FakeDriver::current_window_handle() {
    no_browser("current_window_handle");
}
DriverPtr FakeDriver::restart_driver() {
    throw vx::webdriver::UnsupportedOperationException("The fake driver has no restart_driver");
}
std::string FakeDriver::user_data_dir() const {
    throw vx::webdriver::UnsupportedOperationException("The fake driver has no user_data_dir");
}

DriverPtr fake_driver(const std::string&) {
    LOG_INFO(driver_logger(), QStringLiteral("Creating fake web driver"));
    return std::make_shared<FakeDriver>();
}

} // namespace morvane
