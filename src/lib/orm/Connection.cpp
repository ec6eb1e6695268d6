/*
 * Runs SQL for the calling thread over a connection kept per alias, and tracks which transaction
 * each statement belongs to. exec() and with_transaction() fetch the thread's state, let open()
 * connect or refuse, then run on the top of the transaction stack or, when it is empty, in
 * autocommit. atomic() pushes and pops that stack. Driver exceptions go through rethrow_mapped(),
 * which also marks a lost connection as broken for open() and atomic() to see later. Threads share
 * only the connection strings, under one mutex.
 */
#include "lib/orm/Connection.h"

#include "lib/orm/ConnectionInternal.h"
#include "lib/orm/ResultImpl.h"
#include "lib/orm/Values.h"

#include "logger/Logger.h"

#include "lib/orm/Errors.h"

#include <QElapsedTimer>
#include <map>
#include <memory>
#include <mutex>
#include <pqxx/pqxx>

namespace orm {

namespace {

std::mutex g_mx;
std::map<QString, std::string>& conninfos() {
    static std::map<QString, std::string> m;
    return m;
}

// `stack` and `doomed` grow and shrink together, so a level's flag has the same index as its
// transaction. `broken` outlives the failing statement: open() replaces the connection only once
// the stack is empty.
struct ThreadConn {
    std::unique_ptr<pqxx::connection> conn;
    std::vector<std::unique_ptr<pqxx::dbtransaction>> stack; // outermost transaction, then savepoints
    std::vector<bool> doomed;                                // a joined inner block failed at that level
    bool broken = false;
    long long statements = 0;

