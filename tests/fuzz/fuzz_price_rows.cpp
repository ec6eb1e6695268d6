// A price search's rows made from the case's input as the engine's /pn_price reply (the bot list
// of a part number without offers answered by the same stand-in on 127.0.0.1): the query never
// throws, every row is a mapping of exactly supplier, pn, desc, qty, price and status, its
// quantity, price and status texts, and the offers reach the editor as Qt values with every
// member, as the plain conversion gives them.
#include "fuzz/FuzzHarness.h"
#include "fuzz/FuzzHttpServer.h"
#include "gui/backend/PriceRows.h"
#include "lib/text/JsonVariant.h"
#include "logger/Logger.h"

#include <QHash>

#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>

namespace {

using plugin::Json;

// The replies the local server gives out. run() replaces them for each case while the request
// handlers read them, so both sides hold mx when touching price or bots.
struct StandIn : vxfuzz::LocalHttpServer {
    std::mutex mx;
    std::string price, bots;
};
std::unique_ptr<StandIn> g_engine;
std::unique_ptr<plugin::MorvaneAPI> g_api;
// Takes what is written to std::cout during the run, while g_coutBefore keeps the stream's own
// buffer for tearDown to put back.
std::ostringstream g_printed;
std::streambuf* g_coutBefore = nullptr;

// QVariantMap returns its keys sorted, so this list must stay in alphabetical order: check_rows
// compares the two position by position.
const char* const kMembers[] = {"desc", "pn", "price", "qty", "status", "supplier"}; // a mapping's order

void check_rows(const gui::backend::Rows& rows) {
    for (const QVariant& v : rows) {
        if (v.userType() != QMetaType::QVariantMap)
            throw vxfuzz::Failure("a row that is no mapping");
        const QVariantMap r = v.toMap();
        const QStringList keys = r.keys();
        // The size test guards the loop: with any other number of keys ok is already false, and
        // keys[k] is never read out of range.
        bool ok = keys.size() == 6;
        for (int k = 0; ok && k < 6; ++k)
            ok = keys[k] == QLatin1String(kMembers[k]);
        if (!ok)
            throw vxfuzz::Failure("a row without exactly the six members: " + keys.join(',').toStdString());
        // Only these three must be strings; for desc, pn and supplier the key's presence is
        // enough.
        for (const char* text : {"qty", "price", "status"})
            if (r.value(QLatin1String(text)).userType() != QMetaType::QString)
                throw vxfuzz::Failure(std::string("a row's ") + text + " is no text");
    }
}

// Converts the same list by two routes, the record conversion and the general one, and requires
// equal results, so a member dropped or typed differently by one of them shows up as a failure.
void check_qt(const Json& list) {
    if (vx::text::json_records_to_variant(list) != vx::text::json_to_variant(list).toList())
        throw vxfuzz::Failure("the records' Qt values differ from the plain conversion");
}

void run(const QByteArray& input) {
    // The hash depends on the input alone, so a replayed case takes the same branches. For
    // example, 21 divides by both 3 and 7 and turns on both variations below, while 14 only adds
    // the extra part number.
    const uint h = qHash(input);
    {
        // The lock must end with this block, before the query starts: the handlers take the same
        // mutex to answer, and holding it across the query would keep them from replying.
        std::lock_guard<std::mutex> g(g_engine->mx);
        g_engine->price = input.toStdString();
        // One hash in three serves the input as the bot list too. Otherwise the list is fixed and
        // mixes an object with an id, a bare string and an object without an id.
        g_engine->bots = h % 3 == 0 ? input.toStdString() : R"({"bots": [{"id": "a"}, "b", {"x": 1}]})";
    }
    // A1 is asked for twice, so each case also covers a repeated part number.
    QStringList pns{QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("A1")};
    if (h % 7 == 0)
        pns << QString::fromUtf8(input.left(16));
    gui::backend::PnListStatus s;
    // No exception type is an accepted refusal here: a malformed reply has to come back as a
    // status, and anything derived from std::exception fails the case.
    try {
        s = gui::backend::check_pn_list_status(*g_api, pns);
    } catch (const std::exception& e) {
        throw vxfuzz::Failure(std::string("the query threw: ") + e.what());
    }
    check_rows(s.rows);
    if (!s.offers.is_array())
        throw vxfuzz::Failure("the offers are not a list");
    check_qt(s.offers);
    // Drops the text captured during this case, so the buffer does not grow over thousands of
    // cases.
    g_printed.str({});
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_price_rows";
    d.defaultCases = 2000;
    d.maxInputBytes = 64 * 1024;
    d.dictionary = {"{",
                    "}",
                    "[",
                    "]",
                    ",",
                    "\"results\":",
                    "\"A1\":",
                    "\"B2\":",
                    "\"status\":",
                    "\"completed\"",
                    "\"still_searching\"",
                    "\"error\"",
                    "\"items\":",
                    "\"pending_bots\":",
                    "\"bot_id\":",
                    "\"current_page\":",
                    "\"total_pages\":",
                    "\"host\":",
                    "\"supplier\":",
                    "\"location\":",
                    "\"Not found (Vandrelix)\"",
                    "\"qty\":",
                    "\"quantity\":",
                    "\"price\":",
                    "\"unit_price\":",
                    "\"desc\":",
                    "\"description\":",
                    "\"message\":",
                    "12.5",
                    "2",
                    "-0",
                    "1e308",
                    "1e400",
                    "null",
                    "true",
                    "\"\\u00e9\""};
    // Besides well-formed replies, the seeds hold a status outside the usual ones ("paused"), a
    // list where results is normally an object, and 1e400, which is beyond the range of a double.
    d.builtinSeeds = [] {
        return std::vector<QByteArray>{
            R"j({"results": {"A1": {"status": "completed", "items": [{"qty": 2, "pn": "AB-1"}]}}})j",
            R"j({"results": {"A1": {"status": "completed", "items": [{"bot_id": "b1", "desc": "d", "pn": "A1",
                "price": 12.5, "qty": 2, "supplier": "s"}, {"price": 1, "qty": 3, "bot_id": "b2"}]},
                "B2": {"status": "completed", "items": []}}})j",
            R"j({"results": {"A1": {"status": "still_searching", "pending_bots": [{"bot_id": "x",
                "current_page": 3, "total_pages": 10}, {"bot_id": "y"}]}, "B2": {"status": "paused"}}})j",
            R"j({"results": {"A1": {"status": "error"}, "B2": {"status": "completed", "items": [{"host": "h",
                "location": "Not found (Vandrelix)", "price": "0.01"}]}}})j",
            R"j({"results": []})j",
            R"j({"results": {"A1": {"status": "completed", "items": [{"qty": 1e400}]}}})j",
        };
    };
    // The order matters: output is redirected before anything can print, the handlers are
    // registered before the server starts, and the client comes last because its address contains
    // the server's port.
    d.setUp = [] {
        // "Error searching for PN list ..." goes to standard output once per failed query.
        g_coutBefore = std::cout.rdbuf(g_printed.rdbuf());
        vx::log::get_logger(QStringLiteral("plugin.MorvaneAPI")).setLevel(vx::log::Level::CRITICAL);
        vx::log::get_logger(QStringLiteral("morvane")).setLevel(vx::log::Level::CRITICAL);
        g_engine = std::make_unique<StandIn>();
        // The handlers capture this raw pointer. They belong to the server inside the same object,
        // so the pointer is valid for as long as they are.
        StandIn* e = g_engine.get();
        e->svr.Post("/pn_price", [e](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> g(e->mx);
            res.set_content(e->price, "application/json");
        });
        e->svr.Get("/bots", [e](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> g(e->mx);
            res.set_content(e->bots, "application/json");
        });
        // Turns off the delay TCP may put on small packets, which would otherwise add up over many
        // short replies.
        e->svr.set_tcp_nodelay(true);
        e->start();
        g_api = std::make_unique<plugin::MorvaneAPI>(QStringLiteral("http://127.0.0.1:%1").arg(e->port), 10,
                                                     QString());
    };
    d.run = run;
    // Undoes setUp from the client back: the client goes before the server it talks to, and
    // std::cout gets its own buffer back while g_printed still exists, since the stream would
    // otherwise keep a pointer to a destroyed buffer at exit.
    d.tearDown = [] {
        g_api.reset();
        g_engine->stop();
        g_engine.reset();
        std::cout.rdbuf(g_coutBefore);
    };
    return d;
}
