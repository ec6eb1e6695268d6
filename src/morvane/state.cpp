/*
 * Keeps the records of each space in memory and mirrors them in SQLite: reads are answered from
 * memory, and a change is committed to the file before memory shows it. m_writeMx serialises the
 * writers and guards the prepared statements, while m_mx guards the list of spaces and what each
 * holds. Locks are taken in the order addMx of a space, m_writeMx, m_mx, then a record's own
 * mutex. The file's row is addressed by the key it was stored under, since a record's fields, and
 * with them its key, may change afterwards.
 */
#include "morvane/state.h"

#include "logger/Logger.h"
#include "morvane/KeyError.h"
#include "morvane/constants/Constants.h"
#include "morvane/store/RecordForms.h"
#include "morvane/store/Space.h"
#include "morvane/store/Statements.h"
#include "morvane/utils/DataLocks.h"

#include <algorithm>
#include <sqlite3.h>
#include <utility>

namespace morvane {

using store::Run;
using store::Transaction;

namespace {

vx::log::Logger& state_logger() {
    static vx::log::Logger& lg = vx::log::get_logger(QStringLiteral("state"));
    return lg;
}

// One shared string, because add_vectors logs this line once per record.
const QString& adding_line() {
    static const QString s = QStringLiteral("Adding new vector");
    return s;
}

// Guarded by a plain mutex (ThreadSanitizer cannot see through the library's atomic shared_ptr).
std::shared_ptr<State> g_state;
std::mutex g_stateMx;

} // namespace

// A JSON string is taken without its quotes and any other kind by its JSON text, so a pk of 42 and
// a pk of "42" both give the key 42. Throws when the holder has no pk or when there is no record,
// which is why callers work the key out before they take a lock.
QString VectorRef::key() const {
    if (m_isHolder) {
        if (!m_holder.is_object() || !m_holder.contains("pk"))
            throw KeyError(QStringLiteral("pk"), QStringLiteral("vector lookup"));
        const auto& v = m_holder["pk"];
        return v.is_string() ? QString::fromStdString(v.get<std::string>())
                             : QString::fromStdString(v.dump());
    }
    const ScrapedRecord* r = record();
    if (!r)
        throw std::invalid_argument("no record to look up");
    return r->pk();
}

// ---- the file ------------------------------------------------------------------------------------

State::State(const QString& path) : m_path(path.isEmpty() ? constants::DB_FILE : path) {
    // An empty path has already been replaced by the default file here. A failure in
    // setup_database leaves the constructor, and then the destructor does not run.
    LOG_INFO(state_logger(), QStringLiteral("Initializing SQLite database from: ") + m_path);
    setup_database();
}

State::~State() {
    // The statements go first: sqlite3_close refuses to close a connection that still has
    // statements which were not finalised.
    m_stmts.reset();
    if (m_conn)
        sqlite3_close(m_conn);
}

void State::setup_database() {
    bool existed = false;
    m_conn = store::open_connection(m_path, existed);
    if (!existed) {
        try {
            utils::create_db_tables(m_conn);
        } catch (...) {
            // Closed here because the exception leaves the constructor, so ~State will not do it.
            sqlite3_close(m_conn);
            m_conn = nullptr;
            throw;
        }
        LOG_INFO(state_logger(), QStringLiteral("Created new database at: ") + m_path);
    } else {
        LOG_INFO(state_logger(), QStringLiteral("Connected to existing database at: ") + m_path);
    }
}

// Prepares the statements at the first write and keeps them for the life of the store. Callers
// hold m_writeMx, which guards both m_stmts and the use of the shared statements.
State::Statements& State::statements() {
    if (!m_stmts)
        m_stmts = Statements::prepare(m_conn);
    return *m_stmts;
}

State::SpacePtr State::find_space(const QString& space) const {
    for (const SpacePtr& sp : m_spaces)
        if (sp->name == space)
            return sp;
    return nullptr;
}

// Looks a record up in three steps, from cheap to dear: the key index, the object itself, then a
// comparison of each record's present key. The caller passes its shared lock, which is released
// during the last step and held again on return, so positions or iterators taken before the call
// may no longer hold after it. The index in the answer is -1 when nothing was found, or when the
// record found has left the list meanwhile.
State::Located State::find_record(std::shared_lock<std::shared_mutex>& memory, const Space& sp,
                                  const VectorRef& ref, const QString& key) const {
    auto it = sp.index.find(key);
    if (it != sp.index.end()) {
        const Space::Entry& e = sp.entries[it->second];
        // A hit in the index counts only if it is the very object asked for or its key still
        // equals the one asked for. The index holds keys as stored: if a record stored under A now
        // has the key B, a plain look-up of A passes over it here.
        if (e.rec.get() == ref.record() || e.rec->pk() == key)
            return {e.rec, static_cast<long>(it->second)};
    }
    // A record whose fields changed since it was stored: the object itself, else the first record
    // whose key now equals the one asked for. Working out every record's key takes milliseconds
    // in a large space, so it is done on a copy of the list with memory unlocked (lookups and the
    // control API's reads go on meanwhile): records are only appended, or replaced and removed
    // under the writer's mutex, so the copy's first match is the list's, or the answer of a
    // lookup made just before a concurrent update or delete.
    const long byIdentity = sp.find_identity(ref.record());
    if (byIdentity >= 0)
        return {sp.entries[static_cast<size_t>(byIdentity)].rec, byIdentity};
    std::vector<RecordPtr> records;
    records.reserve(sp.entries.size());
    for (const Space::Entry& e : sp.entries)
        records.push_back(e.rec);
    memory.unlock();
    Located found;
    try {
        for (RecordPtr& r : records)
            if (r->pk() == key) {
                found.record = std::move(r);
                break;
            }
        // Let go of while memory is still unlocked: after a concurrent delete this list may be a
        // record's last owner, and its destructor then runs outside the lock.
        records.clear();
    } catch (...) {
        memory.lock();
        throw;
    }
    memory.lock();
    // The position is worked out anew, since a delete made while memory was unlocked shifts the
    // records behind it.
    if (found.record)
        found.index = sp.find_identity(found.record.get());
    return found;
}

// Finds the record to update or delete and copies what the writer needs once m_mx is released. No
// space in the answer means the space is unknown; a space with a negative index means that the
// record is.
State::Found State::find_for_write(const QString& space, const VectorRef& ref, const QString& key) const {
    std::shared_lock<std::shared_mutex> g(m_mx);
    Found f;
    f.space = find_space(space);
    if (!f.space)
        return f;
    // The caller holds the writer's mutex: a record found stays where it is.
    Located l = find_record(g, *f.space, ref, key);
    if (l.index >= 0) {
        f.index = l.index;
        f.record = std::move(l.record);
        // The row in the file is addressed by the key it was stored under, which can differ from
        // both the key asked for and the record's present one.
        f.rowKey = f.space->entries[static_cast<size_t>(f.index)].rowKey;
    }
    return f;
}

// Tries the remembered position before it searches by identity, so the usual case costs one
// comparison. The caller holds m_mx.
long State::current_index(const Found& f) const {
    // Adds may have appended since (they never move a record); updates and deletes hold the writer.
    const auto& entries = f.space->entries;
    if (f.index < static_cast<long>(entries.size()) && entries[static_cast<size_t>(f.index)].rec == f.record)
        return f.index;
    return f.space->find_identity(f.record.get());
}

QStringList State::space_list() const {
    std::shared_lock<std::shared_mutex> g(m_mx);
    QStringList names;
    for (const SpacePtr& sp : m_spaces)
        names << sp->name;
    return names;
}

// ---- loading ------------------------------------------------------------------------------------

void State::read_vectors_from_db(const ClassMap& class_map, bool multithread) {
    LOG_INFO(state_logger(), QStringLiteral("Reading data from SQLite database: ") + m_path);
    // Loading happens once, before the bots run: memory stays locked throughout.
    std::lock_guard<std::mutex> w(m_writeMx);
    std::unique_lock<std::shared_mutex> g(m_mx);
    m_spaces.clear();
    sqlite3* conn = m_conn;
    // Owns the extra connection of a multithreaded load and stays empty otherwise, so m_conn is
    // never closed here. It is declared before the statements, which are therefore finalised
    // before the connection is closed.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> own(nullptr, &sqlite3_close);
    if (multithread) {
        bool existed = false;
        conn = store::open_connection(m_path, existed);
        own.reset(conn);
        LOG_INFO(state_logger(), QStringLiteral("Connected to existing database at: ") + m_path);
    }
    auto prepare = [conn](const char* sql) {
        sqlite3_stmt* s = nullptr;
        const int rc = sqlite3_prepare_v2(conn, sql, -1, &s, nullptr);
        if (rc != SQLITE_OK)
            store::fail(conn, rc);
        return std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>(s, &sqlite3_finalize);
    };
    QStringList names;
    {
        auto s = prepare("SELECT space_name FROM spaces");
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
            names << QString::fromUtf8(t ? t : "");
        }
        if (rc != SQLITE_DONE)
            store::fail(conn, rc);
    }
    LOG_INFO(state_logger(), QStringLiteral("Reading memory for spaces"));
    QStringList quoted;
    for (const QString& n : names)
        quoted << QLatin1Char('\'') + n + QLatin1Char('\'');
    LOG_INFO(state_logger(), QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']'));
    // In the order the rows were written: without ORDER BY SQLite answers in key order (the
    // UNIQUE index), and the first-stored offer of a part number would change with a restart.
    auto rows =
        prepare("SELECT pk, data_json, created_at, updated_at FROM vectors WHERE space_name = ? ORDER BY id");
    for (const QString& name : names) {
        auto cls = class_map.find(name);
        if (cls == class_map.end()) {
            // A space without a class is left out of memory, while its rows stay in the file. A
            // later add to it makes the space in memory and finds its row already there.
            LOG_ERROR(state_logger(), QStringLiteral("Host class not identified for host: ") + name);
            continue;
        }
        auto sp = std::make_shared<Space>();
        sp->name = name;
        m_spaces.push_back(sp);
        const std::string n = name.toStdString();
        // The one statement serves each space in turn. SQLite accepts a new binding only after a
        // reset, and SQLITE_TRANSIENT makes it copy the text, which lives for one turn of this
        // loop.
        sqlite3_reset(rows.get());
        sqlite3_bind_text(rows.get(), 1, n.data(), static_cast<int>(n.size()), SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
            const utils::Row row = utils::read_row(rows.get());
            RecordPtr rec = utils::restore_vector_data(cls->second, name, row);
            // The key as the file has it, not the one the restored record works out: later updates
            // and deletes address the row by it.
            const QString rowKey = row.at(QStringLiteral("pk")).toString();
            store::RecordForms f = store::forms_of(*rec);
            // Read before the entry is built, because rec is moved into it.
            std::optional<QDateTime> updated = stored_time_utc(*rec);
            sp->add_entry({std::move(rec), rowKey, std::move(f.reply), std::move(f.pn), std::move(updated)});
        }
        if (rc != SQLITE_DONE)
            store::fail(conn, rc);
        LOG_INFO(state_logger(), QStringLiteral("Space: ") + name + QStringLiteral(" has ") +
                                     QString::number(sp->entries.size()) + QStringLiteral(" vectors."));
    }
}

