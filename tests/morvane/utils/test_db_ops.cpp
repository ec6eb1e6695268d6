// The record store's tables against sqlite3's own view, and records to rows and back.
#include "logger/Logger.h"
#include "morvane/utils/DbOps.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace morvane;
using namespace morvane::utils;
using Json = nlohmann::ordered_json;

namespace {

// A part offer as the store sees it: pk is "pn supplier price".
struct OfferRecord : ScrapedRecord {
    // The Json members start as JSON null and the QString ones as null strings. copy_db_object
    // leaves a member alone when the stored value is null, so a field that was never set keeps
    // that starting value through a round trip.
    QString host, pn, desc, supplier, price, link;
    Json qty, cond, cert, delivery, location;
    int state = 0;
    // Both separators are written even when a part is empty, so a record with only pn "P" has the
    // key "P" followed by two spaces. Tests below spell out those trailing spaces.
    QString pk() const override { return pn + QLatin1Char(' ') + supplier + QLatin1Char(' ') + price; }
    // Member order matters here: Json is ordered_json, and RecordsBecomeRowsAndBack compares the
    // stored document as text. The pk entry is included on purpose, so that the tests can show
    // extract_vector_data leaving it out of the document.
    Json convert_to_dict() const override {
        return Json{{"pn", pn.toStdString()},
                    {"desc", desc.toStdString()},
                    {"supplier", supplier.toStdString()},
                    {"qty", qty},
                    {"cond", cond},
                    {"cert", cert},
                    {"delivery", delivery},
                    {"location", location},
                    {"price", price.toStdString()},
                    {"host", host.toStdString()},
                    {"pk", pk().toStdString()},
                    {"state", state},
                    {"link", link.toStdString()}};
    }
    // Each key is looked up with at(), which throws when the key is absent, while a key that is
    // present but null is skipped. The "member missing" case in the last test depends on that
    // difference. The document's pk is not read, because pk() is built from pn, supplier and
    // price.
    void copy_db_object(const Json& d) override {
        // Takes strings only: get<std::string>() throws on a number or another JSON type.
        auto text = [&](const char* k, QString& into) {
            const Json& v = d.at(k);
            if (!v.is_null())
                into = QString::fromStdString(v.get<std::string>());
        };
        // Keeps the value with its JSON type, so a qty of 4 comes back as a number and a cond of
        // "NE" as a string.
        auto raw = [&](const char* k, Json& into) {
            const Json& v = d.at(k);
            if (!v.is_null())
                into = v;
        };
        text("pn", pn);
        text("desc", desc);
        text("supplier", supplier);
        raw("qty", qty);
        raw("cond", cond);
        raw("cert", cert);
        raw("delivery", delivery);
        raw("location", location);
        text("price", price);
        text("host", host);
        if (!d.at("state").is_null())
            state = d.at("state").get<int>();
        text("link", link);
    }
};

// Pairs a class name with the function that builds an empty record from its keyword object. The
// other fields are filled later through copy_db_object; only host has to be there at creation.
RecordClass offer_class() {
    return {QStringLiteral("AvItem"), [](const Json& kw) -> RecordPtr {
                // A missing host yields JSON null here instead of an exception, so missing,
                // non-string and empty hosts all end in the same invalid_argument. is_string() has
                // to be tested first, since get<std::string>() would throw its own error on null.
                const Json host = kw.value("host", Json());
                if (!host.is_string() || host.get<std::string>().empty())
                    throw std::invalid_argument("Cannot create model object, host not set");
                auto r = std::make_shared<OfferRecord>();
                r->host = QString::fromStdString(host.get<std::string>());
                return r;
            }};
}

// A database file in its own temporary directory, with one open connection. dir is declared before
// conn and the destructor body closes conn first, so the file is closed before QTemporaryDir
// removes it.
struct Db {
    QTemporaryDir dir;
    sqlite3* conn = nullptr;
    QString path() const { return dir.filePath(QStringLiteral("ads.sqlite")); }
    Db() { sqlite3_open(path().toUtf8().constData(), &conn); }
    ~Db() { sqlite3_close(conn); }
    // Returns SQLite's result code without throwing, so a test can expect a failure. The
    // comparisons with SQLITE_CONSTRAINT need the primary code, so extended result codes must stay
    // off on this connection.
    int exec(const QString& sql) const {
        return sqlite3_exec(conn, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    }
    // Returns the code of sqlite3_step, so success is SQLITE_DONE and not SQLITE_OK. Values are
    // bound, not pasted into the SQL, so the quotes in a JSON document need no escaping.
    int insert(const QString& space, const QString& pk, const std::string& doc) const {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(conn, "INSERT INTO vectors (space_name, pk, data_json) VALUES (?, ?, ?)", -1, &st,
                           nullptr);
        // Named variables keep the UTF-8 bytes alive while they are bound; SQLITE_TRANSIENT then
        // makes SQLite take its own copy.
        const QByteArray s = space.toUtf8(), k = pk.toUtf8();
        sqlite3_bind_text(st, 1, s.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, k.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, doc.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        return rc;
    }
    // Gives the row for this space and key, or an empty Row when there is none. The table's UNIQUE
    // (space_name, pk) means one step is enough.
    Row row(const QString& space, const QString& pk) const {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(
            conn, "SELECT pk, data_json, created_at, updated_at FROM vectors WHERE space_name = ? AND pk = ?",
            -1, &st, nullptr);
        const QByteArray s = space.toUtf8(), k = pk.toUtf8();
        sqlite3_bind_text(st, 1, s.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, k.constData(), -1, SQLITE_TRANSIENT);
        Row r;
        // read_row needs the statement standing on a row, so it runs after SQLITE_ROW and before
        // sqlite3_finalize.
        if (sqlite3_step(st) == SQLITE_ROW)
            r = read_row(st);
        sqlite3_finalize(st);
        return r;
    }
};

// Reads the schema through the sqlite3 command in another process, so it sees what has reached the
// file and not the state of the test's connection. If the command cannot start, the result is
// empty.
QString cli_schema(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {path, QStringLiteral(".schema")});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

OfferRecord sample() {
    OfferRecord r;
    r.host = QStringLiteral("zerar");
    r.pn = QStringLiteral("MS20995C32");
    r.desc = QStringLiteral("Sicherungsdraht Ä ö – 😀");
    r.supplier = QStringLiteral("Zerar");
    r.price = QStringLiteral("12.5");
    r.qty = 4;
    r.cond = "NE";
    r.link = QStringLiteral("/p/1");
    return r;
}

} // namespace

TEST(RecordStoreTables, SchemaAsSqliteShowsIt) {
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        GTEST_SKIP() << "sqlite3 not installed";
    Db db;
    // The handler is attached before the first create_db_tables call, so that the success messages
    // of both calls are counted below.
    auto mem = std::make_shared<vx::log::MemoryHandler>();
    vx::log::get_logger(QStringLiteral("utils")).setLevel(vx::log::Level::INFO);
    vx::log::get_logger(QStringLiteral("utils")).addHandler(mem);
    create_db_tables(db.conn);
    // SQLite keeps the text of a CREATE statement, including its comments and spacing, so changing
    // even a comment in the table definitions breaks this comparison. sqlite_sequence is not
    // created by hand: SQLite adds it for the first AUTOINCREMENT table.
    const QString expected = "CREATE TABLE spaces (\n"
                             "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                             "    space_name TEXT UNIQUE NOT NULL,\n"
                             "    config TEXT  -- JSON field for any additional space configuration\n"
                             ");\n"
                             "CREATE TABLE sqlite_sequence(name,seq);\n"
                             "CREATE TABLE vectors (\n"
                             "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                             "    space_name TEXT NOT NULL,\n"
                             "    pk TEXT NOT NULL,\n"
                             "    data_json TEXT NOT NULL,  -- Store the vector data as JSON\n"
                             "    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,\n"
                             "    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,\n"
                             "    FOREIGN KEY (space_name) REFERENCES spaces (space_name),\n"
                             "    UNIQUE (space_name, pk)\n"
                             ");\n"
                             "CREATE INDEX idx_space_pk ON vectors (space_name, pk);\n";
    EXPECT_EQ(cli_schema(db.path()), expected);
    create_db_tables(db.conn);
    EXPECT_EQ(cli_schema(db.path()), expected) << "a second call changes nothing";
    // The message is expected once per call, also for the second call that finds the tables in
    // place, hence two.
    int lines = 0;
    for (const auto& r : mem->records())
        if (r.message == QLatin1String("Database tables created successfully"))
            ++lines;
    EXPECT_EQ(lines, 2);
    vx::log::get_logger(QStringLiteral("utils")).removeHandler(mem);

    // One key per space; the same key in another space is fine.
    EXPECT_EQ(db.exec("INSERT INTO spaces (space_name) VALUES ('zerar'), ('satair')"), SQLITE_OK);
    EXPECT_EQ(db.insert("zerar", "k1", "{}"), SQLITE_DONE);
    EXPECT_EQ(db.insert("zerar", "k1", "{}"), SQLITE_CONSTRAINT);
    EXPECT_EQ(db.insert("satair", "k1", "{}"), SQLITE_DONE);
    EXPECT_EQ(db.exec("INSERT INTO spaces (space_name) VALUES ('zerar')"), SQLITE_CONSTRAINT);

    // A file that cannot be written fails with the database error.
    sqlite3* ro = nullptr;
    QTemporaryDir d2;
    // The directory is empty and a read-only open does not create the file, so opening fails.
    // SQLite still hands back a handle that carries the error, and that handle has to be closed
    // like any other.
    sqlite3_open_v2(d2.filePath(QStringLiteral("none.sqlite")).toUtf8().constData(), &ro,
                    SQLITE_OPEN_READONLY, nullptr);
    EXPECT_THROW(create_db_tables(ro), DatabaseError);
    sqlite3_close(ro);
}

TEST(RecordStoreTables, RecordsBecomeRowsAndBack) {
    Db db;
    create_db_tables(db.conn);
    // The space is added first because vectors.space_name refers to it; the insert then works
    // whether or not the connection enforces foreign keys.
    db.exec("INSERT INTO spaces (space_name) VALUES ('zerar')");
    const OfferRecord rec = sample();
    const auto [key, doc] = extract_vector_data(rec);
    EXPECT_EQ(key, QStringLiteral("MS20995C32 Zerar 12.5"));
    EXPECT_EQ(
        doc,
        R"({"pn": "MS20995C32", "desc": "Sicherungsdraht \u00c4 \u00f6 \u2013 \ud83d\ude00", )"
        R"("supplier": "Zerar", "qty": 4, "cond": "NE", "cert": null, "delivery": null, "location": null, )"
        R"("price": "12.5", "host": "zerar", "state": 0, "link": "/p/1"})");
    ASSERT_EQ(db.insert("zerar", key, doc), SQLITE_DONE);
    const Row row = db.row("zerar", key);
    const RecordPtr back = restore_vector_data(offer_class(), QStringLiteral("zerar"), row);
    EXPECT_EQ(back->convert_to_dict(), rec.convert_to_dict()) << "round trip, non-ASCII text included";
    ASSERT_TRUE(back->created_at());
    EXPECT_EQ(back->created_at(), row.at("created_at").toString());
    // Both columns default to CURRENT_TIMESTAMP, which SQLite holds constant within one statement,
    // so they agree even if the clock ticks during the insert.
    EXPECT_EQ(back->created_at(), back->updated_at()) << "a row never updated";
    EXPECT_EQ(back->created_at()->size(), 19) << "YYYY-MM-DD HH:MM:SS";
    EXPECT_EQ(create_keys_db(db.conn), std::make_pair(false, nullptr));
}

TEST(RecordStoreTables, KeysComeFromTheRecordAndTheRow) {
    // The mapping's own pk never reaches the document or the key.
    struct Odd : OfferRecord {
        // Puts a false pk into the mapping. The key must still come from pk(), and the document
        // must have no "pk" member at all.
        Json convert_to_dict() const override {
            Json d = OfferRecord::convert_to_dict();
            d["pk"] = "something else";
            return d;
        }
    };
    Odd odd;
    odd.pn = QStringLiteral("P");
    const auto [k1, d1] = extract_vector_data(odd);
    EXPECT_EQ(k1, QStringLiteral("P  "));
    EXPECT_EQ(d1.find("\"pk\""), std::string::npos);
    struct NoPk : OfferRecord {
        // Removes pk from the mapping, to show that extract_vector_data does not depend on finding
        // it there.
        Json convert_to_dict() const override {
            Json d = OfferRecord::convert_to_dict();
            d.erase("pk");
            return d;
        }
    };
    NoPk nopk;
    nopk.pn = QStringLiteral("Q");
    EXPECT_EQ(extract_vector_data(nopk).first, QStringLiteral("Q  "));

    // A document holding pk reads back with the row's.
    Row row{{"pk", QStringLiteral("row key")},
            {"data_json",
             QString::fromStdString(extract_vector_data(sample()).second)
                 .replace(QStringLiteral("\"link\""), QStringLiteral("\"pk\": \"doc key\", \"link\""))},
            {"created_at", QStringLiteral("2025-01-01 00:00:00")},
            {"updated_at", QStringLiteral("2025-01-02 00:00:00")}};
    // Records the pk that copy_db_object is handed, which OfferRecord itself ignores. The row's
    // column has to win over the "doc key" planted in the document.
    struct Keeper : OfferRecord {
        QString seenPk;
        void copy_db_object(const Json& d) override {
            seenPk = QString::fromStdString(d.at("pk").get<std::string>());
            OfferRecord::copy_db_object(d);
        }
    };
    RecordClass keeper{QStringLiteral("Keeper"), [](const Json&) { return std::make_shared<Keeper>(); }};
    // The downcast is valid because the keeper class's function creates nothing but Keeper
    // objects.
    const auto r =
        std::static_pointer_cast<Keeper>(restore_vector_data(keeper, QStringLiteral("zerar"), row));
    EXPECT_EQ(r->seenPk, QStringLiteral("row key"));
    EXPECT_EQ(r->updated_at(), QStringLiteral("2025-01-02 00:00:00"));

    struct Case {
        const char* name;
        QString host;
        Row row;
    };
    // Each failing row is a copy of this good one with a single change, so a throw can be put down
    // to that change. The empty-host case keeps the row intact and changes the host instead.
    const Row good = row;
    Row badJson = good;
    badJson["data_json"] = QStringLiteral("{not json");
    Row notObject = good;
    notObject["data_json"] = QStringLiteral("[1]");
    Row noCreated = good;
    noCreated.erase(QStringLiteral("created_at"));
    Row missingMember = good;
    // pn is copied, then the lookup of "desc" throws, so the error comes from copy_db_object after
    // the JSON has parsed correctly.
    missingMember["data_json"] = QStringLiteral(R"({"pn": "x"})");
    const std::vector<Case> cases = {
        {"empty host", QString(), good},
        {"bad JSON", QStringLiteral("zerar"), badJson},
        {"not an object", QStringLiteral("zerar"), notObject},
        {"no created_at column", QStringLiteral("zerar"), noCreated},
        {"member missing for copy_db_object", QStringLiteral("zerar"), missingMember}};
    for (const Case& c : cases)
        EXPECT_ANY_THROW(restore_vector_data(offer_class(), c.host, c.row)) << c.name;
}
