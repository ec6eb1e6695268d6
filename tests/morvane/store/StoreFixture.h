/*
 * Lets store tests write records through a State and then check the outcome from three sides: in
 * memory, in the log and in the file. TempStore supplies the path and opens a State on it, Rec
 * objects go in as records, and rec_class describes how blank ones are made. Logs gathers the
 * lines of several loggers in one handler, while FileView reads the same file over its own SQLite
 * connection. A TempStore has to outlive the State and FileView objects that use its path, because
 * its folder is removed with it.
 */
#pragma once
// A store in a temp folder, a plain record class for it, the store's and observers' log lines,
// and a second connection to look at the file as it is.
#include "logger/Logger.h"
#include "morvane/state.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>
#include <sqlite3.h>

namespace storetest {

using Json = nlohmann::ordered_json;

// A record with a settable key and one free value.
struct Rec : morvane::ScrapedRecord {
    // Mutable because the const methods lock it too. It covers only access through the methods: a
    // test that touches the public fields directly while other threads use the record must take
    // the lock itself.
    mutable std::mutex mx;
    QString host;
    QString key;
    Json value;
    int state = 0;
    Rec(QString h, QString k, Json v = Json()) : host(std::move(h)), key(std::move(k)), value(std::move(v)) {}
    QString pk() const override {
        std::lock_guard<std::mutex> g(mx);
        return key;
    }
    void set_key(const QString& k) {
        std::lock_guard<std::mutex> g(mx);
        key = k;
    }
    // These four names are the ones copy_db_object reads back with at(), which throws when one is
    // absent, so the two methods must change together.
    Json convert_to_dict() const override {
        std::lock_guard<std::mutex> g(mx);
        return Json{
            {"host", host.toStdString()}, {"pk", key.toStdString()}, {"state", state}, {"value", value}};
    }
    void copy_db_object(const Json& d) override {
        std::lock_guard<std::mutex> g(mx);
        key = QString::fromStdString(d.at("pk").get<std::string>());
        state = d.at("state").get<int>();
        value = d.at("value");
        host = QString::fromStdString(d.at("host").get<std::string>());
    }
};

inline std::shared_ptr<Rec> rec(const QString& host, const QString& key, Json v = Json()) {
    return std::make_shared<Rec>(host, key, std::move(v));
}

// The record is made with an empty key, which copy_db_object can fill in afterwards. A host that
// is absent, null, not a text or empty is refused with invalid_argument.
inline morvane::RecordClass rec_class() {
    return {QStringLiteral("Rec"), [](const Json& kw) -> morvane::RecordPtr {
                const Json h = kw.value("host", Json());
                if (!h.is_string() || h.get<std::string>().empty())
                    throw std::invalid_argument("Cannot create model object, host not set");
                return std::make_shared<Rec>(QString::fromStdString(h.get<std::string>()), QString());
            }};
}

struct Logs {
    std::shared_ptr<vx::log::MemoryHandler> mem = std::make_shared<vx::log::MemoryHandler>();
    std::vector<QString> names;
    // One handler serves all the named loggers, so messages() gives their lines in one common
    // order. The destructor takes the handler off again, while the INFO level stays set.
    explicit Logs(std::vector<QString> loggers = {QStringLiteral("state"), QStringLiteral("observer"),
                                                  QStringLiteral("utils")})
        : names(std::move(loggers)) {
        for (const QString& n : names) {
            vx::log::get_logger(n).setLevel(vx::log::Level::INFO);
            vx::log::get_logger(n).addHandler(mem);
        }
    }
    ~Logs() {
        for (const QString& n : names)
            vx::log::get_logger(n).removeHandler(mem);
    }
    std::vector<QString> messages() const {
        std::vector<QString> out;
        for (const auto& r : mem->records())
            out.push_back(r.message);
        return out;
    }
    int count(const QString& text) const {
        int n = 0;
        // startsWith gives a bool that adds 0 or 1, so this counts lines by prefix; an empty text
        // would count them all.
        for (const auto& r : mem->records())
            n += r.message.startsWith(text);
        return n;
    }
    QString first(const QString& prefix) const {
        for (const auto& r : mem->records())
            if (r.message.startsWith(prefix))
                return r.message;
        return {};
    }
    void clear() { mem->clear(); }
};

// A plain connection to the file, for what the store wrote.
struct FileView {
    sqlite3* conn = nullptr;
    explicit FileView(const QString& path) { sqlite3_open(QFile::encodeName(path).constData(), &conn); }
    ~FileView() { sqlite3_close(conn); }
    // Returns SQLite's result code, so a caller can compare it with SQLITE_OK to see whether the
    // statement was accepted.
    int exec(const std::string& sql) const {
        return sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr);
    }
    // Rows of a query as texts (NULL as "NULL").
    std::vector<std::vector<QString>> rows(const std::string& sql) const {
        std::vector<std::vector<QString>> out;
        sqlite3_stmt* st = nullptr;
        // A query that cannot be prepared gives no rows, just like one that matches nothing, so a
        // mistyped table name looks like an empty table.
        if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            return out;
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<QString> r;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                // SQLite owns this text and may release it at the next step, so it is copied into
                // a QString at once.
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                r.push_back(t ? QString::fromUtf8(t) : QStringLiteral("NULL"));
            }
            out.push_back(r);
        }
        sqlite3_finalize(st);
        return out;
    }
    // First column of the first row. A null QString means no row at all, whereas a NULL cell comes
    // back as the text "NULL".
    QString one(const std::string& sql) const {
        const auto r = rows(sql);
        return r.empty() || r[0].empty() ? QString() : r[0][0];
    }
};

struct TempStore {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("ads.sqlite")); }
    // Each call makes a new State on the same path, so a test can close one and open another to
    // see what was kept in the file.
    std::unique_ptr<morvane::State> open() const { return std::make_unique<morvane::State>(path()); }
};

// The keys of a space in store order.
inline QStringList keys_of(const morvane::State& s, const QString& space) {
    // Stays empty when get_space gives nothing for the space, so an unknown space and an empty one
    // look alike here.
    QStringList out;
    if (const auto recs = s.get_space(space))
        for (const auto& r : *recs)
            out << r->pk();
    return out;
}

} // namespace storetest
