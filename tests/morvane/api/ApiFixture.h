#pragma once
// The control API on a real socket of 127.0.0.1 (a free port), over a registry the test fills,
// with a record store of its own in a temp folder, and the API logger's records collected.
#include "logger/Logger.h"
#include "morvane/api/Api.h"
#include "morvane/bot/data/AvItem.h"
#include "morvane/state.h"
#include "support/BotHandleDouble.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace apitest {

using Json = nlohmann::ordered_json;

// A JSON value whose member order does not count, for comparing replies.
inline nlohmann::json js(const std::string& text) {
    return nlohmann::json::parse(text);
}
using vxtest::BotHandleDouble;
using vxtest::HttpReply;
using vxtest::RawHttp;

// Records of the named loggers while the object lives.
struct LogCapture {
    std::shared_ptr<vx::log::MemoryHandler> mem = std::make_shared<vx::log::MemoryHandler>();
    QString name;
    explicit LogCapture(QString logger = QStringLiteral("morvane.api.Api")) : name(std::move(logger)) {
        vx::log::get_logger(name).setLevel(vx::log::Level::INFO);
        vx::log::get_logger(name).addHandler(mem);
    }
    ~LogCapture() { vx::log::get_logger(name).removeHandler(mem); }
    // "LEVEL message" per record, in order.
    QStringList lines() const {
        QStringList out;
        for (const auto& r : mem->records())
            out << vx::log::levelName(r.level) + QLatin1Char(' ') + r.message;
        return out;
    }
    bool has(const QString& levelAndMessage) const { return lines().contains(levelAndMessage); }
    std::vector<vx::log::Record> records() const { return mem->records(); }
    void clear() { mem->clear(); }
};

// A store of its own for the test's life.
struct TempStore {
    QTemporaryDir dir;
    std::shared_ptr<morvane::State> store;
    TempStore() {
        store = std::make_shared<morvane::State>(dir.filePath(QStringLiteral("ads.sqlite")));
        morvane::install_state(store);
    }
    ~TempStore() { morvane::install_state(nullptr); }
    // Stores an offer of the bot (price as given), answering it.
    morvane::data::AvItemPtr offer(const QString& bot, const QString& pn, const Json& price,
                                   const QString& supplier = QStringLiteral("ACME")) {
        auto it = morvane::data::AvItem::create(Json{{"host", bot.toStdString()},
                                                     {"pn", pn.toStdString()},
                                                     {"supplier", supplier.toStdString()},
                                                     {"price", price}});
        EXPECT_TRUE(store->add_vector(bot, it)) << "offer stored";
        return it;
    }
};

class ApiTest : public ::testing::Test {
protected:
    std::shared_ptr<morvane::api::BotRegistry> reg = std::make_shared<morvane::api::BotRegistry>();
    std::unique_ptr<morvane::api::Api> api;
    std::unique_ptr<TempStore> store = std::make_unique<TempStore>();
    int port = 0;

    std::shared_ptr<BotHandleDouble> add(const QString& id, std::optional<QString> name = std::nullopt) {
        auto b = std::make_shared<BotHandleDouble>(name ? name : std::optional<QString>(id));
        reg->put(id, b);
        return b;
    }
    void serve(morvane::api::ApiOptions o = {}) {
        o.port = 0;
        api = std::make_unique<morvane::api::Api>(reg, o);
        ASSERT_TRUE(api->start(true)) << api->listen_error().toStdString();
        port = api->port();
    }
    void TearDown() override {
        if (api)
            api->stop();
    }
    HttpReply get(const std::string& target, const vxtest::Headers& h = {}) {
        return RawHttp::once(port, "GET", target, {}, h);
    }
    HttpReply post(const std::string& target, const std::string& body, const vxtest::Headers& h = {}) {
        return RawHttp::json(port, "POST", target, body, h);
    }
    HttpReply del(const std::string& target) { return RawHttp::once(port, "DELETE", target); }
    // Bodies as JSON values whose member order does not count.
    static nlohmann::json body(const HttpReply& r) { return nlohmann::json::parse(r.body); }
};

} // namespace apitest
