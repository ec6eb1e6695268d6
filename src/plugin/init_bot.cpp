/*
 * Keeps a fixed catalogue of the site bots this engine knows and turns labels into running bots
 * held in a process-wide table. A label is looked up in the catalogue, its host arguments come
 * from the configuration, its required roots are checked, and the catalogue row's factory builds
 * the provider that a bot is then wrapped around. The dry check follows the same path but gathers
 * problems as text and starts no bot. The table has no lock, so callers must not read it while
 * bots are being set up.
 */
#include "plugin/init_bot.h"

#include "logger/Logger.h"
#include "morvane/KeyError.h"
#include "morvane/config/BotConfig.h"
#include "plugin/providers/AJW.h"
#include "plugin/providers/Dasi.h"
#include "plugin/providers/LasAero.h"
#include "plugin/providers/Offers.h"
#include "plugin/providers/PartsBase.h"
#include "plugin/providers/Proponent.h"
#include "plugin/providers/Ririrore.h"
#include "plugin/providers/Safran.h"
#include "plugin/providers/Satair.h"
#include "plugin/providers/SkySpares.h"
#include "plugin/providers/StockMarket.h"
#include "plugin/providers/Wencor.h"
#include "plugin/providers/Zerar.h"

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <sys/stat.h>

namespace plugin {

namespace {

using namespace providers;

// The lambda captures nothing; the provider class is fixed by the template argument, so rows for
// different classes share one struct type and can sit in one vector.
template <typename P>
BotMapEntry entry(const QString& label, const char* name, morvane::RecordClass records,
                  std::vector<RootRef> roots, bool credentials = true) {
    return BotMapEntry{
        label,
        QString::fromLatin1(name),
        [](const ProviderJson& kw) -> std::shared_ptr<morvane::Provider> { return P::from_kwargs(kw); },
        std::move(records),
        std::move(roots),
        credentials};
}

vx::log::Logger& main_log() {
    return vx::log::get_logger(QStringLiteral("main"));
}

// True at the first host whose args.password is a non-empty string. Entries of another shape are
// skipped rather than reported: a password of "" or 123 does not count.
bool any_password(const ProviderJson& cfg) {
    auto hosts = cfg.find("hosts");
    if (hosts == cfg.end() || !hosts->is_object())
        return false;
    for (auto it = hosts->begin(); it != hosts->end(); ++it) {
        if (!it->is_object() || !it->contains("args") || !(*it)["args"].is_object())
            continue;
        const ProviderJson& args = (*it)["args"];
        if (args.contains("password") && args["password"].is_string() &&
            !args["password"].get<std::string>().empty())
            return true;
    }
    return false;
}

} // namespace

// Built on first use and unchanged afterwards, so references and pointers to its rows stay valid
// for the life of the process.
const std::vector<BotMapEntry>& bot_map() {
    static const std::vector<BotMapEntry> map = [] {
        const auto offers = AvItem::record_class();
        const auto objects = morvane::data::Object::record_class();
        return std::vector<BotMapEntry>{
            entry<Zerar>(Zerar::LABEL, "Zerar", offers, {{QStringLiteral("zerar"), {}}}),
            entry<Satair>(Satair::LABEL, "Satair", offers, {{QStringLiteral("satair"), {}}}),
            entry<PartsBase>(PartsBase::LABEL, "PartsBase", offers, {{QStringLiteral("partsbase"), {}}}),
            entry<PartsBaseBasket>(PartsBaseBasket::LABEL, "PartsBaseBasket", offers,
                                   {{QStringLiteral("partsbase"), {}}}),
            entry<Ririrore>(Ririrore::LABEL, "Ririrore", objects,
                            {{QStringLiteral("ririrore"), QStringLiteral("app")},
                             {QStringLiteral("ririrore"), QStringLiteral("public")}}),
            entry<Safran>(Safran::LABEL, "Safran", objects,
                          {{QStringLiteral("safran"), QStringLiteral("portal")},
                           {QStringLiteral("safran"), QStringLiteral("login")}}),
            entry<Dasi>(Dasi::LABEL, "Dasi", offers, {{QStringLiteral("dasi"), {}}}),
            entry<StockMarket>(StockMarket::LABEL, "StockMarket", objects,
                               {{QStringLiteral("stockmarket"), {}}}),
            entry<LasAero>(LasAero::LABEL, "LasAero", offers, {{QStringLiteral("lasaero"), {}}}, false),
            entry<SkySpares>(SkySpares::LABEL, "SkySpares", offers, {{QStringLiteral("skyspares"), {}}},
                             false),
            entry<Proponent>(Proponent::LABEL, "Proponent", offers, {{QStringLiteral("proponent"), {}}}),
            entry<AJW>(AJW::LABEL, "AJW", offers, {{QStringLiteral("ajw"), {}}}),
            entry<Wencor>(Wencor::LABEL, "Wencor", offers, {{QStringLiteral("wencor"), {}}}),
        };
    }();
    return map;
}

// The match is exact and case-sensitive. The result points into the static catalogue, so the
// caller must not free it; null means the label is unknown.
const BotMapEntry* find_bot(const QString& label) {
    for (const BotMapEntry& e : bot_map())
        if (e.label == label)
            return &e;
    return nullptr;
}

// Covers the whole catalogue, not just enabled hosts, so a label has its record class here even
// when its bot is switched off.
morvane::ClassMap store_class_map() {
    morvane::ClassMap m;
    for (const BotMapEntry& e : bot_map())
        m[e.label] = e.record_class;
    return m;
}

// An unknown label throws before the configuration is read, and the roots are checked before the
// factory runs, so no provider is built when a required root is rejected.
std::shared_ptr<morvane::Provider> make_provider(const QString& label) {
    const BotMapEntry* e = find_bot(label);
    if (!e)
        throw morvane::KeyError(label, QStringLiteral("bot_map"));
    const ProviderJson args = morvane::config::get_host_args(label);
    for (const RootRef& r : e->roots)
        require_root(label, r);
    return e->make(args);
}

// Reports problems as text where make_provider would throw. A label that fails one stage skips the
// stages depending on it, and the loop goes on with the next label; an empty list means nothing
// was found.
QStringList check_hosts(const QStringList& labels) {
    QStringList problems;
    for (const QString& label : labels) {
        const QString prefix = QStringLiteral("host ") + label + QStringLiteral(": ");
        const BotMapEntry* e = find_bot(label);
        if (!e) {
            problems << prefix + QStringLiteral("no bot of this engine has that name");
            continue;
        }
        ProviderJson args;
        try {
            args = morvane::config::get_host_args(label);
        } catch (const std::exception&) {
            problems << prefix + QStringLiteral("it has no entry under \"hosts\"");
            continue;
        }
        // Root problems do not end the check of this label: with two bad roots and an empty
        // password, the caller gets three lines at once.
        for (const RootRef& r : e->roots)
            if (const QString p = root_problem(r); !p.isEmpty())
                problems << prefix + r.member() + p;
        std::shared_ptr<morvane::Provider> provider;
        try {
            provider = e->make(args);
        } catch (const std::exception& err) {
            problems << prefix + QString::fromUtf8(err.what());
            continue;
        }
        // Log-in details are checked just for market providers whose catalogue row asks for
        // credentials; rows marked false, such as LasAero, may leave them out.
        if (const auto* market = dynamic_cast<const AviationMarket*>(provider.get());
            market && e->credentials) {
            if (!market->username || market->username->isEmpty())
                problems << prefix + QStringLiteral("args.username is missing (the site's log-in needs it)");
            if (!market->password || market->password->isEmpty())
                problems << prefix + QStringLiteral("args.password is missing (the site's log-in needs it)");
        }
    }
    return problems;
}

namespace {

// The table lives as long as the process, as do its bots' threads; it is never destroyed, so no
// bot is torn down behind a running thread at exit.
BotTable& table() {
    static auto* t = new BotTable;
    return *t;
}

// Bots replaced by a later init_bots: their threads may still run, so they are never freed.
std::vector<std::shared_ptr<morvane::Bot>>& retired() {
    static auto* r = new std::vector<std::shared_ptr<morvane::Bot>>;
    return *r;
}

} // namespace

const BotTable& bots() {
    return table();
}

// Returns a shared reference, so a caller may keep the bot after a later init_bots has replaced
// it. Null means no bot was set up under that label.
std::shared_ptr<morvane::Bot> bot(const QString& label) {
    for (const auto& [l, b] : table())
        if (l == label)
            return b;
    return nullptr;
}

// Without a list, the enabled hosts are used with null drivers; a given but empty list starts
// nothing. An exception ends the loop, leaving the bots already stored in the table.
void init_bots(const std::optional<DriverArr>& driver_arr, bool with_gui,
               const morvane::BotOptions& options) {
    warn_if_config_exposes_passwords();
    DriverArr drivers;
    if (driver_arr) {
        drivers = *driver_arr;
    } else {
        for (const QString& label : morvane::config::get_enabled_hosts_names())
            drivers.emplace_back(label, nullptr);
    }
    for (const auto& [label, driver] : drivers) {
        const std::shared_ptr<morvane::Provider> provider = make_provider(label);
        auto b = std::make_shared<morvane::Bot>(provider, driver, with_gui, options);
        b->init_all();
        // Done before the bot enters the table, so a lookup cannot find a market bot whose browser
        // is not attached yet.
        if (auto* market = dynamic_cast<AviationMarket*>(provider.get()))
            market->attach_browser(&b->scraper());
        BotTable& t = table();
        // A known label keeps its place in the table. The old bot must be retired before the
        // assignment, which could otherwise drop its last reference and destroy it while its
        // threads run.
        auto it = std::find_if(t.begin(), t.end(), [&](const auto& e) { return e.first == label; });
        if (it != t.end()) {
            retired().push_back(it->second);
            it->second = b;
        } else {
            t.emplace_back(label, b);
        }
        LOG_INFO(main_log(), label + QStringLiteral(" web driver initiated"));
    }
}

// Later calls do nothing and concurrent ones wait for the first. If the read throws, the flag
// stays unset and the next call tries again.
void load_registry() {
    static std::once_flag once;
    std::call_once(once, [] { morvane::state().read_vectors_from_db(store_class_map()); });
}

// Returns true just for the call that writes the warning. Calls that find nothing to report leave
// the flag alone, so a later change to the file is still noticed.
bool warn_if_config_exposes_passwords() {
    static std::atomic<bool> warned{false};
    if (warned.load())
        return false;
    const QString path = morvane::config::config_path().isEmpty() ? morvane::constants::CFG_FILE
                                                                  : morvane::config::config_path();
    // The mask 077 keeps the group and other bits: mode 0600 gives 0 and ends here, while 0640
    // gives 040 and goes on to the password check.
    struct stat sb {};
    if (::stat(QFile::encodeName(path).constData(), &sb) != 0 || (sb.st_mode & 077) == 0)
        return false;
    if (!any_password(morvane::config::cfg()))
        return false;
    // Two threads can both pass the load at the top; the exchange lets one of them log.
    if (warned.exchange(true))
        return false;
    LOG_WARNING(main_log(), path + QStringLiteral(" holds site passwords and can be read by other users; "
                                                  "make it readable by its owner only (chmod 600)"));
    return true;
}

} // namespace plugin
