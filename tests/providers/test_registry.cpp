// The registry without a browser: the table of labels and classes, providers from host args with
// their site roots, the store load by record class, and the warning about a readable password.
#include "ProviderTestEnv.h"

#include "morvane/KeyError.h"
#include "morvane/bot/data/AvItem.h"
#include "morvane/state.h"
#include "plugin/init_bot.h"
#include "plugin/providers/Zerar.h"

#include <QFile>
#include <sys/stat.h>

using namespace plugin;
using Json = nlohmann::ordered_json;
using vxtest::ProviderEnv;

namespace {

// The order counts: it is compared with that of bot_map, and the loops below and all_hosts() run
// through the same list.
const QStringList kLabels = {"zerar",     "satair", "partsbase",   "partsbasebasket", "ririrore",
                             "safran",    "dasi",   "stockmarket", "lasaero",         "skyspares",
                             "proponent", "ajw",    "wencor"};

// The roots come in two shapes: one address as text, or an object of named addresses for ririrore
// and safran. partsbasebasket has no root here and must still be built without one.
Json all_roots() {
    return Json::parse(R"({"zerar": "https://z.example", "satair": "https://s.example/",
        "partsbase": "http://pb.example", "ririrore": {"app": "https://app.r.example", "public": "https://r.example"},
        "safran": {"portal": "https://portal.sf.example", "login": "https://login.sf.example"},
        "dasi": "https://d.example/storeDasi/", "stockmarket": "https://sm.example", "lasaero": "https://l.example/",
        "skyspares": "https://sky.example", "proponent": "https://p.example/", "ajw": "https://ajw.example/",
        "wencor": "https://w.example/"})");
}

// The entries have no args, so providers made from them show that each class can be built from its
// defaults.
Json all_hosts() {
    Json hosts = Json::object();
    for (const QString& l : kLabels)
        hosts[l.toStdString()] = {{"enabled", true}};
    return hosts;
}

} // namespace

TEST(Registry, BotMapHoldsTheThirteenLabelsInOrder) {
    QStringList labels;
    for (const BotMapEntry& e : bot_map())
        labels << e.label;
    EXPECT_EQ(labels, kLabels);
    // find_bot answers a pointer into the table, or null for a label it does not hold.
    EXPECT_EQ(find_bot(QStringLiteral("partsbasebasket"))->class_name, QStringLiteral("PartsBaseBasket"));
    EXPECT_EQ(find_bot(QStringLiteral("gmail")), nullptr) << "the web-mail bots are not registered";
    const morvane::ClassMap classes = store_class_map();
    EXPECT_EQ(classes.size(), 13u);
    // The class map gives the record type for each label, and it differs: zerar stores AvItem,
    // safran the general Object.
    EXPECT_EQ(classes.at(QStringLiteral("zerar")).name, QStringLiteral("AvItem"));
    EXPECT_EQ(classes.at(QStringLiteral("safran")).name, QStringLiteral("Object"));
}

TEST(Registry, ProvidersFromHostArgs) {
    ProviderEnv env(all_hosts(), all_roots());
    for (const QString& label : kLabels) {
        vxtest::CaptureStdout quiet;
        const auto p = make_provider(label);
        ASSERT_TRUE(p) << label.toStdString();
        EXPECT_EQ(p->label, label) << "the entry's key is the provider's label";
        EXPECT_EQ(p->data_model.name, find_bot(label)->record_class.name) << label.toStdString();
        EXPECT_FALSE(p->host.isEmpty()) << label.toStdString();
        // A key the constructor does not take is refused by name.
        try {
            // make is called directly with the args, so the refusal comes from building the
            // provider and not from the configuration.
            find_bot(label)->make(Json{{"bogus_key", 1}});
            ADD_FAILURE() << label.toStdString() << " took an unknown key";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("bogus_key"), std::string::npos) << e.what();
        }
    }
    // The new file replaces the earlier hosts; from here on only zerar is configured.
    env.write_config(
        Json::parse(R"({"zerar": {"enabled": true, "args": {"pn_list": ["A1", "B2"], "username": "u"}}})"),
        all_roots());
    const auto z = std::dynamic_pointer_cast<providers::Zerar>(make_provider(QStringLiteral("zerar")));
    ASSERT_TRUE(z);
    EXPECT_EQ(z->pn_list(), (QStringList{"A1", "B2"}));
    EXPECT_EQ(z->username, QStringLiteral("u"));
    // The args do not set this value, so it is the class's own default; Satair's default is 1.
    EXPECT_EQ(z->max_look_back_page_count, 2);
}

