#pragma once
// A bot over the scripted provider and a scripted browser driver, with the process's record
// store in a temp folder, every line of the bot's loggers kept, the sounds recorded and the bot's
// own waits recorded instead of waited.
#include "morvane/bot/Bot.h"
#include "morvane/bot/data/AvItem.h"
#include "morvane/bot/data/Object.h"
#include "morvane/chrome_driver/FakeDriver.h"
#include "morvane/config/BotConfig.h"
#include "morvane/records/RecordsFixture.h"
#include "morvane/utils/Sounds.h"
#include "support/ScriptedDriver.h"
#include "support/ScriptedProvider.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace bottest {

using Json = nlohmann::ordered_json;
using namespace morvane;

struct RecordingPlayer : utils::SoundPlayer {
    std::mutex mx;
    std::vector<utils::Sound> played;
    void play(utils::Sound s) override {
        std::lock_guard<std::mutex> g(mx);
        played.push_back(s);
    }
    int count(utils::Sound s) {
        std::lock_guard<std::mutex> g(mx);
        return static_cast<int>(std::count(played.begin(), played.end(), s));
    }
};

// The waits a bot asked for, in seconds.
struct SleepRecorder {
    std::mutex mx;
    std::vector<double> asked;
    // A short real pause keeps an idle loop from spinning.
    Sleeper sleeper() {
        return [this](double s) {
            {
                std::lock_guard<std::mutex> g(mx);
                asked.push_back(s);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }
    std::vector<double> all() {
        std::lock_guard<std::mutex> g(mx);
        return asked;
    }
    int count(double s) {
        std::lock_guard<std::mutex> g(mx);
        return static_cast<int>(std::count(asked.begin(), asked.end(), s));
    }
    void clear() {
        std::lock_guard<std::mutex> g(mx);
        asked.clear();
    }
};

inline void load_sound_config(bool silent) {
    QTemporaryDir d;
    const QString p = d.filePath(QStringLiteral("bot_config.json"));
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(silent ? "{\"silent\": 1, \"account\": {}}" : "{\"silent\": 0, \"account\": {}}");
    f.close();
    config::load_config(p);
}

struct Logs {
    std::shared_ptr<vx::log::MemoryHandler> mem = std::make_shared<vx::log::MemoryHandler>();
    QString label;
    explicit Logs(const QString& l) : label(l) {
        vx::log::get_logger(label).setLevel(vx::log::Level::DEBUG);
        vx::log::get_logger(label).addHandler(mem);
    }
    ~Logs() { vx::log::get_logger(label).removeHandler(mem); }
    // The messages of one part (".bot", ".puller", ...; "" for all), in order.
    QStringList of(const QString& part = QString()) const {
        QStringList out;
        for (const auto& r : mem->records())
            if (part.isEmpty() || r.name == label + part)
                out << r.message;
        return out;
    }
    int count(const QString& text) const {
        int n = 0;
        for (const auto& r : mem->records())
            n += r.message.startsWith(text);
        return n;
    }
    bool has(const QString& text) const { return count(text) > 0; }
    // Index of the first message starting with text, -1 when none.
    int index(const QString& text, int from = 0) const {
        const auto recs = mem->records();
        for (int i = from; i < static_cast<int>(recs.size()); ++i)
            if (recs[static_cast<size_t>(i)].message.startsWith(text))
                return i;
        return -1;
    }
    void clear() { mem->clear(); }
};

struct BotEnv {
    rectest::InstalledStore store;
    std::shared_ptr<RecordingPlayer> sounds = std::make_shared<RecordingPlayer>();
    std::shared_ptr<utils::SoundPlayer> oldPlayer;
    SleepRecorder sleeps;
    std::shared_ptr<vxtest::ScriptedDriver> driver = std::make_shared<vxtest::ScriptedDriver>();
    std::shared_ptr<vxtest::ScriptedProvider> provider;
    std::unique_ptr<Logs> logs;
    std::unique_ptr<Bot> bot;

    // browser: the scripted driver by default; the fake driver where no page matters.
    explicit BotEnv(vxtest::ScriptedProviderOptions o = {}, bool with_gui = false, bool assemble = true,
                    DriverPtr browser = nullptr) {
        load_sound_config(false);
        oldPlayer = utils::set_sound_player(sounds);
        logs = std::make_unique<Logs>(o.label);
        provider = std::make_shared<vxtest::ScriptedProvider>(o);
        BotOptions bo;
        bo.sleeper = sleeps.sleeper();
        bo.proxy_factory = [](DriverHolder&, DriverPtr d) { return d; }; // the restarted driver as it is
        bot = std::make_unique<Bot>(provider, browser ? browser : DriverPtr(driver), with_gui, bo);
        if (assemble)
            bot->init_all();
    }
    ~BotEnv() {
        if (bot)
            bot->stop_loop();
        bot.reset();
        utils::set_sound_player(oldPlayer);
    }
    // The offers of the bot's space in store order.
    std::vector<std::shared_ptr<data::AvItem>> stored() const {
        std::vector<std::shared_ptr<data::AvItem>> out;
        if (const auto recs = store.store->get_space(provider->label))
            for (const auto& r : *recs)
                out.push_back(std::dynamic_pointer_cast<data::AvItem>(r));
        return out;
    }
};

// Waits (polling, at most the time-out) until pred holds.
inline bool eventually(const std::function<bool()>& pred, int timeoutMs = 20000) {
    return vxtest::wait_until(pred, timeoutMs, vxtest::Poll::Sleep);
}

inline int emits(Bot* b, const std::function<void()>& action) {
    QSignalSpy spy(b, &Bot::stateChanged);
    action();
    return spy.count();
}

// A receiver that keeps every hand-over.
struct Collector : Receiver {
    std::mutex mx;
    std::vector<std::vector<RecordPtr>> calls;
    QString tag;
    std::vector<QString>* order = nullptr;
    void emit_value(const std::vector<RecordPtr>& records) override {
        std::lock_guard<std::mutex> g(mx);
        calls.push_back(records);
        if (order)
            order->push_back(tag);
    }
    size_t size() {
        std::lock_guard<std::mutex> g(mx);
        return calls.size();
    }
};

} // namespace bottest
