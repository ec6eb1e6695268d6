#pragma once
// The readers of what the AI services answer, apart from the requests so that they can be fed
// any bytes: the Messages event stream (server-sent events) and the chat-completions answer.
// Each bounds what it holds (AiLimits) and ends in its value or an AiError, whatever it is fed:
// an unreadable event, a number out of range, an event or a reply over its cap.
#include "plugin/AiExtraction.h"

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <string>

namespace utils {
class Progress;
}

namespace plugin {

// The most a collected answer (an error reply, a chat-completions answer) or one event's data may
// hold: the reply text's cap with room for the JSON around it and its escapes.
std::size_t ai_answer_cap(const AiLimits& limits);

// Reads a Messages event stream, fed as it arrives, into the first content block's text: each
// content_block_delta is one progress step (the progress object's errors pass through), an `error`
// event is an AiError, and message_stop completes the reply (events after it are not read, however
// the stream was cut into pieces).
class MessageStreamReader {
public:
    MessageStreamReader(utils::Progress& progress, const AiLimits& limits);
    ~MessageStreamReader();
    MessageStreamReader(const MessageStreamReader&) = delete;
    MessageStreamReader& operator=(const MessageStreamReader&) = delete;

    void feed(const char* data, std::size_t size);
    bool stopped() const;            // message_stop has come
    const std::string& text() const; // the reply text so far

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The reply text of a chat-completions answer (choices[0].message.content); throws AiError.
std::string read_chat_answer(const QByteArray& body);

} // namespace plugin
