// The record store over a real SQLite file in a temp folder: what it logs, what the file holds,
// and that memory only ever shows committed rows.
#include "StoreFixture.h"
#include "lib/text/PyJson.h"
#include "morvane/KeyError.h"
#include "morvane/bot/data/AvItem.h"

#include <QFile>
#include <unistd.h>

using namespace morvane;
using namespace storetest;

namespace {

// Moves the whole process into a fresh temp folder and back again. The destructor body runs before
// the members are destroyed, so the process has already left the folder when QTemporaryDir removes
// it. The working directory belongs to the process, so relative paths used by other threads change
// with it too.
struct WorkDir {
    QTemporaryDir dir;
    // Members are initialised before the constructor body runs, so this still reads the folder the
    // process came from.
    std::string old = QDir::currentPath().toStdString();
    WorkDir() { EXPECT_EQ(::chdir(QFile::encodeName(dir.path()).constData()), 0); }
    ~WorkDir() { EXPECT_EQ(::chdir(old.c_str()), 0); }
};

// Records the begin and end notifications of one space. The callbacks capture this and nothing
// here detaches them, so the counter must outlive every write to that space; the tests give each
// counter a space name of its own.
struct PairCounter {
    // The number passed to each begin call: how many records the space held before the new one,
    // minus one. The first record of a space gives -1, the second 0.
    std::vector<int> begins;
    int ends = 0;
    void attach(const QString& space) {
        Observer().attach_begin_end({[this](int row) { begins.push_back(row); }, [this] { ++ends; }}, space);
    }
};

} // namespace

TEST(RecordStore, NewFileGetsItsTablesInWalMode) {
    TempStore t;
    Logs logs;
    auto s = t.open();
    const std::vector<QString> expected = {"Initializing SQLite database from: " + t.path(),
                                           "Database tables created successfully",
                                           "Created new database at: " + t.path()};
    // The whole list is compared, so an extra, missing or reordered line fails the test as well as
    // a wrong one.
    EXPECT_EQ(logs.messages(), expected);
    FileView f(t.path());
    // WAL mode is kept in the database file itself, which is why a separate connection can see
    // what the store chose.
    EXPECT_EQ(f.one("PRAGMA journal_mode"), QStringLiteral("wal"));
    // The filter leaves out SQLite's own objects, such as the automatic index behind a UNIQUE
    // constraint. Ordering by rowid lists the rest in the order they were created.
    const auto objects =
        f.rows("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid");
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0], (std::vector<QString>{"table", "spaces"}));
    EXPECT_EQ(objects[1], (std::vector<QString>{"table", "vectors"}));
    EXPECT_EQ(objects[2], (std::vector<QString>{"index", "idx_space_pk"}));

    logs.clear();
    // An empty class map asks for no space at all, yet the load still goes through its connection
    // and reports the empty list as [].
    s->read_vectors_from_db({});
    const std::vector<QString> loading = {"Reading data from SQLite database: " + t.path(),
                                          "Connected to existing database at: " + t.path(),
                                          "Reading memory for spaces", "[]"};
    EXPECT_EQ(logs.messages(), loading);
    EXPECT_TRUE(s->space_list().isEmpty());
}

TEST(RecordStore, DefaultFileIsAdsSqliteOfTheWorkingDirectoryAndWritesOpenNoConnection) {
    // Declared first and so destroyed last: the stores below have closed their file before the
    // folder is left and removed.
    WorkDir wd;
    Logs logs;
    {
        // The inner scope ends this store, so the next one finds a file already there and logs a
        // connection instead of a creation.
        State s;
        EXPECT_EQ(logs.first("Created new database at: "),
                  QStringLiteral("Created new database at: ads.sqlite"));
    }
    EXPECT_TRUE(QFile::exists(wd.dir.filePath(QStringLiteral("ads.sqlite"))));
    logs.clear();
    State s;
    EXPECT_EQ(logs.count("Connected to existing database at: ads.sqlite"), 1);
    std::vector<std::thread> writers;
    // The index is captured by value because the loop moves on while the threads run. Each thread
    // writes a key of its own, so no add can be refused as a duplicate, and the order of the three
    // is left open.
    for (int i = 0; i < 3; ++i)
        writers.emplace_back(
            [&s, i] { s.add_vector(QStringLiteral("zerar"), rec("zerar", QString::number(i))); });
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(keys_of(s, QStringLiteral("zerar")).size(), 3);
    // The log was not cleared after the store was opened, so the single line counted here is the
    // constructor's. A connection made by a writer thread would raise the count.
    EXPECT_EQ(logs.count("Connected to existing database at: "), 1)
        << "one writer connection for every thread";
}

