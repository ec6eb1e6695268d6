// Eight bots writing their own spaces while other threads read: afterwards the file, read back
// by a second store, holds exactly what memory holds.
#include "StoreFixture.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>

using namespace morvane;
using namespace storetest;

TEST(RecordStoreThreads, EightWritersAndReadersThenFileEqualsMemory) {
    TempStore t;
    auto s = t.open();
    Logs quiet; // the readers' misses are logged, not printed
    constexpr int kSpaces = 8, kRecords = 150;
    std::atomic<int> notified{0};
    // One callback per space, each counting begin calls into the same atomic, since the writers
    // notify from different threads.
    for (int i = 0; i < kSpaces; ++i)
        Observer().attach_begin_end({[&](int) { ++notified; }, [] {}}, QStringLiteral("thr%1").arg(i));

    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&, r] {
            while (!done.load()) {
                // The four readers take spaces 0, 2, 4 and 6, so half of the writers work beside a
                // reader and half without one.
                const QString sp = QStringLiteral("thr%1").arg(r * 2);
                // The space does not exist until its writer has stored the first record, so an
                // empty result is normal here.
                if (auto recs = s->get_space(sp))
                    for (const auto& rec : *recs)
                        (void)rec->convert_to_dict();
                s->get_vector(sp, Json{{"pk", "r7"}});
                s->get_space_dims(sp);
                s->space_list();
            }
        });
    std::vector<std::thread> writers;
    for (int w = 0; w < kSpaces; ++w)
        writers.emplace_back([&, w] {
            const QString sp = QStringLiteral("thr%1").arg(w);
            std::vector<std::shared_ptr<Rec>> mine;
            for (int i = 0; i < kRecords; ++i) {
                auto r = rec(sp, QStringLiteral("r%1").arg(i), i);
                // Each tenth record goes in as a page of one, so both ways of adding are mixed on
                // the same connection.
                if (i % 10 == 0)
                    s->add_vectors(sp, {r});
                else
                    s->add_vector(sp, r);
                mine.push_back(r);
            }
            for (int i = 0; i < kRecords; i += 3) {
                {
                    // The readers may be turning this record into a dictionary right now, so value
                    // is changed under the record's own mutex. The braces release it before the
                    // record is passed to update_vector.
                    std::lock_guard<std::mutex> g(mine[i]->mx);
                    mine[i]->value = Json{{"updated", i}};
                }
                s->update_vector(sp, mine[i], mine[i]);
            }
            // Record 1 is not among those updated, whose numbers are 0, 3, 6 and so on, so the
            // delete meets a row as first written.
            s->delete_vector(sp, mine[1]);
        });
    for (auto& w : writers)
        w.join();
    // Set only after all writers have ended, so the readers run alongside every write.
    done = true;
    for (auto& r : readers)
        r.join();
    // 8 spaces of 150 records give 1200 begin calls; the updates and deletes add none.
    EXPECT_EQ(notified.load(), kSpaces * kRecords);

    ClassMap classes;
    for (int i = 0; i < kSpaces; ++i)
        classes[QStringLiteral("thr%1").arg(i)] = rec_class();
    // Opened while the first store is still alive, so it sees just what was committed to the file.
    State second(t.path());
    second.read_vectors_from_db(classes);
    for (int i = 0; i < kSpaces; ++i) {
        const QString sp = QStringLiteral("thr%1").arg(i);
        const auto mem = *s->get_space(sp);
        const auto file = *second.get_space(sp);
        // 150 records were added and one deleted, which leaves 149 in each space.
        ASSERT_EQ(mem.size(), static_cast<size_t>(kRecords - 1)) << sp.toStdString();
        ASSERT_EQ(file.size(), mem.size()) << sp.toStdString();
        // Comparing by position also checks the order: updates under an unchanged key leave a
        // record in its place, both in memory and in the file.
        for (size_t k = 0; k < mem.size(); ++k) {
            EXPECT_EQ(file[k]->convert_to_dict(), mem[k]->convert_to_dict()) << sp.toStdString() << " " << k;
            EXPECT_EQ(file[k]->created_at(), mem[k]->created_at());
            EXPECT_EQ(file[k]->updated_at(), mem[k]->updated_at());
        }
    }
}

