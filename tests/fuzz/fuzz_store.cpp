// What the engine loads at start: bot_config.json and the scraped-record store ads.sqlite. A case
// is the input as the configuration file, and as one stored offer (its key the first line, its
// document the rest) in a store made for it; loading either ends in the data read or in the
// error the loader documents, never in a crash.
#include "fuzz/FuzzHarness.h"
#include "morvane/bot/data/AvItem.h"
#include "morvane/config/BotConfig.h"
#include "morvane/state.h"
#include "morvane/utils/DbOps.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <sqlite3.h>

namespace {

std::unique_ptr<QTemporaryDir> g_dir;

void load_config(const QByteArray& input) {
    const QString path = g_dir->filePath(QStringLiteral("bot_config.json"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw vxfuzz::Failure("cannot write the configuration file");
    f.write(input);
    f.close();
    try {
        morvane::config::load_config(path);
        for (const QString& host : morvane::config::get_enabled_hosts_names())
            (void)morvane::config::get_host_args(host);
        (void)morvane::config::site_roots();
    } catch (const std::exception&) { // ConfigError, KeyError: refusals naming the file or key
    }
}

void load_store(const QByteArray& input) {
    const QString path = g_dir->filePath(QStringLiteral("ads.sqlite"));
    QFile::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        throw vxfuzz::Failure("cannot create the store file");
    morvane::utils::create_db_tables(db);
    const int nl = input.indexOf('\n');
    const QByteArray pk = nl < 0 ? QByteArray("P ACME 1") : input.left(nl);
    const QByteArray doc = nl < 0 ? input : input.mid(nl + 1);
    sqlite3_exec(db, "INSERT INTO spaces (space_name) VALUES ('zerar')", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO vectors (space_name, pk, data_json) VALUES ('zerar', ?, ?)", -1, &st,
                       nullptr);
    sqlite3_bind_blob(st, 1, pk.constData(), int(pk.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, doc.constData(), int(doc.size()), SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_finalize(st);
    sqlite3_close(db);
    try {
        morvane::State store(path);
        store.read_vectors_from_db({{QStringLiteral("zerar"), morvane::data::AvItem::record_class()}});
        if (const auto records = store.get_space(QStringLiteral("zerar")))
            for (const auto& r : *records) {
                (void)r->convert_to_dict();
                (void)r->pk();
            }
    } catch (const std::exception&) { // a document the record refuses: the loader passes it on
    }
}

void run(const QByteArray& input) {
    load_config(input);
    load_store(input);
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_store";
    d.defaultCases = 3000;
    d.maxInputBytes = 64 * 1024;
    d.dictionary = {"{",           "}",           "[",           "]",
                    ":",           ",",           "\"account\"", "\"silent\"",
                    "\"hosts\"",   "\"enabled\"", "\"api\"",     "\"port\"",
                    "\"host\"",    "\"pn\"",      "\"price\"",   "\"supplier\"",
                    "\"qty\"",     "\"cond\"",    "\"state\"",   "\"link\"",
                    "null",        "true",        "1e400",       "-0",
                    "\"\\ud800\"", "[[[[[[[[",    "\n"};
    d.builtinSeeds = [] {
        return std::vector<QByteArray>{
            R"({"account": {"name": "a"}, "silent": false, "hosts": {"zerar": {"enabled": true, "args": {}}},
                "api": {"host": "127.0.0.1", "port": 5999}})",
            "NP-1 ACME None\n"
            R"({"pn": "NP-1", "desc": "", "supplier": "ACME", "qty": null, "cond": null, "cert": null,
                "delivery": null, "location": null, "price": null, "host": "zerar", "state": 0, "link": ""})",
            "A S1 12.0\n"
            R"({"pn": "A", "desc": "d", "supplier": "S1", "qty": 2, "cond": "NE", "cert": null,
                "delivery": null, "location": null, "price": 12.0, "host": "zerar", "state": 2, "link": ""})",
        };
    };
    d.setUp = [] { g_dir = std::make_unique<QTemporaryDir>(); };
    d.run = run;
    d.tearDown = [] { g_dir.reset(); };
    return d;
}