TEST(RecordStore, AddUpdateAndDeleteKeepTheirTimeStamps) {
    TempStore t;
    auto s = t.open();
    FileView f(t.path());
    Logs logs;
    const QString sp = QStringLiteral("zerar");
    auto r1 = rec(sp, "k1", 1);
    ASSERT_TRUE(s->add_vector(sp, r1));
    EXPECT_EQ(logs.count("Created new space in database: zerar"), 1);
    EXPECT_EQ(logs.count("Adding new vector"), 1);
    EXPECT_EQ(f.one("SELECT space_name FROM spaces"), sp);
    // The key has a column of its own and is left out of the JSON text; the other fields are
    // stored with it.
    EXPECT_EQ(f.one("SELECT data_json FROM vectors WHERE pk = 'k1'"),
              QStringLiteral(R"({"host": "zerar", "state": 0, "value": 1})"));
    ASSERT_TRUE(r1->created_at());
    EXPECT_EQ(*r1->created_at(), f.one("SELECT created_at FROM vectors WHERE pk = 'k1'"));
    // Both stamps of a new record are the same, because one insert sets them. Only a later update
    // can make them differ.
    EXPECT_EQ(r1->created_at(), r1->updated_at());

    // Same key: one UPDATE; created_at stays, updated_at moves to now.
    const std::string old = "2000-01-01 00:00:00";
    // Stamps are text in whole seconds, so an update within the same second could not be told from
    // no change. Backdating the row through the second connection makes both outcomes visible:
    // created_at must stay in 2000 and updated_at must leave it.
    ASSERT_EQ(f.exec("UPDATE vectors SET created_at = '" + old + "', updated_at = '" + old + "'"), SQLITE_OK);
    r1->value = 2;
    // The same object serves as old and new record: its key is unchanged and only its value
    // differs.
    ASSERT_TRUE(s->update_vector(sp, r1, r1));
    EXPECT_EQ(f.one("SELECT created_at FROM vectors WHERE pk = 'k1'"), QString::fromStdString(old));
    const QString updated = f.one("SELECT updated_at FROM vectors WHERE pk = 'k1'");
    EXPECT_NE(updated, QString::fromStdString(old));
    EXPECT_EQ(r1->created_at(), QString::fromStdString(old)) << "time stamps in memory come from the row";
    EXPECT_EQ(r1->updated_at(), updated);
    EXPECT_EQ(f.one("SELECT data_json FROM vectors WHERE pk = 'k1'"),
              QStringLiteral(R"({"host": "zerar", "state": 0, "value": 2})"));

    // Changed key: the old row goes and a new one comes, with a new created_at; memory keeps the place.
    auto r0 = rec(sp, "k0", 0);
    // A second record is needed behind k1 to show where the replacement lands. Appending it would
    // give k0, k2; keeping the place gives k2, k0.
    ASSERT_TRUE(s->add_vector(sp, r0));
    auto r2 = rec(sp, "k2", 3);
    // A JSON object with just the pk is enough to name the record to replace.
    ASSERT_TRUE(s->update_vector(sp, Json{{"pk", "k1"}}, r2));
    EXPECT_EQ(f.rows("SELECT pk FROM vectors ORDER BY id").size(), 2u);
    EXPECT_EQ(f.one("SELECT COUNT(*) FROM vectors WHERE pk = 'k1'"), QStringLiteral("0"));
    EXPECT_NE(f.one("SELECT created_at FROM vectors WHERE pk = 'k2'"), QString::fromStdString(old));
    EXPECT_EQ(keys_of(*s, sp), (QStringList{"k2", "k0"}));
    // Pointers are compared: the store hands out the very object it was given, not an equal one.
    EXPECT_EQ(s->get_vector(sp, Json{{"pk", "k2"}}), r2);
    EXPECT_EQ(r2->created_at(), f.one("SELECT created_at FROM vectors WHERE pk = 'k2'"));
    logs.clear();
    EXPECT_EQ(s->get_vector(sp, Json{{"pk", "k1"}}), nullptr);
    EXPECT_EQ(logs.messages(), std::vector<QString>{"Couldn't find vector to read: k1"});

    // Delete: row and record go; the space stays.
    ASSERT_TRUE(s->delete_vector(sp, r2));
    EXPECT_EQ(keys_of(*s, sp), QStringList{"k0"});
    EXPECT_EQ(f.one("SELECT COUNT(*) FROM vectors WHERE pk = 'k2'"), QStringLiteral("0"));
    logs.clear();
    // Deleting the same record again is no error that throws: the call answers false and logs the
    // key it missed.
    EXPECT_FALSE(s->delete_vector(sp, r2));
    EXPECT_EQ(logs.messages(), std::vector<QString>{"Couldn't find vector to delete: k2"});
    ASSERT_TRUE(s->delete_vector(sp, Json{{"pk", "k0"}}));
    // Removing the last record leaves an empty space in the list, so get_space still has a result
    // to dereference on the next line.
    EXPECT_EQ(s->space_list(), QStringList{sp});
    EXPECT_EQ(s->get_space(sp)->size(), 0u);
    EXPECT_EQ(f.one("SELECT COUNT(*) FROM vectors"), QStringLiteral("0"));
}

