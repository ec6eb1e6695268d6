// The AI services' answer readers: every input is fed, cut at three places, to the event-stream
// reader (small caps) and to the Messages stream reader, and read as a chat-completions answer and
// as a reply text. Each ends in its value or its own error (SseError, AiError, no value); no event
// or reply passes its cap, and the stream reader's text matches what a second, whole-input feed
// gives. One case in four also streams the input from a stand-in service on 127.0.0.1
// (FuzzRawPeer.h) as the body of a 200, framed by its length, by chunks or by the close, and
// delivered whole, in pieces, trickled, cut, flooded or held: the streamed request ends in its
// reply or AiError within its limits, and a reply is taken only when the bytes that came hold its
// message_stop, with the text those bytes give.
#include "fuzz/FuzzHarness.h"
#include "fuzz/FuzzRawPeer.h"
#include "lib/http/SseReader.h"
#include "plugin/AiExtractionReaders.h"
#include "utils/Progress.h"

#include <QHash>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace {

class Steps final : public utils::Progress {
public:
    using Progress::show_progress;
    void show_progress(int, const QString&, bool) override {}
    void inc_progress() override { ++steps; }
    void finish_progress(const QString&, const QVariant&) override {}
    void complete_progress_save_msg(const QString&) override {}
    void complete_progress_error_save_pdf_msg(const QString&, const QString&) override {}
    void complete_progress_no_excel_in_system(const QString&) override {}
    long steps = 0;
};

constexpr std::size_t kLine = 512, kData = 2048;
const plugin::AiLimits kLimits{1, 1, 1024}; // events and answers up to 4 KiB + 64 KiB

void sse(const QByteArray& input, std::uint64_t h) {
    std::size_t events = 0;
    vx::http::SseReader r(
        [&](const vx::http::SseEvent& e) {
            if (static_cast<std::size_t>(e.data.size()) > kData)
                throw vxfuzz::Failure("an event's data is past its cap");
            if (static_cast<std::size_t>(e.type.size()) > kLine ||
                static_cast<std::size_t>(e.id.size()) > kLine)
                throw vxfuzz::Failure("an event's type or id is past the line cap");
            ++events;
        },
        kLine, kData);
    const int cut = input.isEmpty() ? 0 : int(h % quint64(input.size() + 1));
    try {
        r.feed(input.left(cut));
        r.feed(input.mid(cut));
    } catch (const vx::http::SseError&) {
    }
    if (events > static_cast<std::size_t>(input.size()))
        throw vxfuzz::Failure("more events than bytes");
}

// The reply text, or the error's text, of feeding the input in the given pieces.
std::string messages(const QByteArray& input, const std::vector<int>& cuts) {
    Steps progress;
    plugin::MessageStreamReader r(progress, kLimits);
    int at = 0;
    try {
        for (int cut : cuts) {
            r.feed(input.constData() + at, static_cast<std::size_t>(cut - at));
            at = cut;
        }
        r.feed(input.constData() + at, static_cast<std::size_t>(input.size() - at));
    } catch (const plugin::AiError& e) {
        return std::string("error: ") + e.what();
    }
    if (r.text().size() > static_cast<std::size_t>(kLimits.maxReplyBytes))
        throw vxfuzz::Failure("the reply text is past its cap");
    return (r.stopped() ? "stopped: " : "open: ") + r.text();
}

// The stand-in service: the case's answer and how it goes out.
struct Service {
    std::mutex mx;
    QByteArray answer;
    vxfuzz::Delivery delivery;
    std::unique_ptr<vxfuzz::RawPeer> raw;
};
std::unique_ptr<Service> g_service;

