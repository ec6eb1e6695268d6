#pragma once
// The scraped-record store: every record the bots scrape, in memory per space (a space is one
// bot's label), each change written through to the SQLite file ads.sqlite (DbOps.h has the
// tables). Memory is what every lookup reads; the file is read once, at start
// (read_vectors_from_db), and a record enters memory only after its row is committed, so the
// two never disagree.
//
// Threads: bots write their own spaces, the control API and the monitor read. One writer
// connection (WAL, synchronous=NORMAL, busy time-out 5 s) is used under the writer's mutex; every
// write is one transaction (BEGIN IMMEDIATE ... COMMIT, ROLLBACK on any failure). Memory has a
// lock of its own (shared by lookups and by a writer finding a record before its transaction;
// taken alone only to change memory after the commit, with everything the change needs worked
// out beforehand), never held while SQLite works (a commit and the WAL checkpoint it can set off
// take their time): readers never wait behind a write, nor behind each other. Lock
// order: a space's add lock, writer, then memory. A space is an ordered list plus an index by
// row key and one by part number; each record keeps its reply form (its dictionary as the control
// API answers it) and its last write time, both made once when it is stored, so a reader copies
// only what it answers. get_space answers a snapshot of the list. Observers (Observer.h) are
// called on the adding thread, never under a store mutex; adds to one space are serialised so
// that each begin/end pair brackets exactly one append in row order. A subscriber must therefore
// not add to the same space itself.
//
// Logs go to the logger "state"; failures are logged and answered false or none, only loading
// passes its errors on.
//
// Its parts are in store/: Statements.h (the file's connection, statements and transactions),
// RecordForms.h (a record's file and reply forms) and Space.h (a space in memory and its indexes).
#include "morvane/obj/Observer.h"
#include "morvane/utils/DbOps.h"
#include "morvane/utils/ScrapedRecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct sqlite3;

namespace morvane {

// The store's parts (store/): the in-memory space and the file's statements.
namespace store {
struct Space;
struct Statements;
} // namespace store

// Space name -> the record class of that space.
using ClassMap = std::map<QString, RecordClass>;

// A constraint of the file refused the write (a second row with the same key).
class IntegrityError : public utils::DatabaseError {
public:
    using utils::DatabaseError::DatabaseError;
};

// What the lookups take: a record (its pk) or a key holder, a mapping whose "pk" is the key.
class VectorRef {
public:
    template <typename T, std::enable_if_t<std::is_base_of_v<ScrapedRecord, T>, int> = 0>
    VectorRef(const std::shared_ptr<T>& record) : m_record(record) {} // NOLINT: implicit by design
    VectorRef(const ScrapedRecord& record) : m_raw(&record) {}
    VectorRef(const nlohmann::ordered_json& keyHolder) : m_holder(keyHolder), m_isHolder(true) {}
    // The key; a holder without "pk" throws KeyError, a record's own pk() errors pass.
    QString key() const;
    // The record object, when the reference is one.
    const ScrapedRecord* record() const { return m_record ? m_record.get() : m_raw; }

private:
    RecordPtr m_record;
    const ScrapedRecord* m_raw = nullptr;
    nlohmann::ordered_json m_holder;
    bool m_isHolder = false;
};

class State : public Observer {
public:
    // Opens (or creates, with its tables) the file; an error opening it throws DatabaseError.
    explicit State(const QString& path = QString());
    ~State() override;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    const QString& path() const { return m_path; }

    // Replaces memory with the spaces of the file that the class map names (others are logged
    // and left in the file). Nothing is caught: an SQLite error or a record that cannot be
    // rebuilt ends the load, with the spaces read so far in memory.
    void read_vectors_from_db(const ClassMap& class_map, bool multithread = true);

    // A snapshot of the space's records in store order; none (logged) for an unknown space.
    std::optional<std::vector<RecordPtr>> get_space(const QString& space) const;
    // The keys of the first record's dictionary; none for an unknown or empty space.
    std::optional<QStringList> get_space_dims(const QString& space) const;
    // The stored record of that key; none (logged) when the space or the key is unknown.
    RecordPtr get_vector(const QString& space, const VectorRef& vector) const;