TEST(RecordStore, DuplicateKeyIsRefusedAndMemoryAndObserversStayAsTheyWere) {
    TempStore t;
    auto s = t.open();
    const QString sp = QStringLiteral("dup_space");
    PairCounter pairs;
    // Attached before the first add, so that the successful one is counted and the refused one can
    // be shown to add nothing.
    pairs.attach(sp);
    auto first = rec(sp, "same", 1);
    auto second = rec(sp, "same", 2);
    ASSERT_TRUE(s->add_vector(sp, first));
    Logs logs;
    // The refusal comes from the UNIQUE constraint on space name and key together, so the same key
    // in another space would not clash.
    EXPECT_FALSE(s->add_vector(sp, second));
    EXPECT_EQ(
        logs.first("SQLite integrity error"),
        QStringLiteral("SQLite integrity error (vector likely already exists): UNIQUE constraint failed: "
                       "vectors.space_name, vectors.pk"));
    EXPECT_EQ(s->get_space(sp)->size(), 1u);
    // The refused record is used only as a source of the key, and the answer is the object stored
    // first.
    EXPECT_EQ(s->get_vector(sp, second), first) << "the stored record answers for its key";
    EXPECT_EQ(pairs.begins, std::vector<int>{-1});
    EXPECT_EQ(pairs.ends, 1);
    // Stamps come from a row, and this record never got one.
    EXPECT_FALSE(second->created_at());
}

TEST(RecordStore, FailingInsertRollsAKeyChangeBack) {
    TempStore t;
    auto s = t.open();
    FileView f(t.path());
    const QString sp = QStringLiteral("zerar");
    auto a = rec(sp, "k", 1);
    ASSERT_TRUE(s->add_vector(sp, a));
    // RAISE(ABORT) undoes only the failing statement and leaves the transaction open with the
    // earlier delete still pending. The store has to roll back itself, or the old row would be
    // lost. The trigger lives in the file, so it also acts on the store's connection.
    ASSERT_EQ(f.exec("CREATE TRIGGER refuse BEFORE INSERT ON vectors WHEN NEW.pk = 'bad' "
                     "BEGIN SELECT RAISE(ABORT, 'refused by test'); END"),
              SQLITE_OK);
    Logs logs;
    EXPECT_FALSE(s->update_vector(sp, a, rec(sp, "bad", 2)));
    EXPECT_EQ(logs.first("SQLite error during update: "),
              QStringLiteral("SQLite error during update: refused by test"));
    EXPECT_EQ(f.rows("SELECT pk, data_json FROM vectors"),
              (std::vector<std::vector<QString>>{{"k", R"({"host": "zerar", "state": 0, "value": 1})"}}))
        << "the delete of the old row is not made durable";
    // Memory must follow the file: the old record is still found under its key and the refused one
    // is not listed.
    EXPECT_EQ(s->get_vector(sp, Json{{"pk", "k"}}), a);
    EXPECT_EQ(keys_of(*s, sp), QStringList{"k"});
    // The store stays usable: the next write on the same connection commits only itself.
    ASSERT_TRUE(s->add_vector(sp, rec(sp, "k3")));
    // The two rows are k and k3. Had the delete of k stayed pending, the commit of k3 would have
    // carried it along and left one row.
    EXPECT_EQ(f.one("SELECT COUNT(*) FROM vectors"), QStringLiteral("2"));
}