// ---- reading ------------------------------------------------------------------------------------

std::optional<std::vector<RecordPtr>> State::get_space(const QString& space) const {
    std::vector<RecordPtr> out;
    {
        std::shared_lock<std::shared_mutex> g(m_mx);
        const SpacePtr sp = find_space(space);
        if (sp) {
            out.reserve(sp->entries.size());
            for (const Space::Entry& e : sp->entries)
                out.push_back(e.rec);
            return out;
        }
    }
    LOG_ERROR(state_logger(),
              QStringLiteral("Space: ") + space + QStringLiteral(", index not found for space: ") + space);
    return std::nullopt;
}

// Takes the field names from the first record alone, so they stand for the space only as far as
// its records share the same fields. Unknown and empty spaces both give no value.
std::optional<QStringList> State::get_space_dims(const QString& space) const {
    const auto records = get_space(space);
    if (!records || records->empty())
        return std::nullopt;
    QStringList keys;
    const nlohmann::ordered_json d = records->front()->convert_to_dict();
    for (auto it = d.begin(); it != d.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// Finds a record even when its key has changed since it was stored, through find_record. The error
// lines are written after the lock is released, and known tells a missing space from a missing
// record.
RecordPtr State::get_vector(const QString& space, const VectorRef& vector) const {
    const QString key = vector.key();
    bool known = false;
    {
        std::shared_lock<std::shared_mutex> g = utils::read_lock(m_mx);
        if (const SpacePtr sp = find_space(space)) {
            known = true;
            if (Located l = find_record(g, *sp, vector, key); l.record)
                return l.record;
        }
    }
    if (!known)
        LOG_ERROR(state_logger(), QStringLiteral("Space index not found for space: ") + space);
    else
        LOG_ERROR(state_logger(), QStringLiteral("Couldn't find vector to read: ") + key);
    return nullptr;
}

// Copies the entries out under the lock. An unknown space and an unknown part number both give an
// empty list, with nothing logged.
std::vector<State::StoredForm> State::get_by_pn(const QString& space, const QString& pn) const {
    std::vector<StoredForm> out;
    std::shared_lock<std::shared_mutex> g = utils::read_lock(m_mx);
    const SpacePtr sp = find_space(space);
    if (!sp)
        return out;
    const auto it = sp->byPn.find(pn);
    if (it == sp->byPn.end())
        return out;
    out.reserve(it->second.size());
    for (size_t i : it->second)
        out.push_back({sp->entries[i].rec, sp->entries[i].form, sp->entries[i].updated});
    return out;
}

// Gathers the reply forms for many part numbers and keys under one lock, so the whole answer shows
// memory at one moment. out.byPn[k] belongs to pns[k] and out.byKey[k] to keys[k]; both lists are
// sized before the space is looked up, so a caller can index them even when nothing was found.
State::FormsRead State::get_forms(const QString& space, const QStringList& pns,
                                  const QStringList& keys) const {
    FormsRead out;
    out.byPn.resize(static_cast<size_t>(pns.size()));
    out.byKey.resize(static_cast<size_t>(keys.size()));
    out.text.reserve(16384);
    const auto copy = [&out](const Space::Entry& e) {
        // A form is kept as an offset and a length, because text may move as it grows. Forms of
        // 300 and 200 bytes get the offsets 0 and 300 and leave text 500 bytes long. The offset
        // has to be read before the append.
        FormsRead::Form f{out.text.size(), e.form->size(), e.updated};
        out.text += *e.form;
        return f;
    };
    std::shared_lock<std::shared_mutex> g = utils::read_lock(m_mx);
    const SpacePtr sp = find_space(space);
    if (!sp)
        return out;
    // The offers of each part number are found in three sweeps over all of them, each sweep
    // fetching ahead what the next one reads: the index's lists, then their entries, then the
    // entries' reply forms. The reads of one sweep wait for memory together instead of one after
    // the other (each is a cache miss in a space of many offers).
    std::vector<const std::vector<size_t>*> found(static_cast<size_t>(pns.size()), nullptr);
    for (int k = 0; k < pns.size(); ++k) {
        const auto it = sp->byPn.find(pns[k]);
        if (it == sp->byPn.end())
            continue;
        found[static_cast<size_t>(k)] = &it->second;
        // A prefetch is only a hint to the processor and changes no result.
        __builtin_prefetch(it->second.data());
    }
    const auto each_entry = [&](auto&& fn) {
        for (const std::vector<size_t>* positions : found)
            if (positions)
                for (size_t i : *positions)
                    fn(sp->entries[i]);
    };
    each_entry([](const Space::Entry& e) { __builtin_prefetch(&e); });
    each_entry([](const Space::Entry& e) {
        if (e.form)
            __builtin_prefetch(e.form->data());
    });
    for (size_t k = 0; k < found.size(); ++k) {
        if (!found[k])
            continue;
        std::vector<FormsRead::Form>& forms = out.byPn[k];
        forms.reserve(found[k]->size());
        for (size_t i : *found[k])
            if (sp->entries[i].form)
                forms.push_back(copy(sp->entries[i]));
    }
    for (int k = 0; k < keys.size(); ++k) {
        const auto it = sp->index.find(keys[k]);
        if (it == sp->index.end() || !sp->entries[it->second].form)
            continue;
        out.byKey[static_cast<size_t>(k)] = copy(sp->entries[it->second]);
    }
    return out;
}

// Asks the index alone, unlike get_vector: a record is found under the key it was last stored
// with, even if its fields have changed since, and there is no slow search. Nothing found gives an
// empty answer.
State::StoredForm State::get_by_key(const QString& space, const QString& key) const {
    std::shared_lock<std::shared_mutex> g = utils::read_lock(m_mx);
    const SpacePtr sp = find_space(space);
    if (!sp)
        return {};
    const auto it = sp->index.find(key);
    if (it == sp->index.end())
        return {};
    const Space::Entry& e = sp->entries[it->second];
    return {e.rec, e.form, e.updated};
}

// ---- adding -------------------------------------------------------------------------------------

void State::ensure_space_exists(const QString& space) {
    Statements& st = statements();
    Transaction tx(m_conn, st.tx);
    Run check(m_conn, st.checkSpace);
    check.text(space).go();
    // Nothing has been written at this point, so the transaction may end without a commit.
    if (check.returned_row())
        return;
    Run(m_conn, st.insertSpace).text(space).go();
    tx.commit();
    LOG_INFO(state_logger(), QStringLiteral("Created new space in database: ") + space);
}

// Finds or creates the space in memory. m_writeMx is held from the look-up to the push_back, so
// two first adds to the same space cannot both create it. It is released on return, before
// add_vectors takes addMx, which keeps to the lock order.
State::SpacePtr State::space_for_add(const QString& space) {
    std::lock_guard<std::mutex> w(m_writeMx);
    {
        std::shared_lock<std::shared_mutex> g(m_mx);
        if (SpacePtr sp = find_space(space))
            return sp;
    }
    // Its row first: a space whose row is missing would not be read back at the next start. Only
    // a writer makes spaces, so none appears while the row is written.
    ensure_space_exists(space);
    auto sp = std::make_shared<Space>();
    sp->name = space;
    // The shared lock above has ended by now: a shared_mutex cannot be raised from shared to
    // exclusive, and asking for both on one thread would block.
    std::unique_lock<std::shared_mutex> g = utils::write_lock(m_mx);
    m_spaces.push_back(sp);
    return sp;
}

// Inserts the prepared rows in one transaction (under the writer's mutex, memory unlocked). A refused row is
// logged and left out; any other failure rolls the whole page back and throws.
void State::insert_rows(Space& sp, std::vector<Prepared>& rows) {
    Statements& st = statements();
    Transaction tx(m_conn, st.tx);
    const std::string space = sp.name.toStdString();
    std::vector<long long> ids(rows.size(), -1);
    long long lo = -1, hi = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        Prepared& p = rows[i];
        // No JSON marks a record whose forms could not be made; it keeps ok false and the id -1.
        if (p.json.empty())
            continue;
        try {
            Run(m_conn, st.insertVector).text(space).text(p.key).text(p.json).go();
            ids[i] = sqlite3_last_insert_rowid(m_conn);
            // lo and hi span the ids of this page's inserted rows, so that their time stamps can
            // be read back with one query. Both stay at -1 when no row went in.
            lo = lo < 0 ? ids[i] : std::min(lo, ids[i]);
            hi = std::max(hi, ids[i]);
            p.ok = true;
        } catch (const IntegrityError& e) {
            // A constraint that rolls the whole transaction back (a trigger's RAISE(ROLLBACK), an
            // ON CONFLICT ROLLBACK) ends the page: the rows after it would be committed one by one.
            if (sqlite3_get_autocommit(m_conn))
                throw utils::DatabaseError(e.what(), e.code());
            LOG_ERROR(state_logger(),
                      QStringLiteral("SQLite integrity error (vector likely already exists): ") +
                          QString::fromUtf8(e.what()));
        }
    }
    if (lo >= 0) {
        // The rows come back in id order, the order they were inserted in. A page's rows mostly
        // share one time stamp: its text is made once and shared by them.
        size_t next = 0;
        std::string lastText;
        QString last;
        bool haveLast = false;
        auto stamp = [&](sqlite3_stmt* q, int col) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(q, col));
            if (!t)
                return QString();
            const auto n = static_cast<size_t>(sqlite3_column_bytes(q, col));
            if (!haveLast || lastText.size() != n || lastText.compare(0, n, t, n) != 0) {
                lastText.assign(t, n);
                last = QString::fromUtf8(t, static_cast<int>(n));
                haveLast = true;
            }
            return last;
        };
        Run(m_conn, st.stamps).integer(lo).integer(hi).each_row([&](sqlite3_stmt* q) {
            const long long id = sqlite3_column_int64(q, 0);
            // Walks the page and the query's rows side by side. With the ids 41, -1 and 42, where
            // the middle row was refused, the result 41 fills rows[0], and the result 42 steps
            // over rows[1] and fills rows[2].
            while (next < rows.size() && (!rows[next].ok || ids[next] < id))
                ++next;
            if (next == rows.size() || ids[next] != id)
                return;
            rows[next].created = stamp(q, 1);
            rows[next].updated = stamp(q, 2);
            ++next;
        });
    }
    // Runs inside the transaction, so an exception thrown from here skips the commit.
    before_commit();
    tx.commit();
}

