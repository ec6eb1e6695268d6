// The read a record table sends for a page of quotes: the search "ab3" on `_our_ref`,
// `_contact___contact` and `av_items___pn`, ordered by "-_date", pages of 100 at offset 0 and
// halfway through the matching rows, of N quotes (default 1 000 000) over 10 000 contacts of
// 1 000 companies, two lines each.
// One side is the whole way through the record table (the proxy's readAll until the rows and the
// statistics are published: the query built on the worker, the page, its references, its lines,
// the statistics, the records and the model reset); the other runs the same statements (as the
// first side sent them) raw with libpqxx and reads every value. Both sides run kRepeats times,
// alternating; the medians, their ratio and the process's peak memory are printed, and the page
// rows both sides read are compared by checksum.
#include "LoadAverage.h"
#include "gui/models/BasicTable.h"
#include "gui/models/SortProxyModel.h"
#include "lib/orm/Connection.h"
#include "object/models/QuoteSC.h"
#include "object/view/model_list/ModelList.h"
#include "orm/BenchSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <algorithm>
#include <pqxx/pqxx>
#include <vector>

using namespace benchorm;

namespace {

// An odd count, so the median is the time of one real run. The loop in main makes one more round
// than this and drops the first, so eight reads happen per page and side.
constexpr int kRepeats = 7;

long long count(const std::string& sql) {
    return orm::exec1(sql)[0].as<long long>();
}

// Builds the data set unless the row counts already fit n. Only counts are compared, so after a
// change to the generated values the tables must be emptied by hand. Every key is written
// explicitly, which lets each later table compute its references from the row number instead of
// looking them up.
void fill(long long n) {
    if (count("SELECT count(*) FROM quote") == n && count("SELECT count(*) FROM commit_item_rel") == 2 * n)
        return;
    const std::string N = std::to_string(n);
    std::printf("  filling %lld quotes, %lld lines ...\n", n, 2 * n);
    std::fflush(stdout);
    const auto t0 = std::chrono::steady_clock::now();
    orm::exec(
        "TRUNCATE company, contact, item, rfq, commit, quote, po, commit_item_rel RESTART IDENTITY CASCADE");
    orm::exec(
        "INSERT INTO company (id, company, country, city, address, date) SELECT i, 'Company ' || i, 'DE', "
        "'Berlin', 'Street ' || i, DATE '2020-01-01' FROM generate_series(1, 1000) i");
    // Every fiftieth contact carries the search text, 200 of 10 000. Company keys run from 1 to
    // 1000 and wrap, so contact 999 belongs to company 1000 and contact 1000 to company 1.
    orm::exec(
        "INSERT INTO contact (id, contact, email, phone, company_id, date) SELECT i, 'Contact ' || i || "
        "CASE WHEN i % 50 = 0 THEN ' ab3' ELSE '' END, 'c' || i || '@x.de', '1', 1 + i % 1000, "
        "DATE '2020-01-01' FROM generate_series(1, 10000) i");
    // Five quotes share one rfq, and the count is rounded up so the last quotes still have a
    // parent. With n = 11 there are (11 + 4) / 5 = 3 rows, and quote 11 points at 1 + (11 - 1) / 5
    // = 3.
    orm::exec("INSERT INTO rfq (id, date, customer_ref, contact_id) SELECT i, TIMESTAMPTZ '2020-01-01' + i * "
              "interval '5 minutes', 'R' || i, 1 + i % 10000 FROM generate_series(1, " +
              std::to_string((n + 4) / 5) + ") i");
    // Common document keys differ from the quotes' own keys.
    orm::exec(
        "INSERT INTO commit (id, date, contact_id, prepared_by, fob, terms_of_payment, misc_charge, tax, "
        "freight, currency, minimum_order) SELECT i + 7, TIMESTAMPTZ '2020-01-01' + i * interval '1 minute', "
        "1 + i % 10000, 'me', 'FOB', 'net 30', 0, 0, 0, 'USD', '0' FROM generate_series(1, " +
        N + ") i");
    // Quote i belongs to commit i + 7, so its commit must exist first. One quote in ten, those
    // whose key ends in 3, gets a reference the search can match, such as AB3-13.
    orm::exec(
        "INSERT INTO quote (id, commit_ptr_id, rfq_id, expiry, our_ref) SELECT i, i + 7, 1 + (i - 1) / 5, "
        "interval '30 days', CASE WHEN i % 10 = 3 THEN 'AB3-' ELSE 'Q-' END || i FROM generate_series(1, " +
        N + ") i");
    // Commits for the orders. Their keys start at n + 101, above the quote commits, which end at n
    // + 7, so the two ranges cannot collide.
    orm::exec(
        "INSERT INTO commit (id, date, contact_id, prepared_by, fob, terms_of_payment, misc_charge, tax, "
        "freight, currency, minimum_order) SELECT " +
        N +
        " + 100 + i, TIMESTAMPTZ '2021-01-01', 1, 'me', 'FOB', 'net 30', 0, 0, 0, 'USD', '0' "
        "FROM generate_series(1, " +
        std::to_string(n / 20) + ") i");
    // Every twentieth quote gets an order: order 1 refers to quote 20, order 2 to quote 40. With n
    // below 20 the series is empty and there are no orders.
    orm::exec("INSERT INTO po (id, commit_ptr_id, quote_id, customer_ref) SELECT i, " + N +
              " + 100 + i, i * 20, 'PO' || i FROM generate_series(1, " + std::to_string(n / 20) + ") i");
    // Items 1 and 2 get order 1 and 2, items 3 and 4 again 1 and 2, which numbers the two lines
    // within each quote. Every 97th part number holds the search text.
    orm::exec(
        "INSERT INTO item (id, pn, \"order\") SELECT i, CASE WHEN i % 97 = 0 THEN 'AB3' ELSE 'PN' END || '-' "
        "|| i, 1 + (i + 1) % 2 FROM generate_series(1, " +
        std::to_string(2 * n) + ") i");
    orm::exec(
        "INSERT INTO commit_item_rel (id, item_ptr_id, delivery, cond, qty, cert_source, quote_id, "
        "quote_price) SELECT i, i, 'Stock', 'NE', '1', 'FAA', (i + 1) / 2, 10 FROM generate_series(1, " +
        std::to_string(2 * n) + ") i");
    // Explicit keys do not advance the sequences, so without this the next insert that takes a
    // default key would collide with an existing row.
    for (const char* t : {"company", "contact", "rfq", "commit", "quote", "po", "item", "commit_item_rel"})
        orm::exec(std::string("SELECT setval(pg_get_serial_sequence('") + t +
                  "', 'id'), (SELECT max(id) FROM " + t + "))");
    // Gives the planner statistics for the new rows before anything is timed. PostgreSQL refuses
    // VACUUM inside a transaction block, so this has to stay a statement of its own.
    orm::exec("VACUUM ANALYZE");
    std::printf("  filled in %.1f s\n", seconds_since(t0));
}

// Sorts its own copy, so the caller's order is kept. Seven values give index 3, the middle one; an
// even count would give the upper of the two middle values. The vector must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Reads the kernel's high-water mark of resident memory in kB. A line such as "VmHWM:   20480 kB"
// loses its six-character label, is trimmed, and yields 20480. Returns -1 if the file or the line
// is not there.
long peak_kb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Order matters to the result. The separators keep field borders distinct: without them the pairs
// 1, 23 and 12, 3 would hash alike.
QByteArray checksum(const std::vector<std::pair<QString, QString>>& rows) {
    QCryptographicHash h(QCryptographicHash::Md5);
    for (const auto& [key, ref] : rows)
        h.addData((key + QLatin1Char('|') + ref + QLatin1Char('\n')).toUtf8());
    return h.result().toHex();
}

} // namespace