TEST(RecordStore, UpdateWithoutItsRowAnswersFalseAndAnAddStoresItAgain) {
    TempStore t;
    auto s = t.open();
    FileView f(t.path());
    const QString sp = QStringLiteral("zerar");
    auto a = rec(sp, "k", 1);
    ASSERT_TRUE(s->add_vector(sp, a));
    // The row is taken away through another connection, so memory still lists a record that the
    // file no longer has.
    ASSERT_EQ(f.exec("DELETE FROM vectors"), SQLITE_OK);
    Logs logs;
    // The update touches no row, and that counts as a failure even though the record is in memory.
    EXPECT_FALSE(s->update_vector(sp, a, a));
    EXPECT_EQ(logs.count("Couldn't find vector to update: k"), 1);
    // The record is still listed in memory, so this add has to create the row without listing the
    // object a second time.
    ASSERT_TRUE(s->add_vector(sp, a));
    EXPECT_EQ(s->get_space(sp)->size(), 1u) << "the record is not listed twice";
    EXPECT_EQ(f.one("SELECT COUNT(*) FROM vectors"), QStringLiteral("1"));

    // A stored record whose key fields changed in memory is still found and rewritten under its row.
    a->set_key(QStringLiteral("k-new"));
    // The record passed as the old one already reports the new key, so the key k can no longer be
    // read from it. Still one row must remain, renamed to k-new, rather than a second row beside
    // the old one.
    ASSERT_TRUE(s->update_vector(sp, a, a));
    EXPECT_EQ(f.rows("SELECT pk FROM vectors"), (std::vector<std::vector<QString>>{{"k-new"}}));
    EXPECT_EQ(s->get_vector(sp, Json{{"pk", "k-new"}}), a);
}

TEST(RecordStore, LoadSkipsUnknownSpacesAndRestoresRowsInOrderWithTheirStamps) {
    TempStore t;
    {
        // The first store is closed before the file is opened again, so all that the second one
        // knows comes from the rows.
        auto s = t.open();
        // The keys are deliberately out of alphabetical order: b, a, c. A load sorted by key would
        // give a, b, c and fail below.
        for (const char* k : {"b", "a", "c"})
            s->add_vector(QStringLiteral("zerar"), rec("zerar", k, k));
        s->add_vector(QStringLiteral("ghost"), rec("ghost", "g"));
    }
    auto s = t.open();
    Logs logs;
    // With false as second argument the load uses the connection the store already has. With the
    // default, as in the first test, it logs a connection of its own. The log starts after open(),
    // so the constructor's line is not counted.
    s->read_vectors_from_db({{QStringLiteral("zerar"), rec_class()}}, false);
    EXPECT_EQ(logs.count("Host class not identified for host: ghost"), 1);
    EXPECT_EQ(logs.count("Space: zerar has 3 vectors."), 1);
    EXPECT_EQ(logs.count("Connected to existing database at: "), 0)
        << "read through the store's own connection";
    EXPECT_EQ(s->space_list(), QStringList{"zerar"});
    EXPECT_EQ(keys_of(*s, QStringLiteral("zerar")), (QStringList{"b", "a", "c"}));
    FileView f(t.path());
    // Skipping a space while loading only keeps it out of memory; its rows stay in the file and
    // can be loaded later with a class for it.
    EXPECT_EQ(f.one("SELECT COUNT(*) FROM vectors WHERE space_name = 'ghost'"), QStringLiteral("1"));
    // This copies the list, so its positions (b at 0, a at 1, c at 2) stay valid after the delete
    // further down.
    const auto recs = *s->get_space(QStringLiteral("zerar"));
    EXPECT_EQ(recs[1]->created_at(), f.one("SELECT created_at FROM vectors WHERE pk = 'a'"));
    EXPECT_EQ(recs[1]->convert_to_dict()["value"], "a");
    // A loaded record is found, updated and deleted like an added one.
    EXPECT_TRUE(s->delete_vector(QStringLiteral("zerar"), Json{{"pk", "a"}}));
    EXPECT_EQ(keys_of(*s, QStringLiteral("zerar")), (QStringList{"b", "c"}));
    // The same object is returned after the delete of a record before it, so lookups do not depend
    // on the old positions.
    EXPECT_EQ(s->get_vector(QStringLiteral("zerar"), Json{{"pk", "c"}}), recs[2]);

    // Loading again replaces what memory held.
    s->read_vectors_from_db({{QStringLiteral("ghost"), rec_class()}});
    // Only ghost is left: spaces missing from the new class map are dropped from memory, not
    // merged with it.
    EXPECT_EQ(s->space_list(), QStringList{"ghost"});
}