TEST(Registry, MissingRootsAndLabelsAreNamed) {
    struct Case {
        const char* name;
        QString label;
        Json roots;
        const char* error;
    };
    // Each variant starts from the full set and spoils one root, so the error can have no other
    // cause.
    Json noPublic = all_roots();
    noPublic["ririrore"].erase("public");
    Json ftp = all_roots();
    ftp["zerar"] = "ftp://z.example";
    Json query = all_roots();
    query["dasi"] = "https://d.example/?x=1";
    Json flat = all_roots();
    flat["safran"] = "https://sf.example";
    // Each expected text is searched for within the message. For safran, a plain text where an
    // object belongs is reported as its first named root, portal, being missing, not as a wrong
    // type.
    const std::vector<Case> cases = {
        {"a missing named root", "ririrore", noPublic,
         "ririrore: site_roots.ririrore.public of bot_config.json is missing"},
        {"a root that is no http address", "zerar", ftp,
         "zerar: site_roots.zerar of bot_config.json is not an http(s) address: ftp://z.example"},
        {"a root with a query", "dasi", query, "site_roots.dasi"},
        {"a text where named roots belong", "safran", flat,
         "site_roots.safran.portal of bot_config.json is missing"},
        {"no site_roots at all", "wencor", Json::object(),
         "wencor: site_roots.wencor of bot_config.json is missing"},
    };
    for (const Case& c : cases) {
        // Each case builds its own environment, because the roots are read from the configuration
        // in force.
        ProviderEnv env(all_hosts(), c.roots);
        try {
            make_provider(c.label);
            ADD_FAILURE() << c.name;
        } catch (const providers::SiteRootError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
        }
    }
    // satair has a root and a place in the registry but no host entry, so this shows a KeyError
    // and not a SiteRootError.
    ProviderEnv env(Json::parse(R"({"zerar": {"enabled": true}})"), all_roots());
    EXPECT_THROW(make_provider(QStringLiteral("satair")), morvane::KeyError)
        << "a label the configuration lacks";
    EXPECT_THROW(make_provider(QStringLiteral("foo")), morvane::KeyError) << "a label the registry lacks";
}

TEST(Registry, TheStartUpCheckNamesEveryProblemOfEveryHost) {
    // Three ways to lack a root: the whole entry is gone, one named part is gone, or the entry is
    // there without an address.
    Json roots = all_roots();
    roots.erase("lasaero");
    roots["ririrore"].erase("public");
    roots["dasi"] = "";
    const Json login = {{"username", "u"}, {"password", "p"}};
    // wencor is left out on purpose of the check below: it is registered and has a root, but no
    // host entry. zerar is complete and must add no line.
    const Json hosts = {{"zerar", {{"enabled", true}, {"args", login}}},
                        {"satair", {{"enabled", true}, {"args", Json::object()}}},
                        {"lasaero", {{"enabled", true}, {"args", {{"colour", "red"}}}}},
                        {"ririrore", {{"enabled", true}, {"args", login}}},
                        {"dasi", {{"enabled", true}, {"args", login}}}};
    ProviderEnv env(hosts, roots);
    vxtest::CaptureStdout quiet;
    // The problems come in the order of the labels asked for: two for satair, two for lasaero, and
    // one each for ririrore, dasi, foo and wencor, which makes eight. The check collects them all
    // instead of stopping at the first.
    const QStringList problems =
        check_hosts({"zerar", "satair", "lasaero", "ririrore", "dasi", "foo", "wencor"});
    ASSERT_EQ(problems.size(), 8) << problems.join('\n').toStdString();
    EXPECT_EQ(problems[0], "host satair: args.username is missing (the site's log-in needs it)");
    EXPECT_EQ(problems[1], "host satair: args.password is missing (the site's log-in needs it)");
    // lasaero has no username or password in its args either, yet gets no line about them: the
    // log-in is checked only for hosts that need one.
    EXPECT_EQ(problems[2], "host lasaero: site_roots.lasaero is missing");
    EXPECT_TRUE(problems[3].startsWith("host lasaero: ") && problems[3].contains("'colour'"))
        << problems[3].toStdString();
    EXPECT_EQ(problems[4], "host ririrore: site_roots.ririrore.public is missing");
    EXPECT_EQ(problems[5], "host dasi: site_roots.dasi is missing") << "an empty root is a missing one";
    EXPECT_EQ(problems[6], "host foo: no bot of this engine has that name");
    EXPECT_EQ(problems[7], "host wencor: it has no entry under \"hosts\"");
    // A second call for a complete host is empty, so nothing is carried over from the call before.
    EXPECT_TRUE(check_hosts({"zerar"}).isEmpty());
}

