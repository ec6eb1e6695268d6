#include "lib/http/Curl.h"

#include <algorithm>
#include <charconv>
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

namespace {

// A Content-Length value: one decimal length, or a list of the same length ("5, 5", as a proxy
// that joined two header lines sends it); nothing when it is anything else or past 63 bits.
std::optional<long long> read_length(const QByteArray& value) {
    std::optional<long long> out;
    for (const QByteArray& part : value.split(',')) {
        const QByteArray digits = part.trimmed();
        if (digits.isEmpty())
            return std::nullopt;
        long long v = 0;
        const char* end = digits.constData() + digits.size();
        const auto [at, ec] = std::from_chars(digits.constData(), end, v);
        if (ec != std::errc() || at != end || v < 0 || digits.front() == '-' || digits.front() == '+')
            return std::nullopt;
        if (out && *out != v)
            return std::nullopt;
        out = v;
    }
    return out;
}

size_t refuse(HeaderFrame* f, std::string why, long code) {
    f->refusal = std::move(why);
    f->refusalCode = code;
    return 0; // anything but the line's size ends the transfer
}

} // namespace

size_t on_frame_header(char* data, size_t size, size_t n, void* user) {
    auto* f = static_cast<HeaderFrame*>(user);
    const size_t len = size * n;
    f->bytes += len;
    if (f->bytes > kMaxHeaderBytes)
        return refuse(f, "The answer's headers are longer than " + std::to_string(kMaxHeaderBytes) + " bytes",
                      CURLE_FILESIZE_EXCEEDED);
    if (len > 0 && (data[0] == '\r' || data[0] == '\n')) {
        // A line that starts with a line end ends the block, as curl reads it (a trailer block
        // after the last chunk ends so too).
        f->inBlock = false;
        return len;
    }
    const QByteArray line = QByteArray(data, static_cast<int>(len)).trimmed();
    if (!f->inBlock && line.startsWith("HTTP/")) {
        // A new response (after a redirect or 100 Continue): its own block and length.
        f->inBlock = true;
        f->sawStatus = true;
        f->length.reset();
        if (f->headers)
            f->headers->clear();
        return len;
    }
    const int colon = line.indexOf(':');
    if (colon <= 0)
        return len;
    const QByteArray name = line.left(colon).trimmed();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (f->inBlock && name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
        const std::optional<long long> v = read_length(value);
        if (!v)
            return refuse(f, "The answer's Content-Length is not a length: " + value.left(100).toStdString(),
                          CURLE_WEIRD_SERVER_REPLY);
        if (f->length && *f->length != *v)
            return refuse(f,
                          "The answer gives two lengths: Content-Length " + std::to_string(*f->length) +
                              " and " + std::to_string(*v),
                          CURLE_WEIRD_SERVER_REPLY);
        f->length = v;
    }
    if (f->headers)
        f->headers->append({name, value});
    return len;
}

void throw_if_refused(const HeaderFrame& frame) {
    if (!frame.refusal.empty())
        throw Error(frame.refusal, static_cast<int>(frame.refusalCode));
}

void throw_if_cut(const HeaderFrame& frame) {
    if (frame.inBlock || !frame.sawStatus)
        throw Error("The answer ended inside its header block", CURLE_PARTIAL_FILE);
}

std::string failure_text(CURLcode rc, const char* errorBuffer) {
    const std::string text = errorBuffer && errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
    if (rc == CURLE_PARTIAL_FILE)
        return "The answer ended before its body was whole: " + text;
    return text;
}

} // namespace vx::http::detail
