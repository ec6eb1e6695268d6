/*
 * Writes the two JSON files an engine starts from, bot_config.json and an empty bot_log.json, into
 * a folder, and tells the caller which API port the configuration names.
 */
#include "support/EngineConfig.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vxtest {

// Missing parent folders are made first, and a short write throws just as a failed open does.
void write_file(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

int write_engine_config(const QString& dir, const QStringList& labels, const QByteArray& api) {
    using Json = nlohmann::json;
    Json hosts = {{"custom_enabled", Json::array()}};
    for (const QString& l : labels) {
        hosts["custom_enabled"].push_back(l.toStdString());
        hosts[l.toStdString()] = {{"enabled", true}, {"args", Json::object()}};
    }
    Json cfg = {{"silent", true}, {"account", Json::object()}, {"hosts", hosts}};
    int port = 0;
    // Without api a free port is chosen; otherwise the given JSON is used unchanged. A port that
    // is missing or not an integer, such as "8080" in quotes, makes the function return 0.
    if (api.isEmpty()) {
        port = free_port();
        cfg["api"] = Json{{"host", "127.0.0.1"}, {"port", port}};
    } else {
        cfg["api"] = Json::parse(api.toStdString());
        const Json& a = cfg["api"];
        if (a.is_object() && a.contains("port") && a["port"].is_number_integer())
            port = a["port"].get<int>();
    }
    write_file(dir + QStringLiteral("/bot_config.json"), QByteArray::fromStdString(cfg.dump(4)));
    write_file(dir + QStringLiteral("/bot_log.json"), R"({"bots": {}})");
    return port;
}

} // namespace vxtest
