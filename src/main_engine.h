#pragma once
// The bot engine's start-up (main bot) and its developer relaunch (main bot tmux).
//
// main_engine: the bot framework (bot_config.json, bot_log.json), the control API's settings,
// then either the relaunch or: every enabled host's configuration checked (all problems named,
// one line each, status 1, nothing started), the record store read into memory, and f(). An
// error out of f() is named on the error stream with status 1.
//
// f() puts the engine together from its parts (the test engine gives its own): the monitor's
// application, one hidden browser window per enabled host, the bots, the monitor window, the
// control API, then one thread per bot and the Qt loop. SIGINT, SIGTERM and SIGHUP end the loop
// with 0. Every end (the loop's, a monitor without window's 255, a start-up that fails part-way
// from the first browser launch on, whose error then passes on) runs the same end steps: the API
// stops, every bot is aborted, the browsers and drivers end (profiles keep their cookies), and
// every bot's loop ends within stop_limit (else the process ends at once, logged).
//
// The relaunch: tmux kill-session, new-session running "<this program, shell-quoted> session",
// attach; then this program again as a child with the same arguments less "tmux", whose exit
// status ends the parent.
#include "morvane/bot/Bot.h"
#include "morvane/config/ApiSettings.h"

#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

using BotList = std::vector<std::pair<QString, std::shared_ptr<morvane::Bot>>>;
// Label -> the browser driver the browser windows made for it (none: the bot starts its own).
using DriverList = std::vector<std::pair<QString, morvane::DriverPtr>>;

struct EngineParts {
    QStringList labels; // the enabled hosts, in the order of bot_config.json
    morvane::config::ApiSettings api;
    // The bot of each label of the browser windows' drivers, built with that driver and
    // assembled (init_all), in order; with_gui off.
    std::function<BotList(const DriverList& drivers)> make_bots;
    bool bogus_browser = false;
    std::chrono::milliseconds stop_limit{15000};
};

// The engine's own parts: the enabled hosts and api member of bot_config.json, bots built by the
// provider registry (init_bots) and taken from its table, the one the monitor and the API serve.
EngineParts default_parts();

// Runs the engine; answers the exit status (the Qt loop's, 0 after a signal, 255 when the
// monitor's QML gives no window).
int f(int& argc, char** argv, EngineParts parts);

// The engine's new-record callback: prints "New item found".
void new_item_found(const QVariant& value);

// The developer relaunch; answers the child's exit status.
int relaunch(int argc, char** argv);

} // namespace engine

// main bot: answers the exit status (1 when the configuration cannot be read, naming it).
int main_engine(int& argc, char** argv);
