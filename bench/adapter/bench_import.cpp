// Spreadsheet import of an RFQ file of 10 000 lines in 100 documents, end to end (read, lines,
// documents, store), against openpyxl reading the same file (bench/xlsx/openpyxl_bench.py read),
// and against the floor of the same run: our reader plus the same stored rows COPYed into the same
// indexed tables, one transaction per document with the import's checks, lock and savepoint.
// Each run is a child process of its own, so its peak memory is its own. Medians of VX_REPEAT runs
// (default 5), all in one run of this program.
//
//   VX_BENCH_PG="host=... dbname=... user=... password=..." bench_import [LINES DOCUMENTS]
//   bench_import --write FILE [LINES DOCUMENTS]; VX_BENCH_PG=... bench_import --child FILE
#include "LoadAverage.h"
#include "adapter/ExcelDB.h"
#include "gui/models/BasicTable.h"
#include "lib/orm/Connection.h"
#include "lib/xlsx/Workbook.h"
#include "logger/Logger.h"
#include "object/models/Customer.h"
#include "object/models/ItemModels.h"
#include "object/models/Models.h"
#include "object/models/RFQ.h"
#include "object/models/UserConfig.h"
#include "utils/Progress.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <pqxx/pqxx>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Reads the monotonic clock, so a change of the system time during a run cannot distort a phase.
double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Takes the kernel's high-water mark of this process's resident memory, so it needs no sampling
// but has to be called after the work to be measured. The value stands in kB: a line of "VmHWM:
// 204800 kB" loses its label, is cut at the first space and gives 204800 / 1024 = 200 MB. Returns
// -1 where the file or the line is absent.
double peak_mb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Sorts its own copy, so the caller's runs keep their order. With an even count it takes the upper
// of the two middle values: 1, 2, 3, 4 gives index 2, so 3. No values give 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Ends the process with status 2 when the variable is unset or empty, so callers need not check
// the result. The children inherit the environment and read the same variable for themselves.
std::string conninfo() {
    const char* c = std::getenv("VX_BENCH_PG");
    if (!c || !*c) {
        std::fprintf(stderr, "set VX_BENCH_PG (bench/adapter/run_bench.sh starts a database)\n");
        std::exit(2);
    }
    return c;
}

// Swallows the progress calls, so neither side's time includes showing progress. The using
// declaration keeps the base's other show_progress overloads visible, which the override below
// would otherwise hide.
class Quiet : public utils::Progress {
public:
    using utils::Progress::show_progress;
    void show_progress(int, const QString&, bool) override {}
    void inc_progress() override {}
    void finish_progress(const QString&, const QVariant&) override {}
    void complete_progress_save_msg(const QString&) override {}
    void complete_progress_error_save_pdf_msg(const QString&, const QString&) override {}
    void complete_progress_no_excel_in_system(const QString&) override {}
};

// Lines of one document stand together and carry the same ref, which child_floor's grouping relies
// on. The column order here is the one that both children read by position.
void write_file(const QString& path, int lines, int documents) {
    vx::xlsx::Workbook wb;
    auto& ws = wb.activeSheet();
    ws.appendRow({QStringLiteral("Customer ref"), QStringLiteral("Part"), QStringLiteral("Description"),
                  QStringLiteral("Qty"), QStringLiteral("Target"), QStringLiteral("Remarks")});
    for (int i = 0; i < lines; ++i)
        ws.appendRow({QStringLiteral("RFQ-%1").arg(i / (lines / documents), 4, 10, QLatin1Char('0')),
                      QStringLiteral("PN-%1").arg(i, 6, 10, QLatin1Char('0')),
                      QStringLiteral("Part description %1").arg(i % 500), qlonglong(1 + i % 20),
                      10.0 + (i % 1000) / 100.0, QStringLiteral("line %1").arg(i)});
    wb.save(path);
}