// After the commit: time stamps, then each new record enters memory between its notifications.
void State::finish_adds(const QString& space, const SpacePtr& sp, std::vector<Prepared>& rows) {
    for (Prepared& p : rows) {
        if (!p.ok)
            continue;
        // The record gets its stamps before add_entry makes it visible to readers, and
        // stored_time_utc below reads the stamp just set.
        p.rec->set_created_at(p.created);
        p.rec->set_updated_at(p.updated);
        const std::optional<QDateTime> updated = stored_time_utc(*p.rec);
        if (p.inMemory) {
            // Its row had gone missing from the file: memory keeps it where it is.
            std::unique_lock<std::shared_mutex> g = utils::write_lock(m_mx);
            // The position is looked up again because m_writeMx was released after the commit: a
            // delete may have shifted or removed the entry, and in the second case nothing is put
            // back. This path sends no notifications, as the number of records stays the same.
            const long i = sp->find_identity(p.rec.get());
            if (i >= 0) {
                Space::Entry& e = sp->entries[static_cast<size_t>(i)];
                // The old key must leave the index before rowKey is overwritten, since rowKey is
                // what names it.
                sp->index.erase(e.rowKey);
                e.rowKey = p.key;
                e.form = p.form;
                e.updated = updated;
                sp->index.emplace(p.key, static_cast<size_t>(i));
                sp->move_pn(static_cast<size_t>(i), p.pn);
            }
            continue;
        }
        long before;
        {
            std::shared_lock<std::shared_mutex> g(m_mx);
            // addMx, held by add_vectors, keeps other adds to this space from appending between
            // this count and add_entry below.
            before = static_cast<long>(sp->entries.size());
        }
        try {
            // Called with neither m_mx nor m_writeMx held, so what it sets off may read or update
            // the store. It must not add to the same space on this thread, because addMx is held
            // and is not recursive. The number passed is the last position before the add: -1 for
            // an empty space, 4 for one of five records. A failure is logged and the record is
            // still added, as its row is already committed.
            notify_begin(space, static_cast<int>(before - 1));
        } catch (const std::exception& e) {
            LOG_ERROR(state_logger(),
                      QStringLiteral("Unexpected error adding vector: ") + QString::fromUtf8(e.what()));
            LOG_EXCEPTION(state_logger(), QString::fromUtf8(e.what()));
        }
        {
            std::unique_lock<std::shared_mutex> g = utils::write_lock(m_mx);
            sp->add_entry({p.rec, p.key, p.form, p.pn, updated});
        }
        try {
            notify_end(space);
        } catch (const std::exception& e) {
            LOG_ERROR(state_logger(),
                      QStringLiteral("Unexpected error adding vector: ") + QString::fromUtf8(e.what()));
            LOG_EXCEPTION(state_logger(), QString::fromUtf8(e.what()));
        }
    }
}

