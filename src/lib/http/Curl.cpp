#include "lib/http/Curl.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace vx::http::detail {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long wait_ms(double seconds) {
    if (!(seconds > 0))
        return 1;
    return static_cast<long>(std::min(std::ceil(seconds * 1000), 7.0 * 24 * 3600 * 1000));
}

} // namespace vx::http::detail
