/*
 * Turns the "api" object of the loaded configuration into settings, starting from the defaults and
 * overwriting what the file names. Each member is checked before it is stored, and the first bad
 * one throws, so a caller gets a complete result or none. It reads through cfg(), which is an
 * empty object before load_config() has run and then yields plain defaults.
 */
#include "morvane/config/ApiSettings.h"

#include "morvane/config/BotConfig.h"

#include <arpa/inet.h>

namespace morvane::config {

namespace {

// inet_pton() parses and does no lookup, so "localhost" is refused. The buffer has the size of the
// larger IPv6 form and is just scratch space.
bool is_ip_address(const std::string& text) {
    unsigned char buf[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

[[noreturn]] void bad(const QString& member, const QString& why) {
    throw ConfigError(config_path() + QStringLiteral(": \"api.") + member + QStringLiteral("\" ") + why);
}

} // namespace

ApiSettings api_settings() {
    ApiSettings out;
    const Json& c = cfg();
    const auto it = c.find("api");
    // A null "api" counts as absent, but a null member inside it is of the wrong kind and throws.
    if (it == c.end() || it->is_null())
        return out;
    if (!it->is_object())
        throw ConfigError(config_path() + QStringLiteral(": \"api\" is not an object"));
    for (auto m = it->begin(); m != it->end(); ++m) {
        const QString name = QString::fromStdString(m.key());
        const Json& v = m.value();
        if (name == QLatin1String("host")) {
            if (!v.is_string() || !is_ip_address(v.get<std::string>()))
                bad(name, QStringLiteral("is not an IP address: ") + QString::fromStdString(v.dump()));
            out.host = QString::fromStdString(v.get<std::string>());
        } else if (name == QLatin1String("port")) {
            // The kind is tested first, so 5000.0 and "5000" are refused before get() runs. An
            // unsigned value too large for long long turns negative in the conversion and fails
            // the lower bound.
            if (!v.is_number_integer() || v.get<long long>() < 1 || v.get<long long>() > 65535)
                bad(name, QStringLiteral("is not a port number from 1 to 65535: ") +
                              QString::fromStdString(v.dump()));
            out.port = int(v.get<long long>());
        } else if (name == QLatin1String("allowed_origins")) {
            if (!v.is_array())
                bad(name, QStringLiteral("is not a list of origins"));
            for (const Json& o : v) {
                if (!o.is_string() || o.get<std::string>().empty())
                    bad(name, QStringLiteral("holds a value that is not an origin: ") +
                                  QString::fromStdString(o.dump()));
                out.allowed_origins << QString::fromStdString(o.get<std::string>());
            }
        } else if (name == QLatin1String("token")) {
            if (!v.is_string())
                bad(name, QStringLiteral("is not a text")); // the value itself is a secret
            out.token = QString::fromStdString(v.get<std::string>());
        } else {
            // Refusing unknown names keeps a misspelt member from silently leaving its default in
            // force.
            bad(name,
                QStringLiteral("is not a member this program knows (host, port, allowed_origins, token)"));
        }
    }
    return out;
}

} // namespace morvane::config