// Restarting the identities gives both sides the same ids from 1 on, and CASCADE takes along the
// tables that refer to these. Needs the default connection configured in the calling process.
void clean_tables() {
    orm::exec("TRUNCATE rfq_item_rel, rfq, item, contact, company, config RESTART IDENTITY CASCADE");
}

// One import in this process; prints "phases read=.. lines=.. documents=.. store=.. total=.. peak_mb=..
// stored=.."
int child_import(const QString& file) {
    // Everything down to the contact is set-up and stays outside the times, as t0 is taken only
    // afterwards.
    orm::configure(QStringLiteral("default"), conninfo());
    object::set_default_cfg_path(QStringLiteral(VX_SOURCE_DIR "/install/initial_config.yaml"));
    object::init_models();
    object::init_item_models();
    object::Company company;
    company.setCompany(QStringLiteral("ACME"));
    company.setCountry(QStringLiteral("DE"));
    company.setCity(QStringLiteral("Berlin"));
    company.setAddress(QStringLiteral("1"));
    // Saved before the contact, which stores the key this row receives.
    company.save();
    auto contact = std::make_shared<object::Contact>();
    contact->setContact(QStringLiteral("Ann"));
    contact->set_value(QStringLiteral("_company"), company.pk());
    contact->save();

    Quiet p;
    adapter::ExcelDB db;
    // The first six entries name the fields in the column order of write_file, so a column moved
    // there has to move here too.
    const QVariantList headers{"trans.customer_ref", "pn", "desc", "qty", "price", "remarks", -1, -1};
    const auto t0 = Clock::now();
    // The steps hand their results on inside db: the rows read here become lines, the lines become
    // documents in av_trans_object_list, and the store writes those. Their order is therefore
    // fixed.
    db.read_rows_from_excel_db(file, p);
    db.rows_list.erase(db.rows_list.begin()); // the heading row
    const double read = since(t0);
    auto t = Clock::now();
    const adapter::ImportKind kind = adapter::import_kind(QStringLiteral("rfq"));
    // The counter runs on through the whole process, so a phase's statements are the difference of
    // two readings.
    const long long lineStatements = orm::statement_count();
    db.create_av_item_list(headers, kind.line, {}, p, kind.group_by);
    const double lines = since(t);
    // The details go to stderr, because the parent reads its figures from stdout.
    if (qEnvironmentVariableIsSet("VX_BENCH_DETAIL"))
        std::fprintf(stderr, "statements of the lines %lld\n", orm::statement_count() - lineStatements);
    t = Clock::now();
    db.create_trans_list(kind.document, kind.group_by, contact.get(), headers);
    const double docs = since(t);
    // This extra pass runs between two phases: it counts in total but in neither documents nor
    // store, so total exceeds the sum of the phases when the switch is set.
    if (qEnvironmentVariableIsSet("VX_BENCH_DETAIL")) {
        auto tv = Clock::now();
        for (const auto& d : db.av_trans_object_list)
            d->is_valid();
        std::fprintf(stderr, "validation of every document %.3f s\n", since(tv));
    }
    // The handler is added only now, so the log shows the statements of the store and not those of
    // the earlier phases. Writing it lengthens the store's time.
    if (qEnvironmentVariableIsSet("VX_BENCH_SQL")) {
        vx::log::Logger& sql = vx::log::get_logger(QStringLiteral("django.db.backends"));
        sql.setLevel(vx::log::Level::DEBUG);
        sql.addHandler(std::make_shared<vx::log::StreamHandler>(vx::log::Stream::Err));
    }
    const long long statements = orm::statement_count();
    t = Clock::now();
    adapter::ImportResult r;
    // Puts the whole store inside one outer orm::atomic call, for comparison with the usual
    // course. The result leaves through the captured r, as the lambda returns nothing.
    if (qEnvironmentVariableIsSet("VX_BENCH_ONE_TRANSACTION"))
        orm::atomic([&] { r = db.write_parsed_trans_list(p, contact.get()); });
    else
        r = db.write_parsed_trans_list(p, contact.get());
    if (qEnvironmentVariableIsSet("VX_BENCH_DETAIL"))
        std::fprintf(stderr, "statements of the store %lld\n", orm::statement_count() - statements);
    const double store = since(t);
    // main picks these figures out by key with field(), which splits at spaces. A key renamed
    // here, or a space put after its equals sign, would be read there as 0.
    std::printf(
        "phases read=%.3f lines=%.3f documents=%.3f store=%.3f total=%.3f peak_mb=%.1f stored=%d errors=%d\n",
        read, lines, docs, store, since(t0), peak_mb(), r.count, r.rows_errors_count);
    // A non-zero status makes run() repeat this line on stderr as a failure.
    return r.error ? 1 : 0;
}