// Stores a page of records in three stages: it makes their forms with no store lock held, inserts
// the rows in one transaction, then brings the inserted ones into memory. The answer has one flag
// per record, in the order given. A refused or unreadable record costs only its own flag, while a
// failure of the transaction leaves them all false.
std::vector<bool> State::add_vectors(const QString& space, const std::vector<RecordPtr>& vectors) {
    // The page's lines (three per record with the notifications) reach each handler in one write.
    vx::log::LogBatch logBatch;
    std::vector<bool> result(vectors.size(), false);
    std::vector<Prepared> rows(vectors.size());
    for (size_t i = 0; i < vectors.size(); ++i) {
        LOG_INFO(state_logger(), adding_line());
        rows[i].rec = vectors[i];
        try {
            if (!vectors[i])
                throw std::invalid_argument("no record");
            store::RecordForms f = store::forms_of(*vectors[i]);
            rows[i].key = std::move(f.key);
            rows[i].json = std::move(f.file);
            rows[i].form = std::move(f.reply);
            rows[i].pn = std::move(f.pn);
        } catch (const std::exception& e) {
            LOG_ERROR(state_logger(),
                      QStringLiteral("Unexpected error adding vector: ") + QString::fromUtf8(e.what()));
            LOG_EXCEPTION(state_logger(), QString::fromUtf8(e.what()));
            // Empty JSON is the mark by which the index look-up below and insert_rows pass this
            // row over.
            rows[i].json.clear();
        }
    }
    SpacePtr sp;
    try {
        sp = space_for_add(space);
        // Held until finish_adds is done, so pages for one space enter memory one after another,
        // in the order of their commits. Adds to other spaces wait only for m_writeMx.
        std::lock_guard<std::mutex> serial(sp->addMx);
        {
            std::lock_guard<std::mutex> w(m_writeMx);
            {
                std::shared_lock<std::shared_mutex> g(m_mx);
                for (Prepared& p : rows) {
                    // Already listed (its row had gone missing from the file): found through its key.
                    auto it = p.json.empty() ? sp->index.end() : sp->index.find(p.key);
                    // Only the same object counts as listed. finish_adds then refreshes its entry
                    // in place instead of adding the object a second time.
                    p.inMemory = it != sp->index.end() && sp->entries[it->second].rec == p.rec;
                }
            }
            insert_rows(*sp, rows);
        }
        finish_adds(space, sp, rows);
    } catch (const IntegrityError& e) {
        LOG_ERROR(state_logger(), QStringLiteral("SQLite integrity error (vector likely already exists): ") +
                                      QString::fromUtf8(e.what()));
        return result;
    } catch (const utils::DatabaseError& e) {
        LOG_ERROR(state_logger(), QStringLiteral("SQLite error: ") + QString::fromUtf8(e.what()));
        return result;
    } catch (const std::exception& e) {
        LOG_ERROR(state_logger(),
                  QStringLiteral("Unexpected error adding vector: ") + QString::fromUtf8(e.what()));
        LOG_EXCEPTION(state_logger(), QString::fromUtf8(e.what()));
        return result;
    }
    // The flags are copied only on this path: rows may already carry ok when a later failure
    // undoes the page, and the handlers above return the untouched result.
    for (size_t i = 0; i < rows.size(); ++i)
        result[i] = rows[i].ok;
    return result;
}