TEST(Registry, TheStarterConfigurationListsEverySiteRootEmpty) {
    QFile f(vxtest::source_dir() + QStringLiteral("/install/bot/bot_config.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const Json starter = Json::parse(f.readAll().toStdString());
    const Json& roots = starter.at("site_roots");
    // The expected roots come from the registry itself, so a newly registered bot whose root is
    // not in the starter file fails here.
    std::vector<providers::RootRef> all;
    for (const BotMapEntry& e : bot_map())
        all.insert(all.end(), e.roots.begin(), e.roots.end());
    // The web-mail roots are added by hand, since those bots are not in bot_map.
    for (const char* name : {"site", "app", "signin"})
        all.push_back({QStringLiteral("webmail"), QString::fromLatin1(name)});
    for (const providers::RootRef& r : all) {
        // The lookup goes down one level at a time and gives null where a key is absent, because
        // at() would throw and end the test without naming the root. A reference without a name
        // stands for the label's value itself.
        const Json* v = roots.contains(r.label.toStdString()) ? &roots.at(r.label.toStdString()) : nullptr;
        if (v && !r.name.isEmpty())
            v = v->contains(r.name.toStdString()) ? &v->at(r.name.toStdString()) : nullptr;
        ASSERT_TRUE(v) << r.member().toStdString() << " is listed";
        EXPECT_EQ(*v, "") << r.member().toStdString();
    }
    // Every registered bot has an entry in the starter file and is switched off there.
    for (const BotMapEntry& e : bot_map())
        EXPECT_EQ(starter["hosts"][e.label.toStdString()]["enabled"], false) << e.label.toStdString();
}

TEST(Registry, TheStoreRestoresRegisteredSpacesOnly) {
    ProviderEnv env;
    const QString db = env.dir.path() + QStringLiteral("/ads.sqlite");
    {
        // The inner block destroys the first State before the second one opens the same file, so
        // the records below must come from the database.
        morvane::State st(db);
        for (const char* host : {"zerar", "gmail", "lasaero"})
            ASSERT_TRUE(st.add_vector(
                QString::fromLatin1(host),
                morvane::data::AvItem::create(Json{{"host", host}, {"pn", "P-1"}, {"supplier", host}})));
    }
    auto st = std::make_shared<morvane::State>(db);
    // The map decides which class each stored space is rebuilt as. gmail was stored like the
    // others but has no class, so it is logged and left out while the rest still load.
    st->read_vectors_from_db(store_class_map());
    EXPECT_EQ(st->get_space(QStringLiteral("zerar"))->size(), 1u);
    EXPECT_EQ(st->get_space(QStringLiteral("lasaero"))->size(), 1u);
    EXPECT_FALSE(st->get_space(QStringLiteral("gmail"))) << "a space without a class is skipped";
    EXPECT_TRUE(env.logged("Host class not identified for host: gmail"));
    // The size alone would not show the type; the cast proves that the record came back as the
    // class it was stored as.
    EXPECT_TRUE(
        std::dynamic_pointer_cast<morvane::data::AvItem>(st->get_space(QStringLiteral("zerar"))->front()));
}

TEST(Registry, WarnsOnceAboutAReadablePasswordFile) {
    ProviderEnv env(Json::parse(R"({"zerar": {"enabled": true, "args": {"password": "Reg-pass-55"}}})"));
    // This quiet call must not use up the single warning: the next one, after the mode is changed
    // to 0644, still has to give it.
    EXPECT_FALSE(warn_if_config_exposes_passwords()) << "0600: nothing to say";
    ::chmod(QFile::encodeName(env.config_path()).constData(), 0644);
    EXPECT_TRUE(warn_if_config_exposes_passwords());
    EXPECT_FALSE(warn_if_config_exposes_passwords()) << "once";
    EXPECT_EQ(env.lines_of("main", "can be read by other users"), 1);
    // The warning is about the file, and the log must not repeat the password that the file holds.
    EXPECT_FALSE(env.all_log_text().contains(QStringLiteral("Reg-pass-55")));
}
