#pragma once
// What the adapter tests share: a bot_config.json of their own (loaded for the test), a pages
// folder, captured log lines of the framework, the registry and the adapters' loggers, and the
// adapters' waits scaled to nothing.
#include "lib/html/HtmlDocument.h"
#include "morvane/config/BotConfig.h"
#include "morvane/utils/ScrapedRecord.h"
#include "plugin/providers/SavedPages.h"
#include "plugin/providers/Waits.h"

#include "logger/Logger.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

namespace vxtest {

class ProviderEnv {
public:
    using Json = nlohmann::ordered_json;

    explicit ProviderEnv(const Json& hosts = Json::object(), const Json& siteRoots = Json::object())
        : waits(0) {
        write_config(hosts, siteRoots);
        plugin::providers::set_pages_dir(dir.path() + QStringLiteral("/pages"));
        // Every logger propagates to the root, where the lines are caught.
        loggers.push_back(&vx::log::root_logger());
        vx::log::root_logger().addHandler(logs);
        vx::log::root_logger().setLevel(vx::log::Level::DEBUG);
    }
    ~ProviderEnv() {
        for (vx::log::Logger* lg : loggers)
            lg->removeHandler(logs);
        plugin::providers::set_pages_dir(QString());
    }

    // Writes and loads bot_config.json: {"silent": true, "account": {}, "hosts": hosts,
    // "site_roots": roots}.
    void write_config(const Json& hosts, const Json& siteRoots = Json::object()) {
        Json cfg = {
            {"silent", true}, {"account", Json::object()}, {"hosts", hosts}, {"site_roots", siteRoots}};
        if (!cfg["hosts"].contains("custom_enabled"))
            cfg["hosts"]["custom_enabled"] = Json::array();
        QFile f(config_path());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QByteArray::fromStdString(cfg.dump(4)));
        f.close();
        QFile::setPermissions(config_path(), QFile::ReadOwner | QFile::WriteOwner);
        morvane::config::load_config(config_path());
    }
    QString config_path() const { return dir.path() + QStringLiteral("/bot_config.json"); }
    QString pages() const { return dir.path() + QStringLiteral("/pages"); }
    QStringList saved_pages(const QString& suffix = QStringLiteral(".html")) const {
        QStringList out;
        for (const QString& f : QDir(pages()).entryList(QDir::Files, QDir::Name))
            if (f.endsWith(suffix))
                out << pages() + QLatin1Char('/') + f;
        return out;
    }
    static QByteArray read(const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    int lines_with(const QString& text) const {
        int n = 0;
        for (const auto& r : logs->records())
            n += r.message.contains(text) ? 1 : 0;
        return n;
    }
    bool logged(const QString& text) const { return lines_with(text) > 0; }
    // Every message and trace, for "no password anywhere" checks.
    QString all_log_text() const {
        QString out;
        for (const auto& r : logs->records())
            out += r.message + QLatin1Char('\n') + r.trace + QLatin1Char('\n');
        return out;
    }
    // Lines of that logger only.
    int lines_of(const QString& logger, const QString& text) const {
        int n = 0;
        for (const auto& r : logs->records())
            n += r.name == logger && r.message.contains(text) ? 1 : 0;
        return n;
    }

    QTemporaryDir dir;
    std::shared_ptr<vx::log::MemoryHandler> logs = std::make_shared<vx::log::MemoryHandler>();
    std::vector<vx::log::Logger*> loggers;
    plugin::providers::waits::ScopedScale waits;
};

} // namespace vxtest

namespace vxtest {

// A parsed page from markup, and one from a fixture site's file.
inline vx::html::Document page_of(const QString& html) {
    return vx::html::Document::parse(html.toUtf8());
}
inline vx::html::Document site_page(const QString& label, const QString& file) {
    QFile f(fixture(QStringLiteral("sites/") + label + QLatin1Char('/') + file));
    f.open(QIODevice::ReadOnly);
    return vx::html::Document::parse(f.readAll());
}

// The records as their dictionaries (null for records without one).
inline std::vector<nlohmann::ordered_json>
dicts(const std::optional<std::vector<morvane::RecordPtr>>& records) {
    std::vector<nlohmann::ordered_json> out;
    if (records)
        for (const auto& r : *records)
            out.push_back(r->convert_to_dict());
    return out;
}

} // namespace vxtest