    // Levels end innermost first, since a savepoint must finish before the transaction around it.
    // A failing abort, as on a dead connection, is swallowed so that the remaining levels are
    // still popped.
    void clear_stack() {
        while (!stack.empty()) {
            try {
                ++statements;
                stack.back()->abort();
            } catch (...) {
            }
            stack.pop_back();
        }
        doomed.clear();
    }
    ~ThreadConn() { clear_stack(); }
};

// An unknown alias gets an empty entry here and is refused later by lookup_conninfo(). The
// reference stays valid while other aliases are added, because std::map doesn't move its elements.
ThreadConn& state(const QString& alias) {
    thread_local std::map<QString, ThreadConn> conns;
    return conns[alias];
}

// Answers a copy, so the mutex is not held while a connection is being opened.
std::string lookup_conninfo(const QString& alias) {
    std::lock_guard<std::mutex> g(g_mx);
    const auto it = conninfos().find(alias);
    if (it == conninfos().end())
        throw OperationalError(QStringLiteral("The connection '%1' doesn't exist.").arg(alias).toStdString());
    return it->second;
}

pqxx::connection& open(ThreadConn& st, const QString& alias) {
    if (st.broken && st.stack.empty()) {
        st.conn.reset();
        st.broken = false;
    }
    // Reconnecting here would run the rest of an atomic block without its transaction, whose
    // earlier statements are lost, so the block has to end first.
    if (st.broken || (!st.stack.empty() && !st.conn->is_open()))
        throw OperationalError("The connection to the database was lost inside a transaction.", {}, "08006");
    if (!st.conn || !st.conn->is_open()) {
        const std::string info = lookup_conninfo(alias);
        try {
            auto c = std::make_unique<pqxx::connection>(info);
            pqxx::nontransaction nt(*c);
            nt.exec("SET client_encoding TO 'UTF8'; SET DateStyle TO 'ISO, MDY'; SET IntervalStyle TO "
                    "'postgres'");
            nt.commit();
            // Kept only after the session settings succeeded; a connection that failed half-way is
            // dropped with `c`.
            st.conn = std::move(c);
        } catch (const pqxx::broken_connection& e) {
            throw OperationalError(e.what(), {}, "08001");
        } catch (const pqxx::sql_error& e) {
            throw OperationalError(e.what(), {}, e.sqlstate());
        }
    }
    return *st.conn;
}

// A savepoint that is set at once (a plain subtransaction would set it only at its first exec()
// call, so statements run through exec_params would not be covered).
class Savepoint : public pqxx::subtransaction {
public:
    // `namedclass` is a virtual base, so the most derived class has to initialise it.
    Savepoint(pqxx::dbtransaction& parent, const std::string& name)
        : pqxx::internal::namedclass("subtransaction", name), pqxx::subtransaction(parent, name) {
        Begin();
    }
};

void abort_top(ThreadConn& st) {
    if (st.stack.empty())
        return;
    try {
        ++st.statements;
        st.stack.back()->abort();
    } catch (...) {
    }
    st.stack.pop_back();
    st.doomed.pop_back();
}

} // namespace

void configure(const QString& alias, const std::string& conninfo) {
    std::lock_guard<std::mutex> g(g_mx);
    conninfos()[alias] = conninfo;
}

bool configured(const QString& alias) {
    std::lock_guard<std::mutex> g(g_mx);
    return conninfos().count(alias) > 0;
}

void unconfigure_all() {
    std::lock_guard<std::mutex> g(g_mx);
    conninfos().clear();
}

void connection(const QString& alias) {
    open(state(alias), alias);
}

void close_connection(const QString& alias) {
    ThreadConn& st = state(alias);
    if (!st.stack.empty())
        throw TransactionError("A connection cannot be closed inside an atomic block.");
    st.conn.reset();
    st.broken = false;
}

bool in_atomic_block(const QString& alias) {
    return !state(alias).stack.empty();
}

long long statement_count(const QString& alias) {
    return state(alias).statements;
}

// Call it only from a catch handler: the bare `throw` needs an exception in flight. The layer's
// own errors pass unchanged, so nested calls don't wrap them twice. SQLSTATEs are matched by
// prefix: 23505 becomes IntegrityError, 57P01 marks the connection broken and becomes
// OperationalError, 42601 ends as a plain DatabaseError.
void detail::rethrow_mapped(const std::string& query, const QString& alias) {
    try {
        throw;
    } catch (const Error&) {
        throw;
    } catch (const pqxx::broken_connection& e) {
        state(alias).broken = true;
        throw OperationalError(e.what(), query, "08006");
    } catch (const pqxx::sql_error& e) {
        const std::string code = e.sqlstate();
        if (code.rfind("23", 0) == 0)
            throw IntegrityError(e.what(), query, code);
        if (code.rfind("08", 0) == 0 || code.rfind("57P", 0) == 0) {
            state(alias).broken = true;
            throw OperationalError(e.what(), query, code);
        }
        throw DatabaseError(e.what(), query, code);
    } catch (const pqxx::in_doubt_error& e) {
        state(alias).broken = true;
        throw OperationalError(e.what(), query, "08007");
    } catch (const std::exception& e) {
        throw DatabaseError(e.what(), query);
    }
}

namespace {

// Statements are logged on "django.db.backends" at debug level with their duration. Bound
// values are never written: they can hold passwords, settings and customer data.
struct StatementLog {
    vx::log::Logger& log = vx::log::get_logger(QStringLiteral("django.db.backends"));
    const bool on = log.isEnabledFor(vx::log::Level::DEBUG);
    QElapsedTimer timer;
    const std::string& sql;
    size_t values;
    const QString& alias;
    StatementLog(const std::string& s, size_t n, const QString& a) : sql(s), values(n), alias(a) {
        if (on)
            timer.start();
    }
    // Logging in the destructor covers statements that throw as well as those that answer.
    ~StatementLog() {
        if (on)
            LOG_DEBUG(log, QStringLiteral("(%1) %2; args=(%3 bound values); alias=%4")
                               .arg(QString::number(timer.nsecsElapsed() / 1e9, 'f', 3),
                                    QString::fromStdString(sql))
                               .arg(values)
                               .arg(alias));
    }
};

} // namespace

namespace {
thread_local StatementRecorder* t_recorder = nullptr;
} // namespace

StatementRecorder::StatementRecorder() : m_outer(t_recorder) {
    t_recorder = this;
}

// Puts the enclosing recorder back, so nested recorders must end in reverse order of their
// creation, on the same thread.
StatementRecorder::~StatementRecorder() {
    t_recorder = m_outer;
}

void record_statement(const std::string& sql, const Params& params) {
    if (t_recorder)
        t_recorder->m_statements.push_back({sql, params});
}

Result exec(const std::string& sql, const Params& params, const QString& alias) {
    ThreadConn& st = state(alias);
    pqxx::connection& c = open(st, alias);
    // Counted and recorded before sending, so a statement that fails is included.
    ++st.statements;
    record_statement(sql, params);
    const StatementLog logged(sql, params.size(), alias);
    try {
        if (!st.stack.empty()) {
            // Without parameters the text may hold several statements separated by semicolons;
            // with bound values the server accepts just one.
            if (params.empty())
                return make_result(st.stack.back()->exec(sql));
            return make_result(st.stack.back()->exec_params(sql, pqxx::prepare::make_dynamic_params(params)));
        }
        pqxx::nontransaction nt(c);
        pqxx::result r =
            params.empty() ? nt.exec(sql) : nt.exec_params(sql, pqxx::prepare::make_dynamic_params(params));
        nt.commit();
        return make_result(std::move(r));
    } catch (...) {
        detail::rethrow_mapped(sql, alias);
    }
}

// The rows are counted after the statement ran: outside an atomic block its effects are already
// committed when this throws.
Row exec1(const std::string& sql, const Params& params, const QString& alias) {
    const Result r = exec(sql, params, alias);
    if (r.size() != 1)
        throw DatabaseError("expected one row, the statement answered " + std::to_string(r.size()), sql);
    return r[0];
}

void exec0(const std::string& sql, const Params& params, const QString& alias) {
    const Result r = exec(sql, params, alias);
    if (!r.empty())
        throw DatabaseError("expected no row, the statement answered " + std::to_string(r.size()), sql);
}

QString current_user(const QString& alias) {
    return exec1("SELECT current_user", {}, alias)[0].to_qstring();
}

void lock_key(const QString& scope, const QVariantList& parts, const QString& alias) {
    if (!in_atomic_block(alias))
        throw TransactionError(
            "A key lock is taken inside an atomic block: outside one it would end at once.");
    // The separators also keep the parts apart: "1", "2" and the single part "12" give different
    // keys.
    std::string key = scope.toStdString();
    for (const QVariant& part : parts) {
        // A unit separator before a value, a record separator for no value: "" and NULL differ.
        if (is_null(part))
            key += "\x1e";
        else
            key += "\x1f" + part.toString().toStdString();
    }
    // The key is hashed to 64 bits, so two different keys could share a lock, which costs only a
    // needless wait. The void result still arrives as one row, hence exec1().
    exec1("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", {key}, alias);
}

void detail::with_transaction(const std::string& what,
                              const std::function<void(pqxx::transaction_base&)>& work,
                              const QString& alias) {
    ThreadConn& st = state(alias);
    pqxx::connection& c = open(st, alias);
    ++st.statements;
    const StatementLog logged(what, 0, alias);
    try {
        if (!st.stack.empty()) {
            work(*st.stack.back());
            return;
        }
        pqxx::nontransaction nt(c);
        work(nt);
        nt.commit();
    } catch (...) {
        rethrow_mapped(what, alias);
    }
}

// An outermost call pushes a transaction (depth 0 to 1), and a savepoint call inside it pushes
// "vx_sp_1" (depth 1 to 2). A joining call pushes nothing and leaves the commit to the enclosing
// level. A level that was pushed is popped on each way out, by commit or by abort.
void atomic(const std::function<void()>& fn, bool savepoint, const QString& alias) {
    ThreadConn& st = state(alias);
    pqxx::connection& c = open(st, alias);
    const bool outermost = st.stack.empty();
    const bool push = outermost || savepoint;
    if (push) {
        try {
            ++st.statements;
            if (outermost)
                st.stack.push_back(std::make_unique<pqxx::work>(c));
            else
                st.stack.push_back(std::make_unique<Savepoint>(*st.stack.back(),
                                                               "vx_sp_" + std::to_string(st.stack.size())));
            st.doomed.push_back(false);
        } catch (...) {
            detail::rethrow_mapped(outermost ? "BEGIN" : "SAVEPOINT", alias);
        }
    }
    const std::size_t level = st.stack.size();
    try {
        fn();
    } catch (...) {
        if (push) {
            if (st.stack.size() == level)
                abort_top(st);
        } else if (!st.doomed.empty()) {
            // A joined block has no savepoint of its own to roll back to, so it marks the
            // enclosing level. Even if the caller catches the exception, that level rolls back
            // when it ends.
            st.doomed.back() = true;
        }
        if (outermost)
            st.clear_stack();
        throw;
    }
    if (!push)
        return;
    // `fn` may have caught the error of a lost connection and returned normally; the block must
    // still not pass as committed.
    if (st.broken || st.stack.size() != level) {
        if (st.stack.size() == level)
            abort_top(st);
        if (outermost)
            st.clear_stack();
        throw OperationalError("The connection to the database was lost inside a transaction.", {}, "08006");
    }
    if (st.doomed.back()) {
        abort_top(st);
        throw TransactionError("An inner atomic block failed; the transaction was rolled back.");
    }
    try {
        ++st.statements;
        st.stack.back()->commit();
    } catch (...) {
        // abort_top() finishes with its own exceptions inside, so the commit's exception is the
        // current one again for rethrow_mapped(). A COMMIT can bring an IntegrityError, as
        // deferred constraints are checked then.
        abort_top(st);
        if (outermost)
            st.clear_stack();
        detail::rethrow_mapped(outermost ? "COMMIT" : "RELEASE SAVEPOINT", alias);
    }
    st.stack.pop_back();
    st.doomed.pop_back();
}

} // namespace orm
