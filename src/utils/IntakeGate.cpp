/*
 * Counts places under one mutex: a place is taken by a queued post or by a tab still open, and the
 * sum is held against the limit. admit() adds a queued place, delivered() drops one, and
 * set_open() replaces the open count with a new total.
 */
#include "utils/IntakeGate.h"

#include <algorithm>

namespace utils {

IntakeGate::IntakeGate(int limit) : m_limit(std::max(1, limit)) {}

int IntakeGate::limit() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_limit;
}

void IntakeGate::set_limit(int limit) {
    std::lock_guard<std::mutex> g(m_mx);
    m_limit = std::max(1, limit);
}

IntakeGate::Admission IntakeGate::admit() {
    std::lock_guard<std::mutex> g(m_mx);
    // With a limit of 20, 3 queued and 17 open refuse the post. Testing and counting under one
    // lock keeps two callers from taking the same last place.
    if (m_queued + m_open >= m_limit) {
        const bool again = m_refusing;
        m_refusing = true;
        return again ? Admission::RefusedAgain : Admission::Refused;
    }
    m_refusing = false;
    ++m_queued;
    return Admission::Admitted;
}

void IntakeGate::delivered() {
    std::lock_guard<std::mutex> g(m_mx);
    m_queued = std::max(0, m_queued - 1);
}

void IntakeGate::set_open(int open) {
    std::lock_guard<std::mutex> g(m_mx);
    m_open = std::max(0, open);
}

int IntakeGate::open() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_open;
}

int IntakeGate::queued() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_queued;
}

bool IntakeGate::full() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_queued + m_open >= m_limit;
}

QString IntakeGate::busy_text(int limit) {
    return QStringLiteral("The desktop is busy: %1 pages from the browser are open unsaved. Save or close "
                          "one, then send the page again.")
        .arg(limit);
}

} // namespace utils
