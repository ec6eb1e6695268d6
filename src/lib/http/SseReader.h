#pragma once
// A reader of a server-sent event stream (the text/event-stream format): bytes go in as they
// arrive, split anywhere, and each complete event comes out through the callback. Lines end with
// LF, CR or CRLF (a CR at the end of one chunk and the LF that starts the next are one line end);
// lines starting with ":" are comments; "data" lines of one event are joined by LF; an event is
// dispatched at its blank line, and one without data is dropped. A line longer than its cap, or
// an event whose data lines together pass the data cap before its blank line, throws SseError, so
// neither a stream without line ends nor one without blank lines grows a buffer without bound.
#include <QByteArray>

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace vx::http {

class SseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SseEvent {
    QByteArray type = "message"; // the "event" field, "message" when none was given
    QByteArray data;
    QByteArray id; // the last id seen on the stream
};

class SseReader {
public:
    using EventFn = std::function<void(const SseEvent&)>;
    explicit SseReader(EventFn on_event, std::size_t max_line = 1 << 20, std::size_t max_data = 16 << 20);

    // Reads a chunk; the callback runs for each event it completes (its exceptions pass through).
    void feed(const char* data, std::size_t size);
    void feed(const QByteArray& data) { feed(data.constData(), static_cast<std::size_t>(data.size())); }

private:
    void line(const QByteArray& text);
    void dispatch();

    EventFn m_onEvent;
    std::size_t m_maxLine;
    std::size_t m_maxData;
    QByteArray m_line;
    bool m_afterCr = false; // the last byte was a CR: a following LF ends nothing
    QByteArray m_type;
    QByteArray m_data;
    bool m_hasData = false;
    QByteArray m_lastId;
    bool m_first = true; // a byte order mark before the first line is dropped
};

} // namespace vx::http