    // A stored record with its reply form: its whole dictionary as the control API answers it
    // (sorted keys, compact), made once when the record was stored or loaded.
    struct StoredForm {
        RecordPtr record;
        std::shared_ptr<const std::string> form;
        std::optional<QDateTime> updated; // its last write (UTC), read once from its stamp
    };
    // The records of the space whose dictionary's "pn" is exactly pn, in store order, through an
    // index by part number; empty (not logged) for an unknown space.
    std::vector<StoredForm> get_by_pn(const QString& space, const QString& pn) const;
    // What a reader answers from one space, read in one look at memory (so it is one consistent
    // picture of the space): the reply forms and last writes of the offers of each of pns in store
    // order, and of the offer stored under each of keys. The forms are copied into one text: a
    // copy costs less than a share of each form (a shared form's count is a cache line written
    // when it is taken and again when it is let go of).
    struct FormsRead {
        struct Form {
            size_t begin = 0, size = 0; // its place in text
            std::optional<QDateTime> updated;
        };
        std::string text;
        std::vector<std::vector<Form>> byPn;    // one per pns entry
        std::vector<std::optional<Form>> byKey; // one per keys entry; none: no offer of that key
        std::string_view form(const Form& f) const { return std::string_view(text).substr(f.begin, f.size); }
    };
    FormsRead get_forms(const QString& space, const QStringList& pns, const QStringList& keys = {}) const;
    // The record stored under that key; an empty StoredForm (not logged) when there is none.
    StoredForm get_by_key(const QString& space, const QString& key) const;

    // Stores a new record: its row is inserted and committed, then it is appended to the space
    // (a new space is made on the way), bracketed by notify_begin/notify_end. A second row of the
    // same key, or any other failure, answers false and leaves memory and observers untouched.
    bool add_vector(const QString& space, const RecordPtr& vector);
    // The same for a page of records in one transaction: one "Adding new vector" line and one
    // notification pair per stored record; a refused record does not stop the others. Answers
    // one flag per record.
    std::vector<bool> add_vectors(const QString& space, const std::vector<RecordPtr>& vectors);
    // Rewrites the stored record of vector's key with new_vector (which takes its place in
    // memory once committed). A changed key deletes the old row and inserts the new one in one
    // transaction. False when the space or record is unknown, when no row changed, or on an
    // SQLite error; the record in memory is then unchanged. A new_vector whose dictionary cannot
    // be made throws.
    bool update_vector(const QString& space, const VectorRef& vector, const RecordPtr& new_vector);
    // Removes the stored record of that key, from the file and then from memory.
    bool delete_vector(const QString& space, const VectorRef& vector);

    QStringList space_list() const;

    // For tests: run by the writer inside each write transaction, just before its commit.
    void set_before_commit(std::function<void()> hook) { m_beforeCommit = std::move(hook); }

private:
    using Space = store::Space;
    using Statements = store::Statements;
    using SpacePtr = std::shared_ptr<Space>;

    void setup_database();
    Statements& statements();
    SpacePtr find_space(const QString& space) const;
    SpacePtr space_for_add(const QString& space);
    void ensure_space_exists(const QString& space);
    // The record asked for and its position (null and -1 when absent); called with memory locked
    // (shared) through `memory`, which it may unlock for a while (and locks again before it
    // returns).
    struct Located {
        RecordPtr record;
        long index = -1;
    };
    Located find_record(std::shared_lock<std::shared_mutex>& memory, const Space& sp, const VectorRef& ref,
                        const QString& key) const;
    // A record found for an update or delete (memory locked only while it is looked up), and
    // where it stands once the transaction is done (memory locked by the caller).
    struct Found {
        SpacePtr space;
        long index = -1;
        RecordPtr record;
        QString rowKey;
    };
    Found find_for_write(const QString& space, const VectorRef& ref, const QString& key) const;
    long current_index(const Found& f) const;
    struct Prepared {
        RecordPtr rec;
        QString key;
        std::string json;
        bool ok = false;
        bool inMemory = false;
        QString created, updated;
        std::shared_ptr<const std::string> form;
        QString pn;
    };
    void insert_rows(Space& sp, std::vector<Prepared>& rows);
    void finish_adds(const QString& space, const SpacePtr& sp, std::vector<Prepared>& rows);

    void before_commit() const {
        if (m_beforeCommit)
            m_beforeCommit();
    }

    QString m_path;
    std::mutex m_writeMx;           // the connection, its statements and the file's transactions
    mutable std::shared_mutex m_mx; // memory: m_spaces and every space's entries and index
    std::function<void()> m_beforeCommit;
    sqlite3* m_conn = nullptr;
    std::unique_ptr<Statements> m_stmts;
    std::vector<SpacePtr> m_spaces;
};

// A record's last write as a UTC time, from the store's "%Y-%m-%d %H:%M:%S" text (or an ISO
// text); none when the record carries none or it cannot be read.
std::optional<QDateTime> stored_time_utc(const ScrapedRecord& record);

// The process's store: made on first use over DB_FILE of the working directory, unless
// install_state() put one in place first (the start-up code and the tests).
std::shared_ptr<State> state_ptr();
State& state();
void install_state(std::shared_ptr<State> store);

} // namespace morvane
