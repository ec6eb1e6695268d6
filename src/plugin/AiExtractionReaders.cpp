/*
 * Turns the raw bytes of an AI service's answer into its reply text. A streamed answer goes
 * through feed into the SSE reader, which hands each event to Impl::event, and the text deltas
 * gather there until message_stop sets the stopped flag. A chat answer is parsed in one go from
 * its whole body. Parse failures on both ways come out as AiError.
 */
#include "plugin/AiExtractionReaders.h"

#include "lib/http/SseReader.h"
#include "lib/text/PyJson.h"
#include "utils/Progress.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

namespace plugin {

namespace {

using Json = nlohmann::ordered_json;

std::string text_of(const Json& j, const char* key) {
    return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

} // namespace

// A maxReplyBytes of 1000 gives 1000 * 4 + 65536 = 69536. A negative limit counts as 0 and leaves
// 65536; the cast comes before the product so that it is not computed as an int.
std::size_t ai_answer_cap(const AiLimits& limits) {
    return std::size_t(std::max(0, limits.maxReplyBytes)) * 4 + (std::size_t(64) << 10);
}

struct MessageStreamReader::Impl {
    // The callback captures this, so an Impl must stay at its address; the unique_ptr sees to
    // that. The first size is held to 1 MiB, reached once maxReplyBytes is 245760.
    Impl(utils::Progress& p, const AiLimits& limits)
        : progress(p), cap(std::max(0, limits.maxReplyBytes)),
          sse([this](const vx::http::SseEvent& e) { event(e); },
              std::min<std::size_t>(ai_answer_cap(limits), 1 << 20), ai_answer_cap(limits)) {}

    void event(const vx::http::SseEvent& e) {
        if (stopped)
            return; // the reply is complete: what follows in the same read is not part of it
        Json j;
        try {
            j = vx::text::json_loads(e.data.toStdString(), 64);
        } catch (const vx::text::JsonError& err) {
            throw AiError(std::string("The AI service sent an unreadable event: ") + err.what());
        } catch (const nlohmann::json::exception& err) { // a number out of range, for one
            throw AiError(std::string("The AI service sent an unreadable event: ") + err.what());
        }
        std::string type = text_of(j, "type");
        // An event without a type in its JSON goes by the name from its SSE event line.
        if (type.empty())
            type = e.type.toStdString();
        if (type == "error") {
            const Json& err = j.is_object() && j.contains("error") ? j["error"] : j;
            throw AiError("The AI service reported an error: " + text_of(err, "type") + ": " +
                          text_of(err, "message"));
        }
        // A block's index; one past what a long long holds counts as the largest.
        const auto index_of = [&]() -> std::optional<long long> {
            if (!j.is_object() || !j.contains("index") || !j["index"].is_number_integer())
                return std::nullopt;
            if (j["index"].is_number_unsigned())
                return static_cast<long long>(
                    std::min<std::uint64_t>(j["index"].get<std::uint64_t>(), std::uint64_t(LLONG_MAX)));
            return j["index"].get<long long>();
        };
        // The first start event that has an index fixes the block to collect; later starts do not
        // move it.
        if (type == "content_block_start" && !firstIndex)
            firstIndex = index_of();
        if (type == "content_block_delta") {
            progress.inc_progress();
            // A missing index counts as 0 here and in the comparison below, so a stream without
            // indexes is still collected.
            const long long index = index_of().value_or(0);
            const Json delta = j.is_object() && j.contains("delta") ? j["delta"] : Json();
            if (index == firstIndex.value_or(0) && text_of(delta, "type") == "text_delta") {
                text += text_of(delta, "text");
                // Checked after appending: a text of exactly cap bytes passes.
                if (text.size() > cap)
                    throw AiError("The AI service's reply is longer than " + std::to_string(cap) + " bytes");
            }
        }
        if (type == "message_stop")
            stopped = true;
    }

    utils::Progress& progress;
    std::size_t cap;
    std::optional<long long> firstIndex;
    std::string text;
    bool stopped = false;
    // Declared last, so the members its callback uses are constructed before it.
    vx::http::SseReader sse;
};

MessageStreamReader::MessageStreamReader(utils::Progress& progress, const AiLimits& limits)
    : m_impl(std::make_unique<Impl>(progress, limits)) {}

MessageStreamReader::~MessageStreamReader() = default;

void MessageStreamReader::feed(const char* data, std::size_t size) {
    try {
        m_impl->sse.feed(data, size);
    } catch (const vx::http::SseError& e) {
        throw AiError(std::string("The AI service sent an unreadable stream: ") + e.what());
    }
}

bool MessageStreamReader::stopped() const {
    return m_impl->stopped;
}

const std::string& MessageStreamReader::text() const {
    return m_impl->text;
}

std::string read_chat_answer(const QByteArray& body) {
    try {
        const Json j = vx::text::json_loads(body.toStdString(), 64);
        // at() throws on a missing key, an empty choices array or a wrong type, and the last
        // handler turns that into an AiError.
        const Json& content = j.at("choices").at(0).at("message").at("content");
        if (!content.is_string())
            throw AiError("The AI service's answer holds no reply text: the content is not a text");
        return content.get<std::string>();
    } catch (const AiError&) {
        // Passed on as it is, so the handler below cannot prefix the message twice.
        throw;
    } catch (const std::exception& e) {
        throw AiError(std::string("The AI service's answer holds no reply text: ") + e.what());
    }
}

} // namespace plugin