// The floor: our reader, then the rows as the import stores them (every column it writes), COPYed
// into the same indexed tables, one transaction per document with the statements the import cannot
// leave out: its checks, its lock and its savepoint, its RFQ row, the keys of its master rows and
// its lines, then those rows.
int child_floor(const QString& file) {
    Quiet p;
    adapter::ExcelDB db;
    // Connects directly, without the ORM, and before the clock starts, as child_import also
    // prepares its side untimed.
    pqxx::connection c(conninfo());
    int contact = 0;
    {
        // Committed on its own, so that every document's transaction finds the contact. The block
        // ends this transaction object before the next one opens, since a pqxx connection carries
        // one at a time.
        pqxx::work w(c);
        const int company = w.exec1("INSERT INTO company (company, country, city, address, date) VALUES "
                                    "('ACME', 'DE', 'Berlin', '1', current_date) RETURNING id")[0]
                                .as<int>();
        contact = w.exec_params1("INSERT INTO contact (contact, email, phone, company_id, date) VALUES "
                                 "('Ann', '', '', $1, current_date) RETURNING id",
                                 company)[0]
                      .as<int>();
        w.commit();
    }
    const auto t0 = Clock::now();
    db.read_rows_from_excel_db(file, p);
    db.rows_list.erase(db.rows_list.begin()); // the heading row
    const double read = since(t0);
    const auto t = Clock::now();
    // Holds pointers into db.rows_list, which must not change until the last document is written.
    std::vector<std::pair<std::string, std::vector<const adapter::ImportRow*>>> documents;
    for (const adapter::ImportRow& r : db.rows_list) {
        const std::string ref = r.cells.value(0).toStdString();
        // Compares with the last group only, so a ref that came back later would open a second
        // document: A, A, B, A makes three. The file keeps equal refs together, so 10000 rows in
        // 100 documents give 100 groups of 100. This grouping counts in the copy time.
        if (documents.empty() || documents.back().first != ref)
            documents.push_back({ref, {}});
        documents.back().second.push_back(&r);
    }
    // Per document the statements the import must make: the contact's check, the lock on the
    // documents' business key, the duplicate check, a savepoint around the writing, the RFQ row,
    // the keys of both line tables and every column the import writes.
    const std::string lockKey = std::string("business key") + "\x1f" + "rfq";
    for (const auto& [ref, rows] : documents) {
        pqxx::work w(c);
        w.exec0("SAVEPOINT vx_floor");
        // The results of the checks are dropped: they are run for their cost alone.
        w.exec_params("SELECT 1 FROM contact WHERE id = $1 LIMIT 1", contact);
        // Advisory locks take a number, hence the hash of the key. The lock is held until the
        // transaction ends, and it comes before the duplicate check so that another writer using
        // the same key cannot insert between that check and the insert.
        w.exec_params("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", lockKey);
        w.exec_params("SELECT 1 FROM rfq WHERE contact_id = $1 AND customer_ref = $2 LIMIT 1", contact, ref);
        const int rfq = w.exec_params1("INSERT INTO rfq (date, customer_ref, contact_id, remarks) VALUES "
                                       "(now(), $1, $2, '') RETURNING id",
                                       ref, contact)[0]
                            .as<int>();
        // Draws the ids before the COPY, which returns none, while the line rows need their items'
        // ids. Sorting makes result i the i-th smallest: on freshly cleaned tables the first
        // document of 100 lines gets 1 to 100, the second 101 to 200.
        const auto keys = [&](const char* table) {
            // The sequence looked up once for all the keys (an uncorrelated subquery).
            return w.exec_params("SELECT nextval((SELECT pg_get_serial_sequence($1, 'id'))::regclass) AS k "
                                 "FROM generate_series(1, $2) ORDER BY k",
                                 table, int(rows.size()));
        };
        const pqxx::result ids = keys("item");
        {
            // The stream occupies the connection until complete(), so the keys of the next table
            // are fetched only after this block. desc and order are reserved words in SQL and
            // therefore carry their own quotes.
            pqxx::stream_to out(
                w, "item",
                std::vector<std::string>{"id", "pn", "\"desc\"", "mfg", "ac", "vc", "offer", "\"order\""});
            // The tuple must follow the column list above in number and order. The last value
            // numbers the lines within their document from 1.
            for (std::size_t i = 0; i < rows.size(); ++i)
                out << std::make_tuple(ids[int(i)][0].as<long long>(), rows[i]->cells.value(1).toStdString(),
                                       rows[i]->cells.value(2).toStdString(), "", "", "", 0.0, int(i) + 1);
            out.complete();
        }
        const pqxx::result lineIds = keys("rfq_item_rel");
        {
            pqxx::stream_to out(w, "rfq_item_rel",
                                std::vector<std::string>{"id", "item_ptr_id", "rfq_id", "qty", "cond",
                                                         "target_price", "priority", "remarks",
                                                         "cert_source"});
            // Item and line share the index i, which ties each line to the item copied from the
            // same row. The empty optional is written as NULL, unlike the empty strings in the
            // item rows.
            for (std::size_t i = 0; i < rows.size(); ++i)
                out << std::make_tuple(lineIds[int(i)][0].as<long long>(), ids[int(i)][0].as<long long>(),
                                       rfq, rows[i]->cells.value(3).toStdString(), "NE",
                                       rows[i]->cells.value(4).toDouble(), "0",
                                       rows[i]->cells.value(5).toStdString(), std::optional<std::string>{});
            out.complete();
        }
        // Folds the savepoint's work into the transaction; the commit then makes it lasting and
        // frees the lock.
        w.exec0("RELEASE SAVEPOINT vx_floor");
        w.commit();
    }
    const double copy = since(t);
    std::printf("floor read=%.3f copy=%.3f total=%.3f documents=%d peak_mb=%.1f\n", read, copy, read + copy,
                int(documents.size()), peak_mb());
    return 0;
}

