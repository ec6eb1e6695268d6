/*
 * Cuts a byte stream into lines, sorts each line's field into the event being built, and hands the
 * event to the callback at its blank line. The partial line and the half-built event live in
 * members, so each feed call carries on where the last one stopped.
 */
#include "lib/http/SseReader.h"

#include <string>

namespace vx::http {

SseReader::SseReader(EventFn on_event, std::size_t max_line, std::size_t max_data)
    : m_onEvent(std::move(on_event)), m_maxLine(max_line), m_maxData(max_data) {}

void SseReader::feed(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        // In "a\r\n" the CR already ended the line; taking the LF as another end would produce a
        // blank line and dispatch the event early.
        if (c == '\n' && m_afterCr) {
            m_afterCr = false;
            continue;
        }
        m_afterCr = c == '\r';
        if (c == '\r' || c == '\n') {
            line(m_line);
            m_line.clear();
            continue;
        }
        if (static_cast<std::size_t>(m_line.size()) >= m_maxLine)
            throw SseError("event stream line longer than " + std::to_string(m_maxLine) + " bytes");
        m_line.append(c);
    }
}

void SseReader::line(const QByteArray& raw) {
    QByteArray text = raw;
    if (m_first) {
        m_first = false;
        if (text.startsWith("\xEF\xBB\xBF"))
            text.remove(0, 3);
    }
    if (text.isEmpty()) {
        dispatch();
        return;
    }
    if (text.startsWith(':'))
        return; // a comment (keep-alive)
    const int colon = text.indexOf(':');
    QByteArray field = colon < 0 ? text : text.left(colon);
    QByteArray value = colon < 0 ? QByteArray() : text.mid(colon + 1);
    if (value.startsWith(' '))
        value.remove(0, 1);
    if (field == "event") {
        m_type = value;
    } else if (field == "data") {
        // The joining LF counts too: "ab" and "cd" make 2 + 1 + 2 = 5 bytes.
        const std::size_t grown = static_cast<std::size_t>(m_data.size()) + (m_hasData ? 1 : 0) +
                                  static_cast<std::size_t>(value.size());
        if (grown > m_maxData)
            throw SseError("event stream data longer than " + std::to_string(m_maxData) + " bytes");
        if (m_hasData)
            m_data.append('\n');
        m_data.append(value);
        // Kept apart from m_data because an empty "data:" line still makes an event.
        m_hasData = true;
    } else if (field == "id") {
        if (!value.contains('\0'))
            m_lastId = value;
    } // "retry" and unknown fields: nothing to do for a reader that never reconnects
}

void SseReader::dispatch() {
    if (!m_hasData) {
        m_type.clear();
        return;
    }
    SseEvent ev;
    if (!m_type.isEmpty())
        ev.type = m_type;
    ev.data = m_data;
    ev.id = m_lastId;
    // Cleared before the callback runs, so an exception from it leaves nothing of this event
    // behind; m_lastId stays for later events.
    m_type.clear();
    m_data.clear();
    m_hasData = false;
    m_onEvent(ev);
}

} // namespace vx::http
