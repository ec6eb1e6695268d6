#pragma once
// A page the adapter could not read: a container or required element missing, no page fetched,
// an error status the site should not answer. It is no empty result: the runtime logs it as a
// pull error, stores nothing, and the part number is not marked as searched without offers.
#include <QString>
#include <stdexcept>

namespace plugin::providers {

class PageNotUnderstood : public std::runtime_error {
public:
    PageNotUnderstood(const QString& label, const QString& pn, const QString& what)
        : std::runtime_error((QStringLiteral("Page not understood: ") + label + QLatin1Char(' ') + pn +
                              QStringLiteral(": ") + what)
                                 .toStdString()),
          m_what(what) {}
    // What was missing.
    const QString& missing() const { return m_what; }

private:
    QString m_what;
};

} // namespace plugin::providers