void served(const QByteArray& input, std::uint64_t h) {
    const vxfuzz::Framed f = vxfuzz::framed_200(input, "text/event-stream", h >> 3);
    vxfuzz::Delivery how = vxfuzz::Delivery::chosen(h >> 9, int(f.bytes.size()), 3000);
    {
        std::lock_guard<std::mutex> g(g_service->mx);
        g_service->answer = f.bytes;
        g_service->delivery = how;
    }
    vx::http::Request req;
    req.method = "POST";
    req.url = QStringLiteral("http://127.0.0.1:%1/v1/messages").arg(g_service->raw->port);
    req.body = QByteArray("{}");
    req.timeoutSec = kLimits.waitSec;
    req.totalTimeoutSec = kLimits.totalSec;
    req.maxReplyBytes = plugin::ai_answer_cap(kLimits);
    Steps progress;
    std::string reply;
    bool taken = false;
    const auto start = std::chrono::steady_clock::now();
    try {
        reply = plugin::stream_messages(req, progress, kLimits);
        taken = true;
    } catch (const plugin::AiError&) {
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(8))
        throw vxfuzz::Failure("the streamed request outlasted its whole-call limit");
    if (!taken)
        return;
    if (reply.size() > static_cast<std::size_t>(kLimits.maxReplyBytes))
        throw vxfuzz::Failure("the streamed reply is past its cap");
    // What came of the body (all of it unless cut) must hold the stop, and give the same text.
    const int came = how.kind == vxfuzz::Delivery::Cut ? how.at : int(f.bytes.size());
    Steps again;
    plugin::MessageStreamReader reference(again, kLimits);
    try {
        const QByteArray body = f.body_within(came);
        reference.feed(body.constData(), std::size_t(body.size()));
    } catch (const plugin::AiError&) {
    }
    if (!reference.stopped())
        throw vxfuzz::Failure("a reply was taken although the bytes that came hold no message_stop");
    if (reference.text() != reply)
        throw vxfuzz::Failure("the streamed reply differs from what its bytes give");
}

void run(const QByteArray& input) {
    const std::uint64_t h = qHash(input);
    if ((h * 0x9E3779B97F4A7C15ULL) % 4 == 0)
        served(input, h * 0x9E3779B97F4A7C15ULL);
    sse(input, h);
    const int n = input.size();
    std::vector<int> cuts;
    if (n > 0) {
        cuts = {int(h % quint64(n + 1)), int((h >> 16) % quint64(n + 1)), int((h >> 32) % quint64(n + 1))};
        std::sort(cuts.begin(), cuts.end());
    }
    const std::string pieces = messages(input, cuts);
    const std::string whole = messages(input, {});
    if (pieces != whole)
        throw vxfuzz::Failure("the stream reads differently when cut: " + pieces.substr(0, 80) + " / " +
                              whole.substr(0, 80));
    try {
        (void)plugin::read_chat_answer(input);
    } catch (const plugin::AiError&) {
    }
    (void)plugin::parse_json_reply(QString::fromUtf8(input));
}

std::string event(const std::string& type, const std::string& data) {
    return "event: " + type + "\ndata: " + data + "\n\n";
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_ai";
    d.defaultCases = 20000;
    d.maxInputBytes = 16 * 1024;
    d.dictionary = {
        "\n",
        "\r",
        "\r\n",
        "\n\n",
        "data: ",
        "data:",
        "event: ",
        "id: ",
        ": ping\n",
        "retry: 1\n",
        "\xEF\xBB\xBF",
        "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"",
        "{\"type\":\"content_block_start\",\"index\":",
        "{\"type\":\"message_stop\"}",
        "{\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"x\"}}",
        "\"index\":",
        "18446744073709551616",
        "-9223372036854775809",
        "1e400",
        "-1e400",
        "\"}}",
        "{\"choices\":[{\"message\":{\"content\":\"",
        "```json",
        "```",
        "[[[[[[[[",
        "\\ud800",
        "\xff",
        QByteArray(1, '\0')};
    d.builtinSeeds = [] {
        const std::string delta =
            R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"[{\"pn\": \"A\"}]"}})";
        const std::string stream =
            event("message_start", R"({"type":"message_start"})") +
            event("content_block_start", R"({"type":"content_block_start","index":0})") +
            event("content_block_delta", delta) + event("message_stop", R"({"type":"message_stop"})");
        return std::vector<QByteArray>{
            QByteArray::fromStdString(stream),
            QByteArray::fromStdString(
                event("content_block_delta", R"({"type":"content_block_delta","n":1e400})")),
            QByteArray::fromStdString(event("error", R"({"type":"error","error":{"message":7}})")),
            R"({"choices":[{"message":{"role":"assistant","content":"```json\n[{\"pn\": \"D-1\"}]\n```"}}]})",
            R"([{"pn":"AB-1","qty":1e400}])",
            "data: a\r\ndata: b\r\n\r\ndata: c\n\n",
        };
    };
    d.setUp = [] {
        g_service = std::make_unique<Service>();
        Service* s = g_service.get();
        s->raw = std::make_unique<vxfuzz::RawPeer>([s](const QByteArray&) {
            std::lock_guard<std::mutex> g(s->mx);
            return std::make_pair(s->answer, s->delivery);
        });
    };
    d.tearDown = [] {
        if (g_service)
            g_service->raw->stop();
        g_service.reset();
    };
    d.run = run;
    return d;
}
