// A filtered (icontains on the part number), date-ordered page of 100 inventory lines at offset
// 0 and offset 50 000 of a 1 000 000-line table: through the record layer (the application's
// InventoryItem records built) and as the same SQL run directly (rows read, nothing built). Each
// side runs kRepeats times, the medians are compared, and the rows both sides read are compared
// by checksum.
#include "BenchSupport.h"
#include "LoadAverage.h"
#include "lib/orm/Query.h"
#include "object/models/InventoryItem.h"

#include <QCryptographicHash>
#include <algorithm>
#include <pqxx/pqxx>
#include <vector>

using namespace benchorm;

namespace {

constexpr int kRows = 1000000;
constexpr int kRepeats = 15;

// Refills only when the line count differs from kRows. A table of the right size is kept as it is,
// even if the statements below have changed.
void fill() {
    const long long have = orm::exec1("SELECT count(*) FROM inventory_item_rel")[0].as<long long>();
    if (have == kRows)
        return;
    std::printf("  filling %d rows ...\n", kRows);
    orm::exec("TRUNCATE item, inventory_item_rel, document RESTART IDENTITY CASCADE");
    // The digit after AB is i % 7, so row 10 becomes AB3-10. The search for ab3 ignores case and
    // finds the rows where that digit is 3, 142 857 in all, which leaves the page at offset 50 000
    // well inside the matches.
    orm::exec("INSERT INTO item (id, pn, \"desc\", mfg, offer, \"order\") "
              "SELECT i, 'AB' || (i % 7) || '-' || i, 'VALVE ASSY ' || (i % 100), 'HONEYWELL', 0, 1 "
              "FROM generate_series(1, " +
              std::to_string(kRows) + ") i");
    // Line i points at item i, so the items must be inserted first. The dates cycle through 2000
    // days, so each day is shared by 500 lines.
    orm::exec("INSERT INTO inventory_item_rel (id, item_ptr_id, delivery, price, qty, date, cond, supplier, "
              "location, remarks) "
              "SELECT i, i, 'Stock', 100 + i % 1000, (1 + i % 20)::text, DATE '2020-01-01' + (i % 2000), "
              "'OH', 'supplier' || (i % 50), 'Partners', 'Inserted with Vandrelix Engine' "
              "FROM generate_series(1, " +
              std::to_string(kRows) + ") i");
    // The rows above bring their own keys, which leaves the sequences behind; they are moved to
    // the last key so later default keys do not collide.
    orm::exec("SELECT setval(pg_get_serial_sequence('item', 'id'), " + std::to_string(kRows) + ")");
    orm::exec("SELECT setval(pg_get_serial_sequence('inventory_item_rel', 'id'), " + std::to_string(kRows) +
              ")");
    // Fresh statistics keep the planner from choosing a plan for the table as it was before the
    // fill.
    orm::exec("ANALYZE item");
    orm::exec("ANALYZE inventory_item_rel");
}

// Works on a copy. With 15 runs index 7 is the true middle; an empty vector is not allowed.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Keys and part numbers of the rows, in order: what both sides must agree on.
QByteArray checksum_of(const std::vector<std::pair<int, QString>>& rows) {
    QCryptographicHash h(QCryptographicHash::Md5);
    for (const auto& [key, pn] : rows)
        h.addData((QString::number(key) + QLatin1Char('|') + pn + QLatin1Char('\n')).toUtf8());
    return h.result().toHex();
}

} // namespace

int main() {
    const vxbench::LoadAverage loadAverage;
    load_application_models();
    const orm::ModelMeta& line = object::InventoryItem::staticMeta();
    std::printf(
        "page of 100 from %d inventory lines, _pn__icontains \"ab3\", ordered by -_date; median of %d runs "
        "per side\n",
        kRows, kRepeats);
    fill();
    pqxx::connection raw(conninfo());
    bool same = true;
    for (const qint64 offset : {qint64(0), qint64(50000)}) {
        orm::QuerySet q(line);
        q.filter(QStringLiteral("_pn__icontains"), QStringLiteral("ab3"))
            .order_by({QStringLiteral("-_date")})
            .offset(offset)
            .limit(100);
        // Compiled once per offset, outside the timed code, so the raw side pays only for sending
        // the statement and reading its rows.
        const auto compiled = q.compile();
        // Field positions in the metadata serve as column numbers in the raw result, which relies
        // on the statement selecting fields in that order.
        const int pnColumn = line.index_of(QStringLiteral("_pn"));
        const int keyColumn = line.index_of(&line.pk());
        std::vector<double> layer, direct;
        QByteArray layerSum, directSum;
        // No round is set aside for warming up; the median keeps a slow first run from deciding
        // the result.
        for (int i = 0; i < kRepeats; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            const auto records = orm::fetch<object::InventoryItem>(q);
            // Taken before the keys and part numbers are copied out, so only fetching and building
            // the records is timed.
            layer.push_back(seconds_since(t0));
            std::vector<std::pair<int, QString>> seen;
            for (const auto& r : records)
                seen.emplace_back(r->pk().toInt(), r->pn());
            layerSum = checksum_of(seen);

            t0 = std::chrono::steady_clock::now();
            // Ends with each round, since the connection can hold only one transaction object at a
            // time.
            pqxx::nontransaction t(raw);
            std::vector<std::optional<std::string>> params(compiled.params.begin(), compiled.params.end());
            const pqxx::result r = t.exec_params(compiled.sql, pqxx::prepare::make_dynamic_params(params));
            std::vector<std::pair<int, QString>> rows;
            rows.reserve(r.size());
            for (const auto& row : r)
                rows.emplace_back(row[keyColumn].as<int>(), QString::fromUtf8(row[pnColumn].c_str()));
            // Unlike the layer's time, this includes collecting the compared values, as that is
            // how the raw side reads its rows.
            direct.push_back(seconds_since(t0));
            directSum = checksum_of(rows);
        }
        // Compares the sums of the last round, and one mismatch at either offset makes the program
        // return 1.
        same = same && layerSum == directSum;
        const double l = median(layer) * 1000, d = median(direct) * 1000;
        std::printf(
            "  offset %6lld: layer %8.2f ms, raw SQL %8.2f ms, ratio %.2fx (target: within 1.5x), rows %s\n",
            (long long)offset, l, d, l / d, layerSum == directSum ? "equal by checksum" : "DIFFERENT");
    }
    // Builds the query again without an offset, only to print its SQL; nothing is run here.
    std::printf("  statement: %s\n", orm::QuerySet(line)
                                         .filter(QStringLiteral("_pn__icontains"), QStringLiteral("ab3"))
                                         .order_by({QStringLiteral("-_date")})
                                         .limit(100)
                                         .compile()
                                         .sql.c_str());
    return same ? 0 : 1;
}
