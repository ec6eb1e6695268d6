#pragma once
// The provider registry: which provider class serves which bot label (bot_map, 13 entries in a
// fixed order), the building of one bot per enabled host (init_bots), and the table of those bots
// (bots) that the control API and the monitor address by label.
//
// An entry makes its provider from the host's "args" (each key one constructor argument; a key
// the constructor does not take is refused, naming it) and names its record class, so the store
// restores a space without building a provider. init_bots refuses a host whose site roots
// (site_roots of bot_config.json) are missing, naming label and member.
//
// Threads: load_registry and init_bots run on the start-up thread before any bot thread; bots is
// read afterwards without a lock. A bot replaced by a second init_bots is kept (never freed) so
// that a thread still running it is safe.
#include "morvane/bot/Bot.h"
#include "morvane/obj/Provider.h"
#include "morvane/state.h"
#include "plugin/providers/SiteRoots.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace plugin {

using morvane::ProviderJson;

struct BotMapEntry {
    QString label;
    QString class_name;
    // The provider from the host's args.
    std::function<std::shared_ptr<morvane::Provider>(const ProviderJson& kwargs)> make;
    // The provider's record class (its data_model).
    morvane::RecordClass record_class;
    // The site roots its addresses are built from.
    std::vector<providers::RootRef> roots;
    // Whether its log-in fills in the host's args.username and args.password.
    bool credentials = true;
};

// zerar, satair, partsbase, partsbasebasket, ririrore, safran, dasi, stockmarket, lasaero,
// skyspares, proponent, ajw, wencor.
const std::vector<BotMapEntry>& bot_map();
// The entry of a label; none when the label is not registered.
const BotMapEntry* find_bot(const QString& label);
// Label -> record class, the map the store loads its spaces with.
morvane::ClassMap store_class_map();

// The provider of a registered label from the host's args of bot_config.json. Throws
// morvane::KeyError naming a label that is not registered or not configured under "hosts",
// providers::SiteRootError for a missing root, std::invalid_argument for a refused argument.
std::shared_ptr<morvane::Provider> make_provider(const QString& label);

// Every problem of the configuration of these hosts that would stop its bot, before any browser
// starts: a label not registered or not under "hosts", a site root missing or not an http(s)
// address, an argument the provider refuses, and the user name or password of a site whose bot
// logs in. One line each, "host <label>: <problem>"; empty when all can start.
QStringList check_hosts(const QStringList& labels);

// Label -> the browser driver of that bot (none: the bot starts a browser of its own), in order.
using DriverArr = std::vector<std::pair<QString, morvane::DriverPtr>>;
// Label -> bot, in the order init_bots built them.
using BotTable = std::vector<std::pair<QString, std::shared_ptr<morvane::Bot>>>;

// Builds, assembles (init_all) and registers one bot per entry of driver_arr, in its order; with
// no driver_arr, one per enabled host of bot_config.json, each starting its own browser. A bot of
// a label already registered replaces it. Each bot logs "<label> web driver initiated" to
// "main". The first failure ends the call; the bots built before it stay registered. The bots
// are not started.
void init_bots(const std::optional<DriverArr>& driver_arr, bool with_gui = true,
               const morvane::BotOptions& options = {});
// The registered bots. Written only by init_bots on the start-up thread.
const BotTable& bots();
std::shared_ptr<morvane::Bot> bot(const QString& label);

// Loads the store's spaces with store_class_map(), once per process (later calls do nothing).
void load_registry();

// Warns once (logger "main") when bot_config.json holds a password and can be read by group or
// others. Answers whether it warned now.
bool warn_if_config_exposes_passwords();

} // namespace plugin
