#pragma once
// What the folder's libcurl users share: the library's one-time start, curl's time-out units, and
// the check that an answer is framed whole. Internal to the folder (not for the library's users).
#include "lib/http/HttpClient.h"

#include <curl/curl.h>

#include <cstddef>
#include <optional>
#include <string>

namespace vx::http::detail {

// curl_global_init, once per process, whichever thread gets here first.
void global_init();

// Milliseconds for curl: at least 1 (0 means no limit to curl), at most a week, whatever the
// double held (NaN, infinities, 1e300 from a setting).
long wait_ms(double seconds);

// The most the header blocks of one exchange (1xx, a redirect and the final answer) may hold.
inline constexpr std::size_t kMaxHeaderBytes = std::size_t(256) << 10;

// What the header callback of one transfer saw. curl takes an answer that closes inside its header
// block as a whole (empty) answer, and reads a Content-Length past 63 bits as "until the close",
// so both are judged here: the last response's header block must reach its blank line, and each
// Content-Length value must be one decimal length that agrees with the others.
struct HeaderFrame {
    Headers* headers = nullptr; // receives the final response's header lines; may be null
    std::size_t bytes = 0;
    bool inBlock = false;   // a status line came and its blank line has not yet
    bool sawStatus = false; // some status line came
    std::optional<long long> length;
    std::string refusal; // why the header callback stopped the transfer ("" when it did not)
    long refusalCode = CURLE_OK;
};

// CURLOPT_HEADERFUNCTION over a HeaderFrame (CURLOPT_HEADERDATA).
size_t on_frame_header(char* data, size_t size, size_t n, void* frame);

// After the transfer, in this order: throw_if_refused() throws the header callback's refusal (the
// transfer then failed with CURLE_WRITE_ERROR, which says nothing); throw_if_cut(), when curl
// succeeded or reported a partial answer, throws when the answer ended inside a header block; any
// other failure is curl's (failure_text). A body cut short of its Content-Length or of its last
// chunk is curl's own CURLE_PARTIAL_FILE.
void throw_if_refused(const HeaderFrame& frame);
void throw_if_cut(const HeaderFrame& frame);

// The text of curl's failure: its error buffer when set, else the code's own text; an answer cut
// short of its length says so first.
std::string failure_text(CURLcode rc, const char* errorBuffer);

} // namespace vx::http::detail
