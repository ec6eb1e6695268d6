#pragma once
// The member "api" of bot_config.json: where the engine's control API listens and who may call
// it. Every member is optional:
//   "api": {"host": "127.0.0.1", "port": 5000, "allowed_origins": [], "token": ""}
// host is an IP address (loopback unless the machine's other interfaces are meant), port 1-65535,
// allowed_origins the web origins whose pages may call the API (none: no web page may), token the
// bearer token every request must carry (empty: none asked). The token is a secret: it is never
// logged.
#include "morvane/KeyError.h"

#include <QString>
#include <QStringList>

namespace morvane::config {

struct ApiSettings {
    QString host = QStringLiteral("127.0.0.1");
    int port = 5000;
    QStringList allowed_origins;
    QString token;
};

// The member of the loaded configuration with the defaults for what it leaves out. Throws
// ConfigError naming the file and the member ("api.port") for a value of the wrong kind, a port
// outside 1-65535, a host that is not an IP address, or a member it does not know.
ApiSettings api_settings();

} // namespace morvane::config
