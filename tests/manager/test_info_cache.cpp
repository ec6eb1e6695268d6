// The part-information cache shared by the GUI thread (building and reading rows) and the
// bot-engine search (removing a part number's rows from its own thread): no entry is ever seen
// half-written, and a removal never falls between the test for an entry and its fetch.
#include "gui/backend/PnInfoCache.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using gui::backend::PnInfoCache;

namespace {

QVariantList rows_for(const QString& pn, int n) {
    QVariantList out;
    for (int i = 0; i < n; ++i)
        out << QVariantMap{{"pn", pn}, {"pk", i}};
    return out;
}

} // namespace

TEST(PnInfoCache, FindStoreRemove) {
    PnInfoCache cache;
    EXPECT_FALSE(cache.find("A"));
    cache.store("A", rows_for("A", 2));
    cache.store("", {});
    ASSERT_TRUE(cache.find("A"));
    EXPECT_EQ(cache.find("A")->size(), 2);
    EXPECT_TRUE(cache.contains("")) << "an empty part number is a key like any other";
    cache.store("A", rows_for("A", 3));
    EXPECT_EQ(cache.find("A")->size(), 3) << "a store replaces";
    cache.remove("A");
    cache.remove("never there");
    EXPECT_FALSE(cache.find("A"));
    EXPECT_EQ(cache.size(), 1u);
}

TEST(PnInfoCache, ARemovingThreadAndAReadingThreadSeeWholeEntries) {
    PnInfoCache cache;
    const QStringList pns = {"P-1", "P-2", "P-3", "P-4"};
    std::atomic<bool> stop{false};
    std::atomic<int> removals{0};
    std::thread bot([&] {
        int i = 0;
        while (!stop.load()) {
            cache.remove(pns[i++ % pns.size()]);
            ++removals;
        }
    });
    int hits = 0, misses = 0;
    for (int round = 0; round < 20000; ++round) {
        const QString pn = pns[round % pns.size()];
        const int n = 1 + round % 5;
        if (std::optional<QVariantList> rows = cache.find(pn)) {
            ++hits;
            ASSERT_FALSE(rows->isEmpty());
            const QString first = rows->front().toMap().value("pn").toString();
            for (const QVariant& r : *rows)
                ASSERT_EQ(r.toMap().value("pn").toString(), first) << "one build's rows";
        } else {
            ++misses;
            cache.store(pn, rows_for(pn, n));
        }
    }
    stop = true;
    bot.join();
    EXPECT_GT(removals.load(), 0);
    EXPECT_EQ(hits + misses, 20000);
}