// A writer whose commit takes long (the hook holds it just before COMMIT) keeps no reader
// waiting; what readers see changes only once the row is committed.
TEST(RecordStoreThreads, ReadersDoNotWaitBehindAWriteInProgress) {
    TempStore t;
    auto s = t.open();
    Logs quiet;
    // Stored before the hook is set, so that the readers have a committed record to find while the
    // second one is held back.
    ASSERT_TRUE(s->add_vector(QStringLiteral("slow"), rec(QStringLiteral("slow"), QStringLiteral("a"), 1)));
    std::mutex mx;
    std::condition_variable cv;
    bool inCommit = false, release = false;
    // Signals that the commit has been reached, then holds it. The limit of 10 s lets a failing
    // test end instead of hanging.
    s->set_before_commit([&] {
        std::unique_lock<std::mutex> l(mx);
        inCommit = true;
        cv.notify_all();
        cv.wait_for(l, std::chrono::seconds(10), [&] { return release; });
    });
    std::thread writer(
        [&] { s->add_vector(QStringLiteral("slow"), rec(QStringLiteral("slow"), QStringLiteral("b"), 2)); });
    {
        std::unique_lock<std::mutex> l(mx);
        // The flag is tested as well as the signal, so it does not matter whether the writer got
        // there first.
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return inCommit; }));
    }
    const auto started = std::chrono::steady_clock::now();
    const auto during = s->get_space(QStringLiteral("slow"));
    const RecordPtr old = s->get_vector(QStringLiteral("slow"), Json{{"pk", "a"}});
    const QStringList names = s->space_list();
    const auto waited = std::chrono::steady_clock::now() - started;
    {
        std::lock_guard<std::mutex> l(mx);
        release = true;
    }
    cv.notify_all();
    writer.join();
    // The hook refers to locals of this test, so it is removed once the writer has ended.
    s->set_before_commit(nullptr);
    // Readers blocked by the writer could return only when its 10 s ran out, so 2 s separates the
    // two outcomes with room for a slow machine.
    EXPECT_LT(waited, std::chrono::seconds(2)) << "the readers returned while the commit was held";
    ASSERT_TRUE(during);
    EXPECT_EQ(during->size(), 1u) << "the row being written is not seen before its commit";
    EXPECT_TRUE(old);
    EXPECT_TRUE(names.contains(QStringLiteral("slow")));
    EXPECT_EQ(s->get_space(QStringLiteral("slow"))->size(), 2u) << "seen once committed";
}

// A lookup that misses the index works out every stored record's key; readers of other records
// go on meanwhile, and the lookup still finds a record whose key changed in memory.
TEST(RecordStoreThreads, ReadersDoNotWaitBehindALookupWorkingOutKeys) {
    // Holds up its own pk() while armed. The gate, the condition and the flags belong to the test
    // and are reached through pointers, which must be set before arming.
    struct SlowKey : Rec {
        std::mutex* gate = nullptr;
        std::condition_variable* cv = nullptr;
        bool* inKey = nullptr;
        bool* release = nullptr;
        // Off at first, so storing the record does not wait. It is atomic because the test sets it
        // while another thread may be calling pk().
        std::atomic<bool> armed{false};
        using Rec::Rec;
        QString pk() const override {
            if (armed.load()) {
                std::unique_lock<std::mutex> l(*gate);
                *inKey = true;
                cv->notify_all();
                cv->wait_for(l, std::chrono::seconds(10), [&] { return *release; });
            }
            return Rec::pk();
        }
    };
    TempStore t;
    auto s = t.open();
    Logs quiet;
    const QString sp = QStringLiteral("keys");
    std::mutex gate;
    std::condition_variable cv;
    bool inKey = false, release = false;
    auto slow = std::make_shared<SlowKey>(sp, QStringLiteral("a"), 1);
    slow->gate = &gate;
    slow->cv = &cv;
    slow->inKey = &inKey;
    slow->release = &release;
    auto moved = rec(sp, QStringLiteral("b"), 2);
    ASSERT_TRUE(s->add_vectors(sp, {slow, moved, rec(sp, QStringLiteral("c"), 3)}) ==
                std::vector<bool>({true, true, true}));
    // Changes the key in memory only, so the index still knows the record as b and a lookup of
    // b-now misses it.
    moved->set_key(QStringLiteral("b-now"));
    slow->armed = true;

    RecordPtr found;
    std::thread lookup([&] { found = s->get_vector(sp, Json{{"pk", "b-now"}}); });
    {
        std::unique_lock<std::mutex> l(gate);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return inKey; }));
    }
    const auto started = std::chrono::steady_clock::now();
    const auto space = s->get_space(sp);
    // Asks for a record the index can answer, while the lookup is stuck on the first record's key.
    const State::StoredForm c = s->get_by_key(sp, QStringLiteral("c"));
    const auto waited = std::chrono::steady_clock::now() - started;
    {
        std::lock_guard<std::mutex> l(gate);
        release = true;
    }
    cv.notify_all();
    // found is written by the lookup thread, so it is read only after this join.
    lookup.join();
    // Disarmed so that the last lookup, which must work out all keys again, goes straight through.
    slow->armed = false;
    EXPECT_LT(waited, std::chrono::seconds(2)) << "the readers returned while a key was worked out";
    ASSERT_TRUE(space);
    EXPECT_EQ(space->size(), 3u);
    EXPECT_TRUE(c.record);
    EXPECT_EQ(found, moved) << "the record whose key changed is found by its new key";
    EXPECT_EQ(s->get_vector(sp, Json{{"pk", "nothing"}}), nullptr);
}

