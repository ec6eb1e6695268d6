// Time from starting the desktop program to its main window's first frame, against the time of
// the database connect alone, measured alternately in the same run; medians of N runs, the worst
// of them, and the run before them (the caches as the build left them), each a new process. The
// database is a trader's, not an empty one: 10 000 companies and 10 000 quotes (the tests' seed
// of stored quotes) are written before the first run. The program runs from a copy of the
// build's bin folder with its own connection file, answers every box from an empty dialog script
// and closes its window through the closing protocol once shown.
//
//   VX_BENCH_PG="host=... port=... dbname=... user=... password=..." gui_start_bench [runs]
// (run_bench.sh also sets the tests' VX_TEST_PG* connection variables for the seed).
#include "LoadAverage.h"
#include "config/Config.h"
#include "dbconfig/DbConfig.h"
#include "support/SeededQuotes.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <pqxx/pqxx>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

QVariantMap parse_conninfo(const QString& text) {
    QVariantMap m;
    for (const QString& part : text.split(' ', Qt::SkipEmptyParts)) {
        const int eq = part.indexOf('=');
        if (eq <= 0)
            continue;
        const QString k = part.left(eq), v = part.mid(eq + 1);
        if (k == "host")
            m["server"] = v;
        else if (k == "port")
            m["port"] = v.toInt();
        else if (k == "dbname")
            m["name"] = v;
        else if (k == "user")
            m["username"] = v;
        else if (k == "password")
            m["password"] = v;
    }
    return m;
}

} // namespace

int main(int argc, char** argv) {
    const vxbench::LoadAverage loadAverage;
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QVariantMap connection = parse_conninfo(QString::fromLocal8Bit(qgetenv("VX_BENCH_PG")));
    if (connection.size() < 5) {
        std::fprintf(stderr, "set VX_BENCH_PG (see bench/gui/run_bench.sh)\n");
        return 2;
    }
    // The seed: 10 000 quotes of one company (with a 50-line newest one), and 10 000 companies.
    const QString database = connection["name"].toString();
    if (!vxtest::pg_available()) {
        std::fprintf(stderr, "set the VX_TEST_PG* variables for the seed (see bench/gui/run_bench.sh)\n");
        return 2;
    }
    // Written once: run_bench.sh runs the benchmark twice on the same database.
    auto count = [&](const char* table) {
        pqxx::connection pc(vxtest::pg_conninfo(database));
        pqxx::work w(pc);
        return w.exec(std::string("SELECT count(*) FROM ") + table)[0][0].as<long>();
    };
    if (count("quote") == 0) {
        vxtest::seed_quotes(database, 10000, 50);
        pqxx::connection pc(vxtest::pg_conninfo(database));
        pqxx::work w(pc);
        w.exec("INSERT INTO company (company, country, city, address, date) "
               "SELECT 'Company ' || lpad(g::text, 5, '0'), 'DE', 'Hamburg', 'Dock ' || g, now() "
               "FROM generate_series(1, 9999) g");
        w.commit();
    }
    std::printf("seeded database: %ld companies, %ld quotes\n", count("company"), count("quote"));
    const QString bin = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    QTemporaryDir install;
    QDirIterator it(bin, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString rel = QDir(bin).relativeFilePath(src);
        if (rel.startsWith("config/") || rel.contains(".so") || rel.contains("bench"))
            continue;
        QDir().mkpath(QFileInfo(install.filePath(rel)).absolutePath());
        QFile::copy(src, install.filePath(rel));
    }
    QFile::setPermissions(install.filePath("main"), QFile::permissions(bin + "/main"));
    QDir().mkpath(install.filePath("config"));
    config::write_yaml(install.filePath("config/db_config.yaml"), connection, true);
    QFile(install.filePath("script.txt")).open(QIODevice::WriteOnly);

    dbconfig::DatabaseAlias alias;
    alias.host = connection["server"].toString();
    alias.port = connection["port"];
    alias.name = connection["name"].toString();
    alias.user = connection["username"].toString();
    alias.password = connection["password"].toString();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANDRELIX_CLOSE_WHEN_SHOWN", "1");
    env.insert("VANDRELIX_PLUGIN_SERVER_PORT", "0");
    env.insert("VANDRELIX_DIALOG_SCRIPT", install.filePath("script.txt"));
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");

    std::vector<double> startMs, insideMs, connectMs;
    double coldStart = 0, coldConnect = 0;
    const QRegularExpression shown("Main window shown after (\\d+) ms");
    // The first run meets the caches as the build left them (program files, fonts, the database's
    // pages): printed on its own, not counted in the medians.
    for (int i = 0; i < runs + 1; ++i) {
        QElapsedTimer c;
        c.start();
        dbconfig::check_connection(alias);
        const double connect = c.nsecsElapsed() / 1e6;

        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(install.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer t;
        t.start();
        p.start(install.filePath("main"), QStringList());
        QByteArray out;
        double first = -1, inside = -1;
        while (first < 0 && p.waitForReadyRead(30000)) {
            out += p.readAll();
            const auto m = shown.match(QString::fromUtf8(out));
            if (m.hasMatch()) {
                first = t.nsecsElapsed() / 1e6;
                inside = m.captured(1).toDouble();
            }
        }
        p.waitForFinished(30000);
        if (first < 0 || p.exitCode() != 0) {
            std::fprintf(stderr, "run %d: no main window (status %d)\n%s\n", i, p.exitCode(),
                         out.constData());
            return 1;
        }
        if (i == 0) {
            coldStart = first;
            coldConnect = connect;
            continue;
        }
        startMs.push_back(first);
        insideMs.push_back(inside);
        connectMs.push_back(connect);
    }
    const double start = median(startMs), connect = median(connectMs);
    std::printf("desktop start to first frame: median %.1f ms over %d runs (inside the process: %.0f ms)\n",
                start, runs, median(insideMs));
    std::printf("database connect alone:       median %.1f ms\n", connect);
    std::printf("beyond the connect:           %.1f ms (target under 1000 ms)\n", start - connect);
    double worst = 0;
    for (size_t k = 0; k < startMs.size(); ++k)
        worst = std::max(worst, startMs[k] - connectMs[k]);
    std::printf("  worst of the %d runs:        %.1f ms beyond its connect\n", runs, worst);
    std::printf("  the first run (not counted): %.1f ms, %.1f ms beyond its connect\n", coldStart,
                coldStart - coldConnect);
    return 0;
}