int main(int argc, char** argv) {
    const vxbench::LoadAverage loadAverage;
    QCoreApplication app(argc, argv);
    gui::install_items_table_maker();
    const long long n = argc > 1 ? std::atoll(argv[1]) : 1000000;
    // Must come before fill, because it configures the connection that the orm calls there use.
    load_application_models();
    std::printf(
        "record table read: %lld quotes (two lines each) over 10000 contacts of 1000 companies; search "
        "\"ab3\" on _our_ref, _contact___contact, av_items___pn; -_date; pages of 100; median of %d runs per "
        "side\n",
        n, kRepeats);
    fill(n);

    // Declared before the list and the proxy, which both take its address, so it is destroyed
    // after them.
    gui::BasicTable table(nullptr, object::record_kind<object::QuoteSC>());
    object::ModelList list(object::record_kind<object::QuoteSC>(), &table);
    gui::SortProxyModel proxy(&table);
    const QVariantMap search{{"_our_ref__icontains", "ab3"},
                             {"_contact___contact__icontains", "ab3"},
                             {"av_items___pn__icontains", "ab3"}};
    const orm::ModelMeta& meta = object::QuoteSC::staticMeta();
    // These field positions are also used as column numbers in the raw page result, so the page
    // statement has to select the model's fields in metadata order.
    const int keyColumn = meta.index_of(&meta.pk());
    const int refColumn = meta.index_of(QStringLiteral("_our_ref"));
    // Opened once outside the timed code, so connecting does not count against the raw side.
    pqxx::connection raw(conninfo());
    const long before = peak_kb();
    bool same = true;

    // The deep page lies halfway through the rows the search finds, so it holds rows at every
    // table size (a fixed offset reads past the end of a small table).
    object::ModelList::ReadArgs matching;
    matching.django_filters = search;
    const qint64 matches = object::ModelList::build_query(meta, matching).count();
    // Whole-number division rounds down to a full page: 1234 matches give 617, then page 6, which
    // is offset 600. With fewer than 200 matches this is page 0 and the first page is measured
    // twice.
    const int deepPage = int(matches / 2 / 100);
    std::printf("  %lld quotes match the search; the deep page is page %d\n", matches, deepPage);
    for (const int page : {0, deepPage}) {
        std::vector<double> layer, direct;
        QByteArray layerSum, directSum;
        std::vector<orm::StatementRecorder::Statement> statements;
        QVariantMap stats;
        for (int i = 0; i <= kRepeats; ++i) { // the first round warms both sides up
            orm::StatementRecorder recorder;
            auto t0 = std::chrono::steady_clock::now();
            // The read finishes through the event loop, so events must be processed until the list
            // stops reading. WaitForMoreEvents sleeps between events instead of spinning. The
            // clock stops before the rows are collected for the checksum.
            proxy.readAll(page, 100, search, {}, QStringLiteral("-_date"));
            while (list.reading())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const double l = seconds_since(t0);
            if (!table.read_error().isEmpty()) {
                std::fprintf(stderr, "the read failed: %s\n", qPrintable(table.read_error()));
                return 1;
            }
            std::vector<std::pair<QString, QString>> seen;
            for (const object::RecordRef& r : list)
                seen.emplace_back(r->record().pk().toString(),
                                  r->record().value(QStringLiteral("_our_ref")).toString());
            layerSum = checksum(seen);
            statements = recorder.statements();
            stats = list.stats();

            t0 = std::chrono::steady_clock::now();
            std::vector<std::pair<QString, QString>> rows;
            std::size_t bytes = 0;
            for (std::size_t k = 0; k < statements.size(); ++k) {
                const auto& s = statements[k];
                // libpqxx allows one open transaction object per connection, so this one has to
                // end with each pass of the loop.
                pqxx::nontransaction t(raw);
                const pqxx::result r =
                    s.params.empty() ? t.exec(s.sql)
                                     : t.exec_params(s.sql, pqxx::prepare::make_dynamic_params(s.params));
                // Visits every field of every statement, not just the page's two compared columns.
                for (const auto& row : r)
                    for (const auto& field : row)
                        bytes += field.size();
                // A null reference becomes an empty string here and in the record's toString, so
                // both sides hash it alike.
                if (k == 0) // the page comes first
                    for (const auto& row : r)
                        rows.emplace_back(QString::fromUtf8(row[keyColumn].c_str()),
                                          QString::fromUtf8(row[refColumn].c_str()));
            }
            const double d = seconds_since(t0);
            directSum = checksum(rows);
            (void)bytes;
            if (i > 0) {
                layer.push_back(l);
                direct.push_back(d);
            }
        }
        same = same && layerSum == directSum;
        // Two empty pages have equal checksums, so an empty page has to be failed separately.
        if (list.size() == 0) {
            std::fprintf(stderr, "the page at offset %d holds no rows: nothing was measured\n", page * 100);
            same = false;
        }
        // Seconds become milliseconds. A ratio above 1 means the record table is slower: 12 ms
        // against 8 ms prints 1.50x. The target is only printed and does not affect the exit
        // status.
        const double l = median(layer) * 1000, d = median(direct) * 1000;
        std::printf(
            "  offset %6d: record table %8.2f ms, raw libpqxx %8.2f ms, ratio %.2fx (target: within 1.5x), "
            "%zu statements, page rows %s\n",
            page * 100, l, d, l / d, statements.size(),
            layerSum == directSum ? "equal by checksum" : "DIFFERENT");
        std::printf("                 rows %d, lines %s, contacts %s, companies %s, orders %s, pending %s\n",
                    list.size(), qPrintable(stats.value("av_items_rows_count").toString()),
                    qPrintable(stats.value("distinct_contacts").toString()),
                    qPrintable(stats.value("distinct_companies").toString()),
                    qPrintable(stats.value("po_received").toString()),
                    qPrintable(stats.value("pending_po").toString()));
    }
    // The mark never falls and both sides run in this process, so it covers the raw results as
    // well as the records.
    const long peak = peak_kb();
    std::printf("  peak memory: %.1f MB (%.1f MB before the first read)\n", peak / 1024.0, before / 1024.0);
    return same ? 0 : 1;
}