TEST(RecordStore, LookupsAndSpacesItDoesNotHold) {
    TempStore t;
    auto s = t.open();
    const QString sp = QStringLiteral("zerar");
    auto a = rec(sp, "k", 1);
    s->add_vector(sp, a);
    Logs logs;
    // An unknown space gives an empty result and a log line, which differs from a known space with
    // no records.
    EXPECT_FALSE(s->get_space(QStringLiteral("nope")));
    EXPECT_EQ(logs.messages(), std::vector<QString>{"Space: nope, index not found for space: nope"});
    EXPECT_FALSE(s->get_space_dims(QStringLiteral("nope")));
    EXPECT_EQ(s->get_space_dims(sp), (QStringList{"host", "pk", "state", "value"}));
    s->delete_vector(sp, a);
    // The names of the dimensions are taken from stored records, so a space without records has
    // none to give, although the space itself exists.
    EXPECT_FALSE(s->get_space_dims(sp)) << "empty space";
    s->add_vector(sp, a);
    logs.clear();
    EXPECT_EQ(s->get_vector(QStringLiteral("nope"), a), nullptr);
    EXPECT_EQ(logs.messages(), std::vector<QString>{"Space index not found for space: nope"});
    // The record built here is never stored; it only carries the key. Both ways of naming a record
    // must lead to the same object.
    EXPECT_EQ(s->get_vector(sp, Json{{"pk", "k"}}), s->get_vector(sp, *rec(sp, "k")));
    // A JSON object without pk is a mistake of the caller and throws, while a key that is merely
    // not found returns null.
    EXPECT_THROW(s->get_vector(sp, Json{{"key", "k"}}), KeyError);
    EXPECT_FALSE(s->update_vector(QStringLiteral("nope"), a, a));
    EXPECT_FALSE(s->delete_vector(QStringLiteral("nope"), a));
    // One line each from get_vector, update_vector and delete_vector since the log was cleared.
    EXPECT_EQ(logs.count("Space index not found for space: nope"), 3);
}

TEST(RecordStore, PageOfRecordsInOneTransaction) {
    TempStore t;
    auto s = t.open();
    FileView f(t.path());
    const QString sp = QStringLiteral("page_space");
    PairCounter pairs;
    pairs.attach(sp);
    ASSERT_TRUE(s->add_vector(sp, rec(sp, "old")));
    Logs logs;
    // Two kinds of duplicate are mixed in: old is already in the file, and the second p1 repeats a
    // record of this same page.
    std::vector<RecordPtr> page = {rec(sp, "p1"), rec(sp, "p2"), rec(sp, "old"), rec(sp, "p3"),
                                   rec(sp, "p1")};
    // The answers stand at the positions of the records passed in, so the caller can tell which
    // ones were refused.
    EXPECT_EQ(s->add_vectors(sp, page), (std::vector<bool>{true, true, false, true, false}));
    // The line is logged for each record tried, so the refused two count as well.
    EXPECT_EQ(logs.count("Adding new vector"), 5);
    EXPECT_EQ(logs.count("SQLite integrity error"), 2);
    EXPECT_EQ(keys_of(*s, sp), (QStringList{"old", "p1", "p2", "p3"}));
    // The -1 belongs to the add before the page. The three stored records then follow with 0, 1
    // and 2; the refused ones leave no gap and give no call.
    EXPECT_EQ(pairs.begins, (std::vector<int>{-1, 0, 1, 2}));
    EXPECT_EQ(pairs.ends, 4);
    EXPECT_EQ(f.one("SELECT COUNT(*) FROM vectors"), QStringLiteral("4"));
    // Positions 2 and 4 are the refused records and are left out, as only stored ones have a row
    // to take stamps from.
    for (size_t i : {0u, 1u, 3u})
        EXPECT_TRUE(page[i]->created_at()) << i;
    EXPECT_TRUE(s->add_vectors(sp, {}).empty());
}

TEST(RecordStore, FilesItCannotUse) {
    TempStore t;
    // SQLite takes a file of zero bytes for a valid empty database. Opening it therefore succeeds,
    // and the missing tables show only at the first statement.
    QFile empty(t.path());
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    Logs logs;
    auto s = t.open();
    EXPECT_EQ(logs.count("Connected to existing database at: "), 1) << "an existing file is not repaired";
    EXPECT_THROW(s->read_vectors_from_db({}), utils::DatabaseError);
    // The same missing tables make the load throw but the add answer false with a log line, so
    // callers must handle the two differently.
    EXPECT_FALSE(s->add_vector(QStringLiteral("zerar"), rec("zerar", "k")));
    EXPECT_EQ(logs.first("SQLite error: "), QStringLiteral("SQLite error: no such table: spaces"));
    EXPECT_TRUE(s->space_list().isEmpty()) << "a space whose row could not be made stays out of memory";

    QTemporaryDir d;
    // A folder in the place of the file cannot be opened as a database, so here the constructor
    // itself throws.
    ASSERT_TRUE(QDir(d.path()).mkdir(QStringLiteral("ads.sqlite")));
    EXPECT_THROW(State(d.filePath(QStringLiteral("ads.sqlite"))), utils::DatabaseError);
}