// A record whose key or stamp is asked for while it is gated: the call waits until the test opens
// the gate (or 10 s pass).
struct Gated : Rec {
    // Says which call is to wait; the other one passes freely, so each case holds up a single
    // step.
    enum class Call { None, Key, Stamp };
    std::mutex gate;
    std::condition_variable cv;
    bool inCall = false, open = false;
    std::atomic<Call> armed{Call::None};
    using Rec::Rec;
    void wait_if(Call c) const {
        if (armed.load() != c)
            return;
        // The methods of a record that wait are const, while the mutex and flags have to change.
        // The cast is allowed because the tests create these records as non-const objects.
        auto* self = const_cast<Gated*>(this);
        std::unique_lock<std::mutex> l(self->gate);
        self->inCall = true;
        self->cv.notify_all();
        self->cv.wait_for(l, std::chrono::seconds(10), [&] { return self->open; });
    }
    QString pk() const override {
        wait_if(Call::Key);
        return Rec::pk();
    }
    std::optional<QString> updated_at() const override {
        wait_if(Call::Stamp);
        return Rec::updated_at();
    }
    // Answers false if the armed call was not made within 10 s, so the caller can tell a missing
    // call from a slow one.
    bool wait_in_call() {
        std::unique_lock<std::mutex> l(gate);
        return cv.wait_for(l, std::chrono::seconds(10), [&] { return inCall; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> l(gate);
            // The gate is never closed again: calls after the release go through without waiting.
            open = true;
        }
        cv.notify_all();
    }
};

// Whatever a reader or a writer asks of a record while it holds memory (a key compared in a
// lookup, the stamp of a record being stored or rewritten) keeps no other reader waiting: the
// control API's reads go on while one record's call is slow.
TEST(RecordStoreThreads, ReadersDoNotWaitBehindARecordsSlowCall) {
    struct Case {
        const char* name;
        Gated::Call call;
        std::function<void(State&, const std::shared_ptr<Gated>&)> act; // runs on its own thread
    };
    const QString sp = QStringLiteral("gated");
    const std::vector<Case> cases = {
        {"a reader comparing the record's key", Gated::Call::Key,
         [sp](State& s, const std::shared_ptr<Gated>&) {
             s.get_vector(sp, Json{{"pk", "g"}});
         }},
        {"a writer reading the stamp of the record it stores", Gated::Call::Stamp,
         [sp](State& s, const std::shared_ptr<Gated>& g) { s.add_vector(sp, g); }},
        {"a writer reading the stamp of the record it rewrites", Gated::Call::Stamp,
         [sp](State& s, const std::shared_ptr<Gated>& g) {
             s.update_vector(sp, Json{{"pk", "old"}}, g);
         }},
    };
    for (const Case& c : cases) {
        TempStore t;
        auto s = t.open();
        Logs quiet;
        ASSERT_TRUE(s->add_vector(sp, rec(sp, QStringLiteral("other"), 1))) << c.name;
        ASSERT_TRUE(s->add_vector(sp, rec(sp, QStringLiteral("old"), 2))) << c.name;
        auto gated = std::make_shared<Gated>(sp, QStringLiteral("g"), 3);
        // To have its key compared, the record must already be stored. In the two stamp cases the
        // action itself stores it.
        if (c.call == Gated::Call::Key) {
            ASSERT_TRUE(s->add_vector(sp, gated)) << c.name;
        }
        // Armed only now, as the add above would otherwise wait on the test's own thread.
        gated->armed = c.call;
        std::thread actor([&] { c.act(*s, gated); });
        // The result is kept and asserted only after the actor has been joined, since leaving the
        // test with a running thread object would end the process.
        const bool inCall = gated->wait_in_call();
        const auto started = std::chrono::steady_clock::now();
        const State::StoredForm other = s->get_by_key(sp, QStringLiteral("other"));
        const State::FormsRead read = s->get_forms(sp, {QString()}, {QStringLiteral("other")});
        const auto space = s->get_space(sp);
        const auto waited = std::chrono::steady_clock::now() - started;
        gated->release();
        actor.join();
        gated->armed = Gated::Call::None;
        ASSERT_TRUE(inCall) << c.name;
        EXPECT_LT(waited, std::chrono::seconds(2)) << c.name << ": the readers returned during the call";
        EXPECT_TRUE(other.record) << c.name;
        // byKey holds one entry for each key asked for, so its size is checked before the first is
        // used.
        ASSERT_EQ(read.byKey.size(), 1u) << c.name;
        ASSERT_TRUE(read.byKey[0]) << c.name;
        EXPECT_NE(read.form(*read.byKey[0]).find("\"pk\":\"other\""), std::string_view::npos) << c.name;
        EXPECT_TRUE(space) << c.name;
        // Holds in all three cases: g was stored beforehand, added by the action, or put in place
        // of old.
        EXPECT_TRUE(s->get_by_key(sp, QStringLiteral("g")).record)
            << c.name << ": stored once the call ended";
    }
}
