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

bool IntakeGate::admit() {
    std::lock_guard<std::mutex> g(m_mx);
    if (m_queued + m_open >= m_limit)
        return false;
    ++m_queued;
    return true;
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
