// A filtered (icontains on the part number), date-ordered page of 100 inventory lines at
// offset 0 and offset 50 000 of a 1 000 000-line table: through the record layer (records built)
// and as the same SQL run directly (rows read, nothing built).
#include "BenchSupport.h"
#include "lib/orm/Query.h"
#include "object/models/InventoryItem.h"

#include <algorithm>
#include <pqxx/pqxx>
#include <vector>

using namespace benchorm;

namespace {

constexpr int kRows = 1000000;
constexpr int kRepeats = 15;

void fill() {
    const long long have = orm::exec("SELECT count(*) FROM inventory_item_rel")[0][0].as<long long>();
    if (have == kRows)
        return;
    std::printf("  filling %d rows ...\n", kRows);
    orm::exec("TRUNCATE item, inventory_item_rel, document RESTART IDENTITY CASCADE");
    orm::exec("INSERT INTO item (id, pn, \"desc\", mfg, offer, \"order\") "
              "SELECT i, 'AB' || (i % 7) || '-' || i, 'VALVE ASSY ' || (i % 100), 'HONEYWELL', 0, 1 "
              "FROM generate_series(1, " +
              std::to_string(kRows) + ") i");
    orm::exec("INSERT INTO inventory_item_rel (id, item_ptr_id, delivery, price, qty, date, cond, supplier, "
              "location, remarks) "
              "SELECT i, i, 'Stock', 100 + i % 1000, (1 + i % 20)::text, DATE '2020-01-01' + (i % 2000), "
              "'OH', 'supplier' || (i % 50), 'Partners', 'Inserted with Vandrelix Engine' "
              "FROM generate_series(1, " +
              std::to_string(kRows) + ") i");
    orm::exec("SELECT setval(pg_get_serial_sequence('item', 'id'), " + std::to_string(kRows) + ")");
    orm::exec("SELECT setval(pg_get_serial_sequence('inventory_item_rel', 'id'), " + std::to_string(kRows) +
              ")");
    orm::exec("ANALYZE item");
    orm::exec("ANALYZE inventory_item_rel");
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    load_application_models();
    const orm::ModelMeta& line = object::InventoryItem::staticMeta();
    std::printf("page of 100 from %d inventory lines, _pn__icontains \"ab3\", ordered by -_date\n", kRows);
    fill();
    pqxx::connection raw(conninfo());
    for (const qint64 offset : {qint64(0), qint64(50000)}) {
        orm::QuerySet q(line);
        q.filter("_pn__icontains", "ab3").order_by({"-_date"}).offset(offset).limit(100);
        const auto compiled = q.compile();
        std::vector<double> layer, direct;
        std::size_t got = 0;
        for (int i = 0; i < kRepeats; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            const auto rows = q.fetch();
            layer.push_back(seconds_since(t0));
            got = rows.size();
            t0 = std::chrono::steady_clock::now();
            pqxx::nontransaction t(raw);
            const pqxx::result r =
                t.exec_params(compiled.sql, pqxx::prepare::make_dynamic_params(compiled.params));
            std::size_t bytes = 0;
            for (const auto& row : r)
                for (const auto& f : row)
                    bytes += f.size();
            direct.push_back(seconds_since(t0));
            (void)bytes;
        }
        const double l = median(layer) * 1000, d = median(direct) * 1000;
        std::printf(
            "  offset %6lld: layer %8.2f ms, raw SQL %8.2f ms, ratio %.2fx (target: within 1.5x), %zu rows\n",
            (long long)offset, l, d, l / d, got);
    }
    std::printf("  statement: %s\n", orm::QuerySet(line)
                                         .filter("_pn__icontains", "ab3")
                                         .order_by({"-_date"})
                                         .limit(100)
                                         .compile()
                                         .sql.c_str());
    return 0;
}
