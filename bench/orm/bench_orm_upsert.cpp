// Bulk save of 100 000 inventory lines (master rows in item, line rows in inventory_item_rel)
// through the record layer with the application's InventoryItem records, against loading the
// same rows with COPY. Each side runs kRuns times and the median is reported; the layer's time
// includes building the records; after each run the stored rows of both tables are compared
// with the other side's by checksum.
#include "BenchSupport.h"
#include "LoadAverage.h"
#include "lib/orm/Bulk.h"
#include "lib/orm/Record.h"
#include "object/models/InventoryItem.h"

#include <QDate>
#include <algorithm>
#include <memory>
#include <pqxx/pqxx>
#include <vector>

using namespace benchorm;

namespace {

constexpr int kRows = 100000;
constexpr int kRuns = 7;

// The values of one line, made once; both sides write exactly these.
struct Line {
    std::string pn, desc, mfg, qty, cond, supplier, cert;
    int order;
    double price;
};

std::vector<Line> make_data() {
    std::vector<Line> out;
    out.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        out.push_back({"AB" + std::to_string(i % 7) + "-" + std::to_string(i),
                       "VALVE ASSY " + std::to_string(i % 100), "HONEYWELL", std::to_string(1 + i % 20),
                       i % 2 ? "OH" : "NE", "supplier" + std::to_string(i % 50), "FAA", i + 1,
                       100.0 + i % 1000});
    return out;
}

const QDate kDate(2024, 5, 17);

std::vector<std::unique_ptr<object::InventoryItem>> make_records(const std::vector<Line>& data,
                                                                 const char* remarks) {
    std::vector<std::unique_ptr<object::InventoryItem>> out;
    out.reserve(data.size());
    for (const Line& l : data) {
        auto r = std::make_unique<object::InventoryItem>();
        r->set_value(QStringLiteral("_pn"), QString::fromStdString(l.pn));
        r->set_value(QStringLiteral("_desc"), QString::fromStdString(l.desc));
        r->set_value(QStringLiteral("_mfg"), QString::fromStdString(l.mfg));
        r->set_value(QStringLiteral("_ac"), QString(""));
        r->set_value(QStringLiteral("_vc"), QString(""));
        r->set_value(QStringLiteral("_offer"), 0.0);
        r->set_value(QStringLiteral("_order"), l.order);
        r->set_value(QStringLiteral("_delivery"), QStringLiteral("Stock"));
        r->set_value(QStringLiteral("_price"), l.price);
        r->set_value(QStringLiteral("_qty"), QString::fromStdString(l.qty));
        r->set_value(QStringLiteral("_date"), kDate);
        r->set_value(QStringLiteral("_cond"), QString::fromStdString(l.cond));
        r->set_value(QStringLiteral("_supplier"), QString::fromStdString(l.supplier));
        r->set_value(QStringLiteral("_location"), QStringLiteral("Partners"));
        r->set_value(QStringLiteral("_remarks"), QString::fromUtf8(remarks));
        r->set_value(QStringLiteral("_cert_source"), QString::fromStdString(l.cert));
        out.push_back(std::move(r));
    }
    return out;
}

// Empty tables, and a checkpoint, so that no run pays for the writes of the one before.
void truncate() {
    orm::exec("TRUNCATE item, inventory_item_rel, document RESTART IDENTITY CASCADE");
    orm::exec("CHECKPOINT");
}

std::string checksum() {
    return orm::exec1("SELECT md5((SELECT string_agg(t::text, '|' ORDER BY id) FROM item t) || "
                      "(SELECT string_agg(t::text, '|' ORDER BY id) FROM inventory_item_rel t))")[0]
        .as<std::string>();
}

// Master rows, links, line rows: the key draw and COPY of item, then the line rows, all as the
// application's bulk save of a list does it. `records` keeps the records for the upsert round.
double layer_save(const std::vector<Line>& data, const char* remarks,
                  std::vector<std::unique_ptr<object::InventoryItem>>& records) {
    const auto t0 = std::chrono::steady_clock::now();
    if (records.empty()) {
        records = make_records(data, remarks);
    } else {
        for (auto& r : records)
            r->set_value(QStringLiteral("_remarks"), QString::fromUtf8(remarks));
    }
    std::vector<orm::Record*> rows;
    rows.reserve(records.size());
    for (auto& r : records)
        rows.push_back(r.get());
    orm::atomic([&] {
        orm::BulkWrite master;
        master.level = &object::Item::staticMeta();
        orm::bulk_save(rows, master);
        for (orm::Record* r : rows)
            if (orm::is_null(r->value("item_ptr")))
                r->set_value(QStringLiteral("item_ptr"), r->value("id"));
        orm::bulk_save(rows);
    });
    return seconds_since(t0);
}

double copy_load(const std::vector<Line>& data, const char* remarks) {
    const auto t0 = std::chrono::steady_clock::now();
    pqxx::connection c(conninfo());
    pqxx::work w(c);
    {
        pqxx::stream_to s(
            w, "item",
            std::vector<std::string>{"id", "pn", "\"desc\"", "mfg", "ac", "vc", "offer", "\"order\""});
        int id = 1;
        for (const Line& l : data)
            s << std::make_tuple(id++, l.pn, l.desc, l.mfg, std::string(), std::string(), 0.0, l.order);
        s.complete();
    }
    {
        pqxx::stream_to s(w, "inventory_item_rel",
                          std::vector<std::string>{"id", "item_ptr_id", "delivery", "price", "qty", "date",
                                                   "cond", "supplier", "location", "remarks", "cert_source"});
        int id = 1;
        const std::string date = kDate.toString(Qt::ISODate).toStdString();
        for (const Line& l : data) {
            s << std::make_tuple(id, id, std::string("Stock"), l.price, l.qty, date, l.cond, l.supplier,
                                 std::string("Partners"), std::string(remarks), l.cert);
            ++id;
        }
        s.complete();
    }
    w.exec("SELECT setval(pg_get_serial_sequence('item', 'id'), " + std::to_string(kRows) + ")");
    w.exec("SELECT setval(pg_get_serial_sequence('inventory_item_rel', 'id'), " + std::to_string(kRows) +
           ")");
    w.commit();
    return seconds_since(t0);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    const vxbench::LoadAverage loadAverage;
    load_application_models();
    std::printf("bulk save of %d inventory lines (master + line rows), median of %d runs per side\n", kRows,
                kRuns);
    const std::vector<Line> data = make_data();
    std::vector<double> insert, upsert, copyNew, copyUpdated;
    bool same = true;
    for (int run = 0; run < kRuns; ++run) {
        std::vector<std::unique_ptr<object::InventoryItem>> records;
        truncate();
        insert.push_back(layer_save(data, "Inserted with Vandrelix Engine", records));
        const std::string layerNew = checksum();
        orm::exec("CHECKPOINT");
        // The same records again: now every row has its keys, so both tables take the upsert path.
        upsert.push_back(layer_save(data, "updated", records));
        const std::string layerUpdated = checksum();
        records.clear();
        truncate();
        copyNew.push_back(copy_load(data, "Inserted with Vandrelix Engine"));
        const std::string copiedNew = checksum();
        truncate();
        copyUpdated.push_back(copy_load(data, "updated"));
        const std::string copiedUpdated = checksum();
        if (layerNew != copiedNew || layerUpdated != copiedUpdated) {
            same = false;
            std::printf("  run %d: the stored rows differ between the layer and COPY\n", run + 1);
        }
    }
    const double i = median(insert), u = median(upsert), c = median(copyNew), cu = median(copyUpdated);
    std::printf("  rows compared by checksum:    %s\n", same ? "equal on every run" : "DIFFERENT");
    std::printf("  layer, new rows (insert):     %.3f s (records built included)\n", i);
    std::printf("  layer, stored rows (upsert):  %.3f s\n", u);
    std::printf("  COPY of the same rows:        %.3f s\n", c);
    std::printf("  ratio insert/COPY:            %.2fx   (target: within 1.5x)\n", i / c);
    std::printf("  ratio upsert/COPY:            %.2fx   (target: within 1.5x)\n", u / cu);
    return same ? 0 : 1;
}
