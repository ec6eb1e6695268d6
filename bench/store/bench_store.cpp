// What a bot waits for when it stores offers: part offers with distinct keys and non-ASCII text
// stored through the record store in pages of 50 (a log line and a notification pair per offer,
// engine log levels, the log written to a file), against the same rows made the same way and
// inserted by one prepared statement in one transaction on a fresh file. Then single adds.
// Prints the median of the runs of each side, their ratio and each run (a loaded machine varies).
#include "LoadAverage.h"
#include "logger/ColoredFormatter.h"
#include "logger/Logger.h"
#include "morvane/bot/data/AvItem.h"
#include "morvane/logger/BotLogger.h"
#include "morvane/state.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>
#include <vector>

using namespace morvane;
using Clock = std::chrono::steady_clock;

namespace {

const QString kSpace = QStringLiteral("zerar");

data::AvItemPtr make_offer(int i) {
    return data::AvItem::create({{"host", "zerar"},
                                 {"pn", "MS2099" + std::to_string(i)},
                                 {"desc", "Sicherungsdraht Ä ö – Lötöse " + std::to_string(i)},
                                 {"supplier", "Zérar GmbH"},
                                 {"qty", i % 17},
                                 {"cond", "NE"},
                                 {"location", "München"},
                                 {"price", 12.5 + i},
                                 {"link", "/p/" + std::to_string(i)}});
}

// Wall time of a run, and the CPU time it took (a loaded machine stretches the first far more).
struct Took {
    double wall = 0, cpu = 0;
};
struct Timer {
    Clock::time_point t0 = Clock::now();
    std::clock_t c0 = std::clock();
    Took took() const {
        return {std::chrono::duration<double>(Clock::now() - t0).count(),
                static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC};
    }
};

Took median(std::vector<Took> v) {
    Took m;
    std::sort(v.begin(), v.end(), [](const Took& a, const Took& b) { return a.wall < b.wall; });
    m.wall = v[v.size() / 2].wall;
    std::sort(v.begin(), v.end(), [](const Took& a, const Took& b) { return a.cpu < b.cpu; });
    m.cpu = v[v.size() / 2].cpu;
    return m;
}

// Kept out of line: a profile tells the sides apart.
[[gnu::noinline]] Took run_store(int rows, int page) {
    QTemporaryDir dir;
    State s(dir.filePath(QStringLiteral("ads.sqlite")));
    const Timer t;
    std::vector<RecordPtr> batch;
    batch.reserve(static_cast<size_t>(page));
    for (int i = 0; i < rows; ++i) {
        batch.push_back(make_offer(i));
        if (static_cast<int>(batch.size()) == page || i + 1 == rows) {
            s.add_vectors(kSpace, batch);
            batch.clear();
        }
    }
    return t.took();
}

// Kept out of line: a profile tells the sides apart.
[[gnu::noinline]] Took run_single(int rows) {
    QTemporaryDir dir;
    State s(dir.filePath(QStringLiteral("ads.sqlite")));
    const Timer t;
    for (int i = 0; i < rows; ++i)
        s.add_vector(kSpace, make_offer(i));
    return t.took();
}

// Kept out of line: a profile tells the sides apart.
[[gnu::noinline]] Took run_plain(int rows) {
    QTemporaryDir dir;
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(dir.filePath(QStringLiteral("ads.sqlite"))).constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr); // as the store's connection
    sqlite3_exec(db, "PRAGMA wal_autocheckpoint=10000", nullptr, nullptr, nullptr);
    utils::create_db_tables(db);
    sqlite3_exec(db, "INSERT INTO spaces (space_name) VALUES ('zerar')", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO vectors (space_name, pk, data_json) VALUES (?, ?, ?)", -1, &st,
                       nullptr);
    const Timer t;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < rows; ++i) {
        const auto offer = make_offer(i);
        const auto [key, json] = utils::extract_vector_data(*offer);
        const std::string k = key.toStdString();
        sqlite3_bind_text(st, 1, "zerar", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, k.data(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const Took took = t.took();
    sqlite3_finalize(st);
    sqlite3_close(db);
    return took;
}

} // namespace

int main(int argc, char** argv) {
    const vxbench::LoadAverage loadAverage;
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    QTemporaryDir logDir;
    // The engine's levels, its line format, everything into one file.
    for (const auto& [name, level] : logger::LOG_LEVELS())
        vx::log::get_logger(name).setLevel(logger::level_from_json(level.toStdString()));
    vx::log::root_logger().setLevel(vx::log::Level::DEBUG);
    auto file = std::make_shared<vx::log::FileHandler>(logDir.filePath(QStringLiteral("engine.log")));
    file->setFormatter(
        std::make_shared<vx::log::ColoredFormatter>(QString::fromLatin1(logger::COLORED_LOG_FORMAT)));
    vx::log::root_logger().clearHandlers();
    vx::log::root_logger().addHandler(file);

    std::vector<Took> store, plain, single;
    for (int r = 0; r < runs; ++r) {
        store.push_back(run_store(rows, 50));
        plain.push_back(run_plain(rows));
    }
    const int singles = argc > 3 ? std::atoi(argv[3]) : 10000;
    for (int r = 0; r < runs && singles > 0; ++r)
        single.push_back(run_single(singles));
    const Took s = median(store), p = median(plain), one = single.empty() ? Took{} : median(single);
    std::printf("%d offers, pages of 50 through the store: %.3f s (CPU %.3f s), median of %d\n", rows, s.wall,
                s.cpu, runs);
    std::printf("%d offers, one prepared statement, one transaction: %.3f s (CPU %.3f s), median of %d\n",
                rows, p.wall, p.cpu, runs);
    std::printf("ratio store / plain: %.2f (CPU %.2f; target at most 1.50)\n", s.wall / p.wall,
                s.cpu / p.cpu);
    auto each = [](const char* side, const std::vector<Took>& v) {
        std::printf("  %s runs:", side);
        for (const Took& t : v)
            std::printf(" %.3f s (CPU %.3f s)", t.wall, t.cpu);
        std::printf("\n");
    };
    each("store", store);
    each("plain", plain);
    if (singles > 0)
        std::printf("%d single add_vector calls: %.3f s, %.1f us each\n", singles, one.wall,
                    one.wall / singles * 1e6);
    return 0;
}
