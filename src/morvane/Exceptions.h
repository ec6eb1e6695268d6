#pragma once
// A spam page met by a site adapter; carries the browser object it was met with. Its text is empty.
#include "morvane/obj/Driver.h"

#include <stdexcept>

namespace morvane {

class SpamPage : public std::runtime_error {
public:
    explicit SpamPage(DriverPtr d) : std::runtime_error(""), driver(std::move(d)) {}
    DriverPtr driver;
};

} // namespace morvane