bool State::add_vector(const QString& space, const RecordPtr& vector) {
    return add_vectors(space, {vector}).front();
}

// ---- updating and deleting -----------------------------------------------------------------------

bool State::update_vector(const QString& space, const VectorRef& vector, const RecordPtr& new_vector) {
    const QString key = vector.key();
    if (!new_vector)
        throw std::invalid_argument("no replacement record");
    store::RecordForms forms = store::forms_of(*new_vector);
    const QString& newKey = forms.key;
    const std::string& json = forms.file;
    QString failure;
    bool noSpace = false, noRecord = false, noRow = false;
    {
        std::lock_guard<std::mutex> w(m_writeMx);
        const Found f = find_for_write(space, vector, key);
        noSpace = !f.space;
        noRecord = f.space && f.index < 0;
        if (f.index >= 0) {
            try {
                Statements& st = statements();
                Transaction tx(m_conn, st.tx);
                std::vector<QString> stamps;
                // A changed key replaces the row by a delete and an insert in the same
                // transaction, so the file never shows neither or both. The stamps are then read
                // back by the new row's id, which is passed as both ends of the range.
                if (f.rowKey != newKey) {
                    Run(m_conn, st.deleteVector).text(space).text(f.rowKey).go();
                    Run(m_conn, st.insertVector).text(space).text(newKey).text(json).go();
                    const long long id = sqlite3_last_insert_rowid(m_conn);
                    auto rowsBack = Run(m_conn, st.stamps).integer(id).integer(id).all();
                    if (!rowsBack.empty())
                        stamps = rowsBack.front().second;
                } else {
                    Run run(m_conn, st.updateVector);
                    stamps = run.text(json).text(space).text(f.rowKey).go();
                    // The update answers a row only if it matched one. Without a match nothing is
                    // committed, memory stays as it was, and the caller is told that the record
                    // was not found.
                    noRow = !run.returned_row();
                }
                if (!noRow) {
                    before_commit();
                    tx.commit();
                    // Set only after the commit, so a failed update leaves the replacement's
                    // stamps alone.
                    store::set_stamps(*new_vector, stamps);
                    const std::optional<QDateTime> updated = stored_time_utc(*new_vector);
                    RecordPtr replaced; // let go of once memory is unlocked
                    std::unique_lock<std::shared_mutex> g = utils::write_lock(m_mx);
                    const long i = current_index(f);
                    if (i >= 0) {
                        Space::Entry& e = f.space->entries[static_cast<size_t>(i)];
                        // Erased while rowKey still holds the old key, and before the emplace
                        // below, which would not overwrite an entry that exists. With an unchanged
                        // key the pair simply puts the same position back.
                        f.space->index.erase(e.rowKey);
                        replaced = std::exchange(e.rec, new_vector);
                        e.rowKey = newKey;
                        e.form = std::move(forms.reply);
                        e.updated = updated;
                        f.space->index.emplace(newKey, static_cast<size_t>(i));
                        f.space->move_pn(static_cast<size_t>(i), forms.pn);
                    }
                }
            } catch (const utils::DatabaseError& err) {
                failure = QString::fromUtf8(err.what());
            }
        }
    }
    if (noSpace) {
        LOG_ERROR(state_logger(), QStringLiteral("Space index not found for space: ") + space);
        return false;
    }
    if (noRecord || noRow) {
        LOG_ERROR(state_logger(), QStringLiteral("Couldn't find vector to update: ") + key);
        return false;
    }
    // Tests for null rather than empty, so an error without any text still counts as a failure.
    if (!failure.isNull()) {
        LOG_ERROR(state_logger(), QStringLiteral("SQLite error during update: ") + failure);
        return false;
    }
    return true;
}

