// The Proton web client against the service's stand-in (FakeProtonApi) behind a proxy on 127.0.0.1
// that replaces one answer with the case's input: the log-in's SRP values and signed modulus, its
// server proof, the user keys and salts, the addresses with their keys and tokens, the message
// list, one armored message, a stored draft; or the input is the session file the client loads.
// The input's first byte picks which; the seeds are the stand-in's genuine answers. Whatever comes,
// every operation ends in its value or the client's own errors (service, OpenPGP, SRP, HTTP).
#include "fuzz/FuzzHarness.h"
#include "fuzz/FuzzHttpServer.h"
#include "plugin/FakeProtonApi.h"
#include "plugin/OpenPgp.h"
#include "plugin/ProtonSrp.h"
#include "plugin/ProtonWebPackage.h"

#include "lib/http/HttpClient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <mutex>

using namespace plugin::proton;

namespace {

// The answers the proxy can replace, by the input's first byte; the last is the session file.
enum Route { Info, Auth, Users, Salts, Addresses, List, Message, Draft, SessionFile, kRoutes };

Route route_of(const std::string& method, const std::string& path) {
    const std::string p = path.substr(0, path.find('?'));
    if (method == "POST" && p == "/auth/v4/info")
        return Info;
    if (method == "POST" && p == "/auth/v4")
        return Auth;
    if (p == "/core/v4/users")
        return Users;
    if (p == "/core/v4/keys/salts")
        return Salts;
    if (p == "/core/v4/addresses")
        return Addresses;
    if (method == "GET" && p == "/mail/v4/messages")
        return List;
    if (method == "GET" && p.rfind("/mail/v4/messages/", 0) == 0)
        return Message;
    if (method == "POST" && p == "/mail/v4/messages")
        return Draft;
    return kRoutes;
}

struct Proxy : vxfuzz::LocalHttpServer {
    // Stopped on every way out, a replay (which skips tearDown) included.
    ~Proxy() { stop(); }
    std::unique_ptr<plugintest::FakeProtonApi> fake;
    std::mutex mx;
    int replaced = kRoutes; // the route answered with `body`; kRoutes: none
    std::string body;
    bool recording = false;
    std::map<int, std::string> recorded; // route -> the first genuine answer seen
    QTemporaryDir dir;
    QString genuineSession; // the session file of a genuine log-in
    std::vector<QByteArray> seeds;
};
std::unique_ptr<Proxy> g_proxy;

ProtonWebPackage::Options options() {
    return {QStringLiteral("http://127.0.0.1:%1").arg(g_proxy->port), QStringLiteral("web-mail@5.0.999.999"),
            g_proxy->fake->modulus_key(), 5};
}

// One operation: its documented failures are answers, anything else escapes as a finding.
template <typename Fn> bool step(Fn&& fn) {
    try {
        fn();
        return true;
    } catch (const ProtonPackageError&) {
    } catch (const plugin::pgp::PgpError&) {
    } catch (const srp::SrpError&) {
    } catch (const vx::http::Error&) {
    }
    return false;
}

void exercise(ProtonWebPackage& p) {
    QList<ProtonMessage> list;
    step([&] { list = p.get_messages(); });
    ProtonMessage original;
    step([&] { original = p.read_message(list.isEmpty() ? QStringLiteral("m-1") : list.first().id); });
    QList<AccountAddress> addresses;
    step([&] {
        addresses = p.account_addresses();
        (void)p.pairs_keys();
    });
    step([&] {
        const AccountAddress from = addresses.isEmpty()
                                        ? AccountAddress{"addr-1", "quotes@ours.example", "Quotes"}
                                        : addresses.first();
        const ProtonMessage reply =
            p.create_message({QStringLiteral("ann@cust.example")}, QStringLiteral("Re: x"),
                             QStringLiteral("<p>Our quote</p>"), original.id);
        (void)p.create_draft(reply, from);
    });
}

void run(const QByteArray& input) {
    const int route = input.isEmpty() ? int(Info) : int(static_cast<unsigned char>(input[0])) % kRoutes;
    const QByteArray body = input.mid(1);
    {
        std::lock_guard<std::mutex> g(g_proxy->mx);
        g_proxy->replaced = route == SessionFile ? int(kRoutes) : route;
        g_proxy->body = body.toStdString();
    }
    ProtonWebPackage p(options());
    if (route == SessionFile) {
        const QString path = g_proxy->dir.filePath(QStringLiteral("session"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(body) != body.size())
            throw vxfuzz::Failure("cannot write the session file");
        f.close();
        if (step([&] { p.load_session(path, false); }))
            exercise(p);
        return;
    }
    // The log-in's own answers need a log-in (two bcrypt runs); the later ones are reached from
    // the genuine session, as a reply with a saved session reaches them.
    const bool viaLogin = route == Info || route == Auth || route == Salts;
    if (step([&] {
            if (viaLogin)
                p.login(g_proxy->fake->username(), g_proxy->fake->password());
            else
                p.load_session(g_proxy->genuineSession, false);
        }))
        exercise(p);
}

void forward(const httplib::Request& req, httplib::Response& res) {
    const Route r = route_of(req.method, req.path);
    {
        std::lock_guard<std::mutex> g(g_proxy->mx);
        if (!g_proxy->recording && int(r) == g_proxy->replaced) {
            res.status = 200;
            res.set_content(g_proxy->body, "application/json");
            return;
        }
    }
    httplib::Client c(g_proxy->fake->url().toStdString());
    c.set_read_timeout(10, 0);
    httplib::Headers h;
    for (const char* name : {"x-pm-appversion", "x-pm-uid", "Authorization", "Accept"})
        if (req.has_header(name))
            h.emplace(name, req.get_header_value(name));
    const std::string type = req.get_header_value("Content-Type");
    httplib::Result out = req.method == "GET"      ? c.Get(req.target.c_str(), h)
                          : req.method == "DELETE" ? c.Delete(req.target.c_str(), h, req.body, type.c_str())
                          : req.method == "PUT"    ? c.Put(req.target.c_str(), h, req.body, type.c_str())
                                                   : c.Post(req.target.c_str(), h, req.body, type.c_str());
    if (!out) {
        res.status = 502;
        return;
    }
    res.status = out->status;
    res.set_content(out->body, "application/json");
    std::lock_guard<std::mutex> g(g_proxy->mx);
    if (g_proxy->recording && r != kRoutes && !g_proxy->recorded.count(r))
        g_proxy->recorded[r] = out->body;
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_proton_web";
    d.defaultCases = 400;
    d.maxInputBytes = 64 * 1024;
    d.caseSeconds = 60;
    d.dictionary = {"\"Code\":1000",
                    "\"Code\":401",
                    "\"Code\":9001",
                    "\"Version\":4",
                    "\"Version\":3",
                    "\"Modulus\":",
                    "\"ServerEphemeral\":",
                    "\"Salt\":",
                    "\"SRPSession\":",
                    "\"ServerProof\":",
                    "\"2FA\":{\"Enabled\":1}",
                    "\"PrivateKey\":",
                    "\"Token\":",
                    "\"KeySalt\":",
                    "\"Keys\":[",
                    "\"Addresses\":[",
                    "\"Messages\":[",
                    "\"Body\":",
                    "\"ID\":",
                    "\"UID\":",
                    "\"AccessToken\":",
                    "\"KeyPassphrases\":{",
                    "-----BEGIN PGP SIGNED MESSAGE-----\n",
                    "-----BEGIN PGP SIGNATURE-----\n",
                    "-----BEGIN PGP MESSAGE-----\n",
                    "-----BEGIN PGP PRIVATE KEY BLOCK-----\n",
                    "-----END PGP MESSAGE-----\n",
                    "\"\"",
                    "null",
                    "[]",
                    "{}",
                    "1e400",
                    "\"AAAA\"",
                    "\\u0000"};
    d.setUp = [] {
        // Two servers of worker threads run in the case's process, under its address-space cap:
        // a malloc arena per thread (64 MB reserved each) would take most of it.
        mallopt(M_ARENA_MAX, 2);
        g_proxy = std::make_unique<Proxy>();
        Proxy* x = g_proxy.get();
        x->fake = std::make_unique<plugintest::FakeProtonApi>();
        // Gone before the OpenPGP library's own statics at exit (a replay skips tearDown).
        std::atexit([] { g_proxy.reset(); });
        x->fake->add_message(QStringLiteral("RFQ 1234"), QStringLiteral("Ann <Buyer>"),
                             QStringLiteral("ann@cust.example"), QStringLiteral("<p>Please quote</p>"),
                             1741035900);
        x->svr.new_task_queue = [] { return new httplib::ThreadPool(4); };
        x->svr.Get(".*", forward);
        x->svr.Post(".*", forward);
        x->svr.Put(".*", forward);
        x->svr.Delete(".*", forward);
        x->start();
        // One genuine session through the proxy: its answers become the seeds, each behind its
        // route's byte, and its session file is what the later routes' cases load.
        x->recording = true;
        ProtonWebPackage p(options());
        p.login(x->fake->username(), x->fake->password());
        exercise(p);
        x->genuineSession = x->dir.filePath(QStringLiteral("genuine-session"));
        p.save_session(x->genuineSession);
        std::lock_guard<std::mutex> g(x->mx);
        x->recording = false;
        for (const auto& [route, answer] : x->recorded)
            x->seeds.push_back(QByteArray(1, char(route)) + QByteArray::fromStdString(answer));
        QFile f(x->genuineSession);
        if (f.open(QIODevice::ReadOnly))
            x->seeds.push_back(QByteArray(1, char(SessionFile)) + f.readAll());
        if (x->seeds.size() != std::size_t(kRoutes))
            throw vxfuzz::Failure("the genuine session did not reach every route");
    };
    d.builtinSeeds = [] { return g_proxy->seeds; };
    d.run = run;
    d.tearDown = [] { g_proxy.reset(); };
    return d;
}