QString field(const QString& line, const QString& key) {
    for (const QString& part : line.split(QLatin1Char(' ')))
        if (part.startsWith(key + QLatin1Char('=')))
            return part.mid(key.size() + 1);
    return {};
}

// Waits without a time limit and returns only the last line of stdout, so anything a child prints
// before its figures is ignored. Its stderr passes straight through to the terminal.
QString run(const QString& program, const QStringList& args) {
    QProcess proc;
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.start(program, args);
    proc.waitForFinished(-1);
    const QString out = QString::fromUtf8(proc.readAllStandardOutput()).trimmed();
    if (proc.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), qPrintable(out));
    return out.split(QLatin1Char('\n')).last();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The documents' line tables, as in the program.
    gui::install_items_table_maker();
    const QStringList a = app.arguments();
    if (a.value(1) == QLatin1String("--child"))
        return child_import(a.value(2));
    if (a.value(1) == QLatin1String("--floor"))
        return child_floor(a.value(2));
    if (a.value(1) == QLatin1String("--write")) { // the file alone, for a profiler's --child runs
        write_file(a.value(2), a.value(3, QStringLiteral("10000")).toInt(),
                   a.value(4, QStringLiteral("100")).toInt());
        return 0;
    }
    // Stands after the child branches, so that the children print no load lines into the output
    // their parent parses.
    const vxbench::LoadAverage loadAverage;

    const int lines = a.value(1, QStringLiteral("10000")).toInt();
    const int documents = a.value(2, QStringLiteral("100")).toInt();
    // An unset, unreadable, zero or negative VX_REPEAT gives 5, so there is at least one run and
    // the maxima below have a value to point to.
    const int repeat =
        qEnvironmentVariableIntValue("VX_REPEAT") > 0 ? qEnvironmentVariableIntValue("VX_REPEAT") : 5;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rfqs.xlsx"));
    // Written once, so every run of every side reads the same bytes.
    write_file(file, lines, documents);
    // This process uses the connection for clean_tables; each child opens its own.
    orm::configure(QStringLiteral("default"), conninfo());
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                               ? QStringLiteral("/usr/bin/python3")
                               : QStringLiteral("python3");

    std::vector<double> ours, oursPeak, floorT, floorStore, py, pyPeak;
    std::vector<double> read, line, doc, store;
    // The three sides take turns within a round, so a drift in the machine's load spreads over all
    // of them. The tables are emptied before each side that stores, as rows left by the other
    // would make its inserts and index work dearer.
    for (int i = 0; i < repeat; ++i) {
        clean_tables();
        const QString o = run(app.applicationFilePath(), {QStringLiteral("--child"), file});
        ours.push_back(field(o, QStringLiteral("total")).toDouble());
        oursPeak.push_back(field(o, QStringLiteral("peak_mb")).toDouble());
        read.push_back(field(o, QStringLiteral("read")).toDouble());
        line.push_back(field(o, QStringLiteral("lines")).toDouble());
        doc.push_back(field(o, QStringLiteral("documents")).toDouble());
        store.push_back(field(o, QStringLiteral("store")).toDouble());
        if (i == 0)
            std::printf("first run: %s\n", qPrintable(o));
        clean_tables();
        const QString f = run(app.applicationFilePath(), {QStringLiteral("--floor"), file});
        floorT.push_back(field(f, QStringLiteral("total")).toDouble());
        floorStore.push_back(field(f, QStringLiteral("copy")).toDouble());
        const QString pyOut = run(python, {QStringLiteral(VX_OPENPYXL_BENCH), QStringLiteral("read"), file,
                                           QString::number(lines)});
        py.push_back(field(pyOut, QStringLiteral("seconds")).toDouble());
        pyPeak.push_back(field(pyOut, QStringLiteral("peak_mb")).toDouble());
    }
    clean_tables();
    const double m = median(ours), f = median(floorT), p = median(py);
    std::printf("import of %d lines in %d documents, medians of %d runs\n", lines, documents, repeat);
    // Each phase has its own median, so the four need not add up to the total. The peak is the
    // highest of our runs.
    std::printf(
        "  ours end to end   %.3f s (read %.3f, lines %.3f, documents %.3f, store %.3f), peak %.1f MB\n", m,
        median(read), median(line), median(doc), median(store),
        *std::max_element(oursPeak.begin(), oursPeak.end()));
    std::printf("  openpyxl read     %.3f s, peak %.1f MB\n", p, median(pyPeak));
    std::printf("  floor (our read + the same rows COPYed into the same indexed tables, one transaction per "
                "document) %.3f s (store %.3f)\n",
                f, median(floorStore));
    std::printf("  ours / floor      %.2fx (target <= 1.3x); store alone %.2fx\n", m / f,
                median(store) / median(floorStore));
    std::printf("  openpyxl / ours   %.2fx (ours reads and stores %.2fx as fast as openpyxl only reads)\n",
                p / m, p / m);
    // Sets our worst peak against openpyxl's median one, the stricter way round for us.
    std::printf("  peak ours / openpyxl %.2f (goal < 1)\n",
                *std::max_element(oursPeak.begin(), oursPeak.end()) / median(pyPeak));
    return 0;
}