// Removes the row first and the entry in memory after the commit, so a database error leaves both
// in place. A row already gone from the file is no error here: the entry is removed from memory
// all the same.
bool State::delete_vector(const QString& space, const VectorRef& vector) {
    const QString key = vector.key();
    QString failure;
    bool noSpace = false, noRecord = false;
    {
        std::lock_guard<std::mutex> w(m_writeMx);
        const Found f = find_for_write(space, vector, key);
        noSpace = !f.space;
        noRecord = f.space && f.index < 0;
        if (f.index >= 0) {
            try {
                Statements& st = statements();
                Transaction tx(m_conn, st.tx);
                Run(m_conn, st.deleteVector).text(space).text(f.rowKey).go();
                before_commit();
                tx.commit();
                std::unique_lock<std::shared_mutex> g = utils::write_lock(m_mx);
                const long i = current_index(f);
                if (i >= 0) {
                    // Each later record moves down by one, so the positions kept in the index have
                    // to be renewed from i on: removing 2 of 5 records' positions 0 to 4 turns 3
                    // and 4 into 2 and 3. f.record still holds the removed record, so it is not
                    // destroyed while m_mx is locked.
                    f.space->entries.erase(f.space->entries.begin() + i);
                    f.space->reindex(static_cast<size_t>(i));
                }
            } catch (const utils::DatabaseError& err) {
                failure = QString::fromUtf8(err.what());
            }
        }
    }
    if (noSpace) {
        LOG_ERROR(state_logger(), QStringLiteral("Space index not found for space: ") + space);
        return false;
    }
    if (noRecord) {
        LOG_ERROR(state_logger(), QStringLiteral("Couldn't find vector to delete: ") + key);
        return false;
    }
    if (!failure.isNull()) {
        LOG_ERROR(state_logger(), QStringLiteral("SQLite error during delete: ") + failure);
        return false;
    }
    return true;
}

