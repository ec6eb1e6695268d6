#pragma once
// The answer of a mail connector's operation: done, or not done with the reason the user is shown.
// Refusals and failures the user is to see come back this way; only what the connector's own
// header names (a cancel, a missing set-up) is thrown.
#include <QString>

#include <utility>

namespace plugin {

class MailResult {
public:
    // Done.
    MailResult() = default;
    static MailResult done() { return {}; }
    // Not done, for `reason`.
    static MailResult failed(QString reason) {
        MailResult r;
        r.m_failed = true;
        r.m_reason = std::move(reason);
        return r;
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    // Empty when done.
    const QString& reason() const { return m_reason; }

    friend bool operator==(const MailResult& a, const MailResult& b) {
        return a.m_failed == b.m_failed && a.m_reason == b.m_reason;
    }
    friend bool operator!=(const MailResult& a, const MailResult& b) { return !(a == b); }

private:
    bool m_failed = false;
    QString m_reason;
};

} // namespace plugin
