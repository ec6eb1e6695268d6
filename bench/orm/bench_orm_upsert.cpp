// Bulk upsert of 100 000 inventory lines (master rows in item, line rows in inventory_item_rel)
// through the record layer, against loading the same rows with COPY.
#include "BenchSupport.h"
#include "object/models/InventoryItem.h"

#include "lib/orm/Bulk.h"
#include "lib/orm/Record.h"
#include <QDate>

#include <memory>
#include <pqxx/pqxx>
#include <vector>

using namespace benchorm;

namespace {

constexpr int kRows = 100000;

std::vector<std::unique_ptr<object::InventoryItem>> make_lines() {
    std::vector<std::unique_ptr<object::InventoryItem>> out;
    out.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        auto r = std::make_unique<object::InventoryItem>();
        r->set_value("_pn", QStringLiteral("AB%1-%2").arg(i % 7).arg(i));
        r->set_value("_desc", QStringLiteral("VALVE ASSY %1").arg(i % 100));
        r->set_value("_mfg", "HONEYWELL");
        r->set_value("_order", i + 1);
        r->set_value("_price", 100.0 + i % 1000);
        r->set_value("_qty", QString::number(1 + i % 20));
        r->set_value("_cond", i % 2 ? "OH" : "NE");
        r->set_value("_supplier", QStringLiteral("supplier%1").arg(i % 50));
        r->set_value("_remarks", "Inserted with Vandrelix Engine");
        r->set_value("_cert_source", "FAA");
        out.push_back(std::move(r));
    }
    return out;
}

void truncate() {
    orm::exec("TRUNCATE item, inventory_item_rel, document RESTART IDENTITY CASCADE");
}

// Master rows, links, line rows: two statements on item (key draw + insert) and two on the line
// table, the line statements in one transaction.
double layer_save(std::vector<std::unique_ptr<object::InventoryItem>>& lines) {
    std::vector<orm::Record*> rows;
    rows.reserve(lines.size());
    for (auto& r : lines)
        rows.push_back(r.get());
    const auto t0 = std::chrono::steady_clock::now();
    orm::BulkWrite master;
    master.level = &object::Item::staticMeta();
    orm::bulk_save(rows, master);
    for (orm::Record* r : rows)
        if (orm::is_null(r->value("item_ptr")))
            r->set_value("item_ptr", r->value("id"));
    orm::atomic([&] { orm::bulk_save(rows); }, false);
    return seconds_since(t0);
}

double copy_load(const std::vector<std::unique_ptr<object::InventoryItem>>& lines) {
    const auto t0 = std::chrono::steady_clock::now();
    pqxx::connection c(conninfo());
    pqxx::work w(c);
    {
        pqxx::stream_to s(
            w, "item",
            std::vector<std::string>{"id", "pn", "\"desc\"", "mfg", "ac", "vc", "offer", "\"order\""});
        int id = 1;
        for (const auto& r : lines)
            s << std::make_tuple(id++, r->value("_pn").toString().toStdString(),
                                 r->value("_desc").toString().toStdString(),
                                 r->value("_mfg").toString().toStdString(), std::string(), std::string(), 0.0,
                                 r->value("_order").toInt());
        s.complete();
    }
    {
        pqxx::stream_to s(w, "inventory_item_rel",
                          std::vector<std::string>{"id", "item_ptr_id", "delivery", "price", "qty", "date",
                                                   "cond", "supplier", "location", "remarks", "cert_source"});
        int id = 1;
        const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
        for (const auto& r : lines) {
            s << std::make_tuple(id, id, std::string("Stock"), r->value("_price").toDouble(),
                                 r->value("_qty").toString().toStdString(), today,
                                 r->value("_cond").toString().toStdString(),
                                 r->value("_supplier").toString().toStdString(), std::string("Partners"),
                                 r->value("_remarks").toString().toStdString(), std::string("FAA"));
            ++id;
        }
        s.complete();
    }
    w.commit();
    return seconds_since(t0);
}

} // namespace

int main() {
    load_application_models();
    std::printf("bulk upsert of %d inventory lines (master + line rows)\n", kRows);

    double bestLayer = 1e9, bestUpdate = 1e9, bestCopy = 1e9;
    for (int round = 0; round < 3; ++round) {
        truncate();
        auto lines = make_lines();
        bestLayer = std::min(bestLayer, layer_save(lines));
        // The same rows again: now every row has its keys, so both tables take the upsert path.
        for (auto& r : lines)
            r->set_value("_remarks", "updated");
        bestUpdate = std::min(bestUpdate, layer_save(lines));
        truncate();
        bestCopy = std::min(bestCopy, copy_load(lines));
    }
    const long long rows = orm::exec("SELECT count(*) FROM inventory_item_rel")[0][0].as<long long>();
    std::printf("  rows after COPY:              %lld\n", rows);
    std::printf("  layer, new rows (insert):     %.3f s\n", bestLayer);
    std::printf("  layer, stored rows (upsert):  %.3f s\n", bestUpdate);
    std::printf("  COPY of the same rows:        %.3f s\n", bestCopy);
    std::printf("  ratio insert/COPY:            %.2fx   (target: within 2x)\n", bestLayer / bestCopy);
    std::printf("  ratio upsert/COPY:            %.2fx\n", bestUpdate / bestCopy);
    return 0;
}
