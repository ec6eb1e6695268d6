#pragma once
// Control-flow errors of the bot framework.
//
// UserAbortError is deliberately not a std::exception: handlers for "every error" of a step
// (catch (const std::exception&)) let it pass, and every catch (...) of the framework rethrows it,
// so a user's abort always unwinds the bot's current task.
#include <stdexcept>

namespace morvane {

struct UserAbortError {};

class UserSomethingError : public std::runtime_error {
public:
    UserSomethingError() : std::runtime_error("") {}
};

// A site adapter asks for a fresh browser.
class DriverIdleError : public std::runtime_error {
public:
    DriverIdleError() : std::runtime_error("") {}
};

} // namespace morvane
