#pragma once
// What the folder's libcurl users share: the library's one-time start and curl's time-out units.
// Internal to the folder (not for the library's users).

namespace vx::http::detail {

// curl_global_init, once per process, whichever thread gets here first.
void global_init();

// Milliseconds for curl: at least 1 (0 means no limit to curl), at most a week, whatever the
// double held (NaN, infinities, 1e300 from a setting).
long wait_ms(double seconds);

} // namespace vx::http::detail
