#pragma once
// The control API over real runtime bots: each a Bot on a ScriptedMarket (the aviation base with
// a scripted site), FakeDriver, waits scaled down, its loop running; handles made before the
// loops start, as the engine does.
#include "ApiFixture.h"
#include "morvane/api/BotRuntimeHandle.h"
#include "morvane/config/BotConfig.h"
#include "support/ScriptedMarket.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QFile>
#include <thread>

namespace apitest {

using vxtest::ScriptedMarket;

class BotsTest : public ApiTest {
protected:
    struct Real {
        std::shared_ptr<ScriptedMarket> market;
        std::shared_ptr<morvane::Bot> bot;
    };
    std::vector<std::shared_ptr<morvane::Bot>> running;
    QTemporaryDir configDir;

    void SetUp() override {
        // A silent configuration: no chimes from the bots' successes.
        QFile f(configDir.filePath(QStringLiteral("bot_config.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"silent": true, "account": {}, "hosts": {"custom_enabled": []}})");
        f.close();
        morvane::config::load_config(f.fileName());
    }

    Real real(const QString& label, const QStringList& list = {}) {
        Real r;
        r.market = std::make_shared<ScriptedMarket>(label, list);
        r.bot = vxtest::make_scripted_bot(r.market);
        reg->put(label, std::make_shared<morvane::api::BotRuntimeHandle>(r.bot));
        r.bot->spawn({});
        running.push_back(r.bot);
        return r;
    }
    void TearDown() override {
        for (auto& b : running)
            b->stop_loop();
        ApiTest::TearDown();
    }
    // Polls POST /pn_price until its status is "completed" (or 20 s); answers the last reply.
    nlohmann::json until_completed(const std::string& priceBody) {
        QElapsedTimer t;
        t.start();
        nlohmann::json j;
        while (t.elapsed() < 20000) {
            j = body(post("/pn_price", priceBody));
            if (j["status"] == "completed")
                return j;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "not completed in 20 s: " << j.dump();
        return j;
    }
    template <class P> static bool wait_for(P pred, int ms = 20000) {
        return vxtest::wait_until(pred, ms, vxtest::Poll::Sleep);
    }
    static std::vector<std::string> suppliers(const nlohmann::json& result) {
        std::vector<std::string> out;
        for (const auto& it : result["items"])
            out.push_back(it["supplier"]);
        return out;
    }
};

} // namespace apitest
