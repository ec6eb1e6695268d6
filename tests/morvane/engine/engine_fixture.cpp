// vx_engine_fixture: the bot engine's own f() over scripted sites, for tests that run the engine
// as a process. It reads, in its working folder, bot_config.json and bot_log.json like the engine
// and engine_fixture.json, the script of each enabled bot's site:
//   {"wait_scale": 0.001,
//    "bots": {"alpha": {"offers": {"A": [{"supplier": "S1", "price": 12.0}]}, "failing": ["X"],
//                        "fetch_ms": 20}}}
// A part number without offers gives the placeholder. Bots run on FakeDriver; ads.sqlite of the
// working folder is their store, read at start as the engine reads it.
#include "main_engine.h"
#include "morvane/Framework.h"
#include "morvane/bot/data/AvItem.h"
#include "morvane/config/BotConfig.h"
#include "morvane/state.h"
#include "support/ScriptedMarket.h"

#include <QFile>
#include <cstdio>
#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
    using Json = nlohmann::ordered_json;
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    engine::EngineParts parts;
    Json script = Json::object();
    try {
        morvane::load_framework(args, morvane::FrameworkMode::Bot);
        parts.labels = morvane::config::get_enabled_hosts_names();
        parts.api = morvane::config::api_settings();
        QFile f(QStringLiteral("engine_fixture.json"));
        if (f.open(QIODevice::ReadOnly))
            script = Json::parse(f.readAll().toStdString());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "The bot engine cannot start: %s\n", e.what());
        return 1;
    }
    morvane::ClassMap classes;
    for (const QString& label : parts.labels)
        classes[label] = morvane::data::AvItem::record_class();
    morvane::state().read_vectors_from_db(classes);

    parts.stop_limit = std::chrono::milliseconds(script.value("stop_limit_ms", 15000));
    const double scale = script.value("wait_scale", 0.001);
    const Json none = Json::object();
    const auto bots = script.find("bots");
    const Json sites = bots != script.end() && bots->is_object() ? *bots : none;
    parts.make_bots = [sites, scale](const engine::DriverList& drivers) {
        engine::BotList out;
        for (const auto& [label, driver] : drivers) {
            auto market = std::make_shared<vxtest::ScriptedMarket>(label);
            const auto site = sites.find(label.toStdString());
            if (site != sites.end()) {
                if (const auto offers = site->find("offers"); offers != site->end())
                    for (auto it = offers->begin(); it != offers->end(); ++it)
                        market->set_offers(QString::fromStdString(it.key()),
                                           it.value().get<std::vector<Json>>());
                if (const auto failing = site->find("failing"); failing != site->end())
                    for (const Json& pn : *failing)
                        market->set_failing(QString::fromStdString(pn.get<std::string>()));
                if (const auto ms = site->find("fetch_ms"); ms != site->end())
                    market->set_fetch_ms(ms->get<int>());
            }
            vxtest::ScriptedBotOptions o;
            o.wait_scale = scale;
            out.emplace_back(label, vxtest::make_scripted_bot(market, o));
        }
        return out;
    };
    return engine::f(argc, argv, std::move(parts));
}
