#pragma once
// Errors of the bot framework's configuration and records: a missing member (KeyError, naming
// it), and a file that cannot be read, parsed or written (ConfigError, naming the file).
#include <QString>
#include <stdexcept>

namespace morvane {

class KeyError : public std::runtime_error {
public:
    explicit KeyError(const QString& key, const QString& where = {})
        : std::runtime_error(((where.isEmpty() ? QString() : where + QStringLiteral(": ")) +
                              QStringLiteral("missing key '") + key + QLatin1Char('\''))
                                 .toStdString()),
          m_key(key) {}
    const QString& key() const { return m_key; }

private:
    QString m_key;
};

class ConfigError : public std::runtime_error {
public:
    explicit ConfigError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

} // namespace morvane
