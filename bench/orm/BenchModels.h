/*
 * Describes two related tables to the record layer by chained builder calls, and supplies the
 * connection string and the timer a benchmark needs around them. The item descriptor is built
 * first because the line descriptor names it as its parent, joined through item_ptr_id.
 * BenchSupport.h defines the same connection and timing functions in the same namespace, so a
 * source file can include only one of the two headers.
 */
#pragma once
// Descriptors of the item master table and the inventory line table for the benchmarks, and the
// connection taken from VX_BENCH_PG (a libpq connection string to a database with db/schema.sql).
#include "lib/orm/Connection.h"
#include "lib/orm/ModelMeta.h"

#include <QDate>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace benchorm {

// Holds bare pointers and owns nothing, so the descriptors must outlive every copy of it.
struct Metas {
    const orm::ModelMeta* item;
    const orm::ModelMeta* line;
};

inline Metas declare() {
    const auto& item = orm::ModelBuilder("Item", "item")
                           .auto_pk("id", "id")
                           .text("_pn", "pn")
                           .text("_desc", "desc")
                           .null()
                           .blank()
                           .default_value(QString(""))
                           .text("_mfg", "mfg")
                           .null()
                           .blank()
                           .default_value(QString(""))
                           .text("_ac", "ac")
                           .null()
                           .blank()
                           .default_value(QString(""))
                           .text("_vc", "vc")
                           .null()
                           .blank()
                           .default_value(QString(""))
                           .floating("_offer", "offer")
                           .null()
                           .blank()
                           .default_value(0.0)
                           .integer("_order", "order")
                           .null()
                           .blank()
                           .build();
    // A line has its own key, _av_item_id, stored in column id, besides the link to its item. The
    // date default is a function, so the current day is taken when a default is asked for and not
    // when the descriptor is built.
    const auto& line = orm::ModelBuilder("InventoryItem", "inventory_item_rel")
                           .parent(item, "item_ptr", "item_ptr_id")
                           .text("_delivery", "delivery")
                           .default_value(QString("Stock"))
                           .auto_pk("_av_item_id", "id")
                           .floating("_price", "price")
                           .default_value(0.0)
                           .text("_qty", "qty")
                           .default_value(QString("0"))
                           .date("_date", "date")
                           .default_fn([] { return QVariant(QDate::currentDate()); })
                           .text("_cond", "cond")
                           .null()
                           .blank()
                           .text("_supplier", "supplier")
                           .null()
                           .blank()
                           .text("_location", "location")
                           .default_value(QString("Partners"))
                           .text("_remarks", "remarks")
                           .null()
                           .blank()
                           .text("_cert_source", "cert_source")
                           .null()
                           .blank()
                           .build();
    return {&item, &line};
}

// An unset and an empty variable are treated alike: the process ends with status 2, so callers
// never receive an empty string.
inline std::string conninfo() {
    const char* c = std::getenv("VX_BENCH_PG");
    if (!c || !*c) {
        std::fprintf(stderr,
                     "set VX_BENCH_PG to the connection string of a database loaded with db/schema.sql "
                     "(bench/orm/run_bench.sh starts one)\n");
        std::exit(2);
    }
    return c;
}

// The steady clock is not moved by changes to the system time. The result is in fractional
// seconds, so 1500 ms gives 1.5.
inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace benchorm