TEST(RecordStore, ProcessStoreIsMadeOnFirstUseOrInstalled) {
    TempStore t;
    auto mine = std::make_shared<State>(t.path());
    install_state(mine);
    EXPECT_EQ(state_ptr(), mine);
    EXPECT_EQ(&state(), mine.get());
    // Installing null drops the current store, and the next call of state() makes a new one.
    install_state(nullptr);
    // The working directory must change before state() is called, because the store made on first
    // use puts its file there.
    WorkDir wd;
    EXPECT_EQ(state().path(), QStringLiteral("ads.sqlite"));
    EXPECT_TRUE(QFile::exists(wd.dir.filePath(QStringLiteral("ads.sqlite"))));
    // Drops the process's store while its temp folder still exists, and leaves none behind for
    // later tests.
    install_state(nullptr);
}

// The index by part number and the reply forms follow every add, update and delete, and a store
// that loads the file answers the same: each form is the record's whole dictionary.
TEST(RecordStore, OffersByPartNumberWithTheirReplyForms) {
    TempStore t;
    auto s = t.open();
    Logs quiet;
    const QString sp = QStringLiteral("idx");
    // The key of such a record is its part number, supplier and price joined by blanks: A, s2 and
    // 1 give "A s2 1". Changing the part number or the supplier therefore changes the key.
    auto offer = [&](const char* pn, const char* supplier) {
        return morvane::data::AvItem::create(
            Json{{"host", "idx"}, {"pn", pn}, {"supplier", supplier}, {"price", 1}});
    };
    auto a1 = offer("A", "s1"), b1 = offer("B", "s1"), a2 = offer("A", "s2"), c1 = offer("C", "s1");
    s->add_vectors(sp, {a1, b1});
    s->add_vector(sp, a2);
    s->add_vector(sp, c1);
    auto b2 = offer("A", "s3"); // b1 becomes an offer of A
    // Memory now runs b2, a2, c1 once a1 is deleted, since b2 takes the place of b1. In the file
    // b2 is the newest row, so it comes last: a2, c1, b2.
    ASSERT_TRUE(s->update_vector(sp, b1, b2));
    ASSERT_TRUE(s->delete_vector(sp, a1));

    auto keys = [](const std::vector<State::StoredForm>& forms) {
        QStringList out;
        for (const auto& f : forms) {
            out << f.record->pk();
            // Both sides are compared as parsed JSON, where the order of keys does not matter; the
            // exact text is checked by other tests.
            EXPECT_EQ(nlohmann::json::parse(*f.form), nlohmann::json(f.record->convert_to_dict()))
                << "the form is the dictionary: " << *f.form;
        }
        return out;
    };
    ClassMap classes{{sp, morvane::data::AvItem::record_class()}};
    State loaded(t.path());
    // Loaded only after all the changes, so its index is built from the rows, while the first
    // store's was kept up step by step.
    loaded.read_vectors_from_db(classes);
    // A changed key is a new row at the file's end: memory keeps the offer's place until a load.
    const std::vector<std::pair<const State*, QStringList>> stores = {{s.get(), {"A s3 1", "A s2 1"}},
                                                                      {&loaded, {"A s2 1", "A s3 1"}}};
    for (const auto& [st, inOrder] : stores) {
        EXPECT_EQ(keys(st->get_by_pn(sp, QStringLiteral("A"))), inOrder) << "in store order";
        // The only offer of B became one of A, so a stale index entry under B would show here.
        EXPECT_TRUE(st->get_by_pn(sp, QStringLiteral("B")).empty());
        EXPECT_EQ(keys(st->get_by_pn(sp, QStringLiteral("C"))), QStringList{"C s1 1"});
        EXPECT_TRUE(st->get_by_pn(QStringLiteral("nowhere"), QStringLiteral("A")).empty());
        EXPECT_EQ(st->get_by_key(sp, QStringLiteral("A s2 1")).record->pk(), QStringLiteral("A s2 1"));
        EXPECT_FALSE(st->get_by_key(sp, QStringLiteral("A s1 1")).record) << "deleted";
    }
}