// ---- the process's store ------------------------------------------------------------------------

namespace {

// "yyyy-MM-dd HH:mm:ss" as the file's own stamps are written, read without the general date
// parser (it costs more than the rest of storing an offer); any other text gives no value here.
std::optional<QDateTime> plain_stamp_utc(const QString& text) {
    if (text.size() != 19)
        return std::nullopt;
    const QChar* c = text.constData();
    int parts[6] = {};
    const int starts[6] = {0, 5, 8, 11, 14, 17};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    const char separators[5] = {'-', '-', ' ', ':', ':'};
    // Reads six numbers at fixed places and checks the separator behind each but the last. A time
    // of 07:45:30 starts at position 11 and gives the parts 7, 45 and 30, each built digit by
    // digit: 4, then 4 * 10 + 5 = 45.
    for (int i = 0; i < 6; ++i) {
        for (int j = starts[i]; j < starts[i] + widths[i]; ++j) {
            if (c[j] < QLatin1Char('0') || c[j] > QLatin1Char('9'))
                return std::nullopt;
            parts[i] = parts[i] * 10 + (c[j].unicode() - '0');
        }
        if (i < 5 && c[starts[i] + widths[i]] != QLatin1Char(separators[i]))
            return std::nullopt;
    }
    const QDate date(parts[0], parts[1], parts[2]);
    const QTime time(parts[3], parts[4], parts[5]);
    // Digits in the right places may still name no real day or time, such as month 13.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

// Reads the record's update stamp as UTC, and gives no value when it is unset, empty or
// unreadable. The quick reader comes first; text in another form, such as one with a T between
// date and time, goes on to Qt's parsers.
std::optional<QDateTime> stored_time_utc(const ScrapedRecord& record) {
    const auto text = record.updated_at();
    if (!text || text->isEmpty())
        return std::nullopt;
    if (auto plain = plain_stamp_utc(*text))
        return plain;
    QDateTime t = QDateTime::fromString(*text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid())
        t = QDateTime::fromString(*text, Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    // Text without a zone is parsed as local time. This relabels it without converting: 10:00
    // stays 10:00 and is now UTC.
    t.setTimeSpec(Qt::UTC);
    return t;
}

// Opens the store on first use, under the mutex, so that simultaneous first callers share one. If
// opening throws, g_state stays empty and the next call tries again. The shared_ptr answered keeps
// the store alive for its holder even after install_state puts another in its place.
std::shared_ptr<State> state_ptr() {
    std::lock_guard<std::mutex> g(g_stateMx);
    if (!g_state)
        g_state = std::make_shared<State>();
    return g_state;
}

State& state() {
    return *state_ptr();
}

// Replaces the store that later state_ptr calls answer. Installing null clears it, and the next
// call opens the default one.
void install_state(std::shared_ptr<State> store) {
    std::lock_guard<std::mutex> g(g_stateMx);
    g_state = std::move(store);
}

} // namespace morvane