TEST(RecordStore, LastWriteTimeReadsTheFilesStampsAndIsoTextAsUtc) {
    struct Case {
        const char* text;
        QDateTime expected; // invalid: no time
    };
    // If the text were read as local time and then converted, the result would be shifted, or in
    // such a gap not exist at all.
    const QDateTime noon(QDate(2026, 3, 29), QTime(2, 30, 15), Qt::UTC);
    const Case cases[] = {
        {"2026-03-29 02:30:15", noon}, // the file's own stamp, in a local-time gap of many zones
        {"2026-03-29T02:30:15", noon}, // an ISO text
        {"2024-02-29 23:59:59", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC)},
        {"2026-02-29 10:00:00", {}}, // no such day
        {"2026-13-01 10:00:00", {}},
        {"2026-01-01 24:00:00", QDateTime(QDate(2026, 1, 2), QTime(0, 0), Qt::UTC)}, // ISO end of day
        {"2026-01-01 10:61:00", {}},
        {"yesterday", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        auto rec = data::AvItem::create({{"host", "zerar"}, {"pn", "MS1"}});
        rec->set_updated_at(QString::fromLatin1(c.text));
        const std::optional<QDateTime> got = stored_time_utc(*rec);
        // A default QDateTime is invalid and marks the cases that must give no time. They end
        // here, since there is no value to compare.
        if (!c.expected.isValid()) {
            EXPECT_FALSE(got.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, c.expected) << c.text;
        // QDateTime equality compares instants, so an equal local time would pass the line above;
        // the time specification needs a check of its own.
        EXPECT_EQ(got->timeSpec(), Qt::UTC) << c.text;
    }
    auto none = data::AvItem::create({{"host", "zerar"}, {"pn", "MS1"}});
    // A missing stamp is a case apart from the empty text in the table, and must give no time
    // either.
    none->set_updated_at(std::nullopt);
    EXPECT_FALSE(stored_time_utc(*none).has_value());
}

// The file holds each record's row, in order, as its dictionary without the key in Python's
// compact JSON, and the store answers each one's reply form: its dictionary, keys sorted.
static void expect_rows_and_forms_of(const TempStore& t, State& s, const QString& sp,
                                     const std::vector<RecordPtr>& records) {
    FileView f(t.path());
    const auto rows = f.rows("SELECT pk, data_json FROM vectors ORDER BY rowid");
    // Stops the helper on a mismatch, because the loop indexes rows by the position in records.
    ASSERT_EQ(rows.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        nlohmann::ordered_json d = records[i]->convert_to_dict();
        // The reply form must be made before pk is erased: it includes the key, while the text in
        // the file does not.
        const std::string reply = vx::text::py_json_sorted_compact(d);
        d.erase("pk");
        EXPECT_EQ(rows[i][0], records[i]->pk()) << i;
        EXPECT_EQ(rows[i][1].toStdString(), vx::text::py_json_dumps(d, vx::text::JsonStyle::Compact)) << i;
        const State::StoredForm stored = s.get_by_key(sp, records[i]->pk());
        // The form is dereferenced on the next line, so a record that was not found must end the
        // check here.
        ASSERT_TRUE(stored.form) << i;
        EXPECT_EQ(*stored.form, reply) << i;
    }
}

TEST(RecordStore, FileTextAndReplyFormAreTheDictionarysJsonForms) {
    TempStore t;
    auto s = t.open();
    Logs quiet;
    const QString sp = QStringLiteral("forms");
    // The values strain the escaping and number formatting: quotes, a backslash, a tab, letters
    // outside ASCII, a character beyond 16 bits, a null, and 0.1 + 0.2, which needs 17 digits as
    // 0.30000000000000004.
    std::vector<RecordPtr> offers = {
        morvane::data::AvItem::create(Json{{"host", "forms"},
                                           {"pn", "MS2099 \"Ä\""},
                                           {"desc", "Lötöse – 𝄞 \\ tab\t"},
                                           {"supplier", "Zérar"},
                                           {"qty", 3},
                                           {"price", 0.1 + 0.2},
                                           {"location", nullptr}}),
        morvane::data::AvItem::create(
            Json{{"host", "forms"}, {"pn", "B"}, {"supplier", "s"}, {"price", 1e300}, {"cond", true}}),
    };
    s->add_vectors(sp, offers);
    expect_rows_and_forms_of(t, *s, sp, offers);
}

// Records of different shapes in one page, one after the other: each row and reply form is its
// own dictionary's, whatever the record before it held.
TEST(RecordStore, FormsFollowEachRecordsOwnKeysInAMixedPage) {
    TempStore t;
    auto s = t.open();
    Logs quiet;
    const QString sp = QStringLiteral("mixed");
    const auto offer = [](const char* pn, Json extra) {
        Json d{{"host", "mixed"}, {"pn", pn}, {"supplier", "Zérar"}, {"price", 2.5}};
        // The extra fields are laid over the common ones, so a key given in both would take the
        // extra value.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            d[it.key()] = it.value();
        return morvane::data::AvItem::create(d);
    };
    // A1 and A3 have the same keys, with other shapes and the added cond of A2 between them.
    // Anything carried over from the record before would show in a row or form. The nested object
    // lists y before b, so its keys are out of order too.
    std::vector<RecordPtr> page = {
        offer("A1", Json::object()),
        rec(sp, "r1", Json{{"zeta", 1}, {"alpha", Json::array({3, Json{{"y", 1}, {"b", 2}}})}}),
        offer("A2", Json{{"cond", "NE"}}),
        rec(sp, "r2", Json("plain")),
        rec(sp, "r3", Json{{"b", nullptr}, {"a", "Ä"}}),
        offer("A3", Json::object()),
    };
    ASSERT_EQ(s->add_vectors(sp, page), std::vector<bool>(page.size(), true));
    expect_rows_and_forms_of(t, *s, sp, page);
}

// A page whose transaction fails stores none of its records: not in the file, not in memory, no
// notification; a refused row alone does not stop the others, which get their rows' stamps.
TEST(RecordStore, APageThatFailsStoresNothingOfIt) {
    TempStore t;
    auto s = t.open();
    FileView f(t.path());
    const QString sp = QStringLiteral("failing_pages");
    PairCounter pairs;
    pairs.attach(sp);
    Logs logs;
    // Gives the space one committed record and one notification, the state every failing case
    // below must leave untouched.
    ASSERT_TRUE(s->add_vector(sp, rec(sp, "first")));
    // RAISE(ROLLBACK) ends the whole transaction, unlike ABORT. Rows p1 and p2 inserted before it
    // vanish, and p3 after it must not be stored by itself outside the transaction.
    ASSERT_EQ(f.exec("CREATE TRIGGER no_bad BEFORE INSERT ON vectors WHEN NEW.pk = 'bad' "
                     "BEGIN SELECT RAISE(ROLLBACK, 'bad row'); END"),
              SQLITE_OK);
    struct Case {
        const char* name;
        std::vector<const char*> keys;
        bool failAtCommit;
    };
    const std::vector<Case> cases = {
        {"a row that rolls the transaction back", {"p1", "p2", "bad", "p3"}, false},
        {"the row that rolls back first", {"bad", "p1"}, false},
        {"a commit that fails", {"p1", "p2", "p3"}, true},
    };
    for (const Case& c : cases) {
        std::vector<RecordPtr> page;
        for (const char* k : c.keys)
            page.push_back(rec(sp, QString::fromLatin1(k)));
        // The hook runs just before COMMIT, so at this point all rows are inserted and only the
        // commit is missing.
        if (c.failAtCommit)
            s->set_before_commit([] { throw utils::DatabaseError("disk I/O error", SQLITE_IOERR); });
        EXPECT_EQ(s->add_vectors(sp, page), std::vector<bool>(page.size(), false)) << c.name;
        // An empty hook removes the failure, so the next case and the last page can commit.
        s->set_before_commit({});
        // group_concat joins all keys of the table into one text, so any leftover row would show
        // beside first.
        EXPECT_EQ(f.one("SELECT group_concat(pk) FROM vectors"), QStringLiteral("first")) << c.name;
        EXPECT_EQ(keys_of(*s, sp), QStringList{"first"}) << c.name;
        EXPECT_EQ(pairs.ends, 1) << c.name;
        for (const RecordPtr& r : page)
            EXPECT_FALSE(r->created_at()) << c.name;
    }
    // One error line per case, not one per record of the failed page.
    EXPECT_EQ(logs.count("SQLite error: "), 3);

    // A duplicate between stored rows: each stored record carries its own row's stamps.
    std::vector<RecordPtr> page = {rec(sp, "q1"), rec(sp, "first"), rec(sp, "q2"), rec(sp, "q1"),
                                   rec(sp, "q3")};
    // The answers stay lined up with the page even though first and the second q1 are refused. The
    // trigger is still in the file but acts only on the key bad.
    EXPECT_EQ(s->add_vectors(sp, page), (std::vector<bool>{true, false, true, false, true}));
    EXPECT_EQ(keys_of(*s, sp), (QStringList{"first", "q1", "q2", "q3"}));
    for (size_t i : {0u, 2u, 4u}) {
        const std::string where = " FROM vectors WHERE pk = '" + page[i]->pk().toStdString() + "'";
        ASSERT_TRUE(page[i]->created_at() && page[i]->updated_at()) << i;
        EXPECT_EQ(*page[i]->created_at(), f.one("SELECT created_at" + where)) << i;
        EXPECT_EQ(*page[i]->updated_at(), f.one("SELECT updated_at" + where)) << i;
    }
}
