// Issuing a 3-page quote to PDF end to end (template, sheet, values, save, LibreOffice) against
// LibreOffice alone converting the finished workbook, both with the same warm profile. Medians of
// VX_REPEAT rounds (default 5) in one run; the goal is that issuing adds at most 10%.
//
//   VX_BENCH_PG="host=... dbname=... user=... password=..." bench_issue_pdf
#include "LoadAverage.h"
#include "adapter/PDF.h"
#include "gui/models/BasicTable.h"
#include "lib/orm/Connection.h"
#include "object/models/Customer.h"
#include "object/models/ItemModels.h"
#include "object/models/Models.h"
#include "object/models/QuoteItem.h"
#include "object/models/QuoteSC.h"
#include "object/models/UserConfig.h"
#include "object/view/av_trans/IssueDocument.h"
#include "object/view/model_list/ModelList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds on the monotonic clock, which a change of the system time does not move.
double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Works on a copy; an even count gives the upper middle value, and no values give 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Sets one value deep in nested maps. Since toMap() yields a copy, each level changes its copy and
// inserts it back on the way out, which keeps the neighbouring keys. A level that is absent or no
// map starts empty. keys needs at least one entry; "issuing", "quote", "output_dir" goes down two
// maps and sets the third key.
void set_path(QVariantMap& doc, const QStringList& keys, const QVariant& value) {
    if (keys.size() == 1) {
        doc.insert(keys[0], value);
        return;
    }
    QVariantMap sub = doc.value(keys[0]).toMap();
    set_path(sub, keys.mid(1), value);
    doc.insert(keys[0], sub);
}

} // namespace

int main(int argc, char** argv) {
    // Declared first and so destroyed last: the closing load line appears on each return from
    // main, after the temporary directory is gone.
    const vxbench::LoadAverage loadAverage;
    QCoreApplication app(argc, argv);
    // The documents' line tables, as in the program.
    gui::install_items_table_maker();
    const char* pg = std::getenv("VX_BENCH_PG");
    if (!pg || !*pg) {
        std::fprintf(stderr, "set VX_BENCH_PG (bench/adapter/run_bench.sh starts a database)\n");
        return 2;
    }
    const int repeat =
        qEnvironmentVariableIntValue("VX_REPEAT") > 0 ? qEnvironmentVariableIntValue("VX_REPEAT") : 5;
    QTemporaryDir dir;
    orm::configure(QStringLiteral("default"), pg);
    // Starts from empty tables, so rows of an earlier run cannot affect this one.
    orm::exec("TRUNCATE commit_item_rel, quote, commit, rfq, item, contact, company, config, issued_file "
              "RESTART IDENTITY CASCADE");
    object::set_default_cfg_path(QStringLiteral(VX_SOURCE_DIR "/install/initial_config.yaml"));
    object::init_models();
    object::init_item_models();
    // Edits a copy of the configuration; it takes effect through write_cfg below, whose non-empty
    // answer ends the program.
    QVariantMap cfg = *object::get_cfg();
    set_path(cfg, {"profile", "settings", "templates_dir"},
             QStringLiteral(VX_SOURCE_DIR "/install/templates"));
    // Issued files land in the temporary directory, which is removed at the end.
    set_path(cfg, {"issuing", "quote", "output_dir"}, dir.filePath(QStringLiteral("out")));
    set_path(cfg, {"profile", "tarvel", "logo"}, QStringLiteral(VX_SOURCE_DIR "/install/name.png"));
    if (!object::write_cfg(cfg).isEmpty())
        return 1;

    object::Company company;
    company.setCompany(QStringLiteral("ACME"));
    company.setCountry(QStringLiteral("DE"));
    company.setCity(QStringLiteral("Berlin"));
    company.setAddress(QStringLiteral("1"));
    // Saved first, as the contact stores the key this row receives.
    company.save();
    auto contact = std::make_shared<object::Contact>();
    contact->setContact(QStringLiteral("Ann"));
    contact->set_value(QStringLiteral("_company"), company.pk());
    contact->save();
    object::QuoteSC quote;
    quote.setContact(contact.get());
    quote.setBill_to(contact.get());
    quote.setShip_to(contact.get());
    quote.setOur_ref(QStringLiteral("Q-BENCH"));
    // Thirty lines, with prices from 11 to 40, fill the pages; the count printed at the end comes
    // from the warm-up issue.
    for (int i = 1; i <= 30; ++i) {
        auto line = std::make_shared<object::QuoteItem>();
        line->setPn(QStringLiteral("PN-%1").arg(i));
        line->setQty(QStringLiteral("2"));
        line->setPrice(QString::number(10 + i));
        quote.items()->append(line);
    }

    // Warm profile: one conversion before anything is timed.
    const object::IssueResult warm = object::issue_document(quote, true, QStringLiteral("tarvel"));
    if (!warm.pdf_error.isEmpty()) {
        std::fprintf(stderr, "conversion failed: %s\n", qPrintable(warm.pdf_error));
        return 1;
    }
    // The workbook to convert alone is the one the warm-up issued, kept in a folder of its own so
    // that the timed issues do not write over it. The folder is made first because QFile::copy
    // does not create one.
    const QString copy = dir.filePath(QStringLiteral("alone/Q-BENCH.xlsx"));
    QDir().mkpath(QFileInfo(copy).absolutePath());
    QFile::copy(warm.spreadsheet, copy);

    std::vector<double> ours, alone;
    for (int i = 0; i < repeat; ++i) {
        auto t = Clock::now();
        const object::IssueResult r = object::issue_document(quote, true, QStringLiteral("tarvel"));
        // Taken before the error check, so the time covers the issue alone.
        ours.push_back(since(t));
        if (!r.pdf_error.isEmpty())
            return 1;
        // Removes the PDF of the round before, outside the timed part, so that each conversion
        // writes a new file. In the first round there is none, and the result is ignored.
        QFile::remove(adapter::pdf_path_for(copy));
        t = Clock::now();
        // Creating and starting the process is timed too, since issuing a document also pays for
        // its own LibreOffice run. The output is discarded, so nothing has to read it while
        // waiting.
        adapter::SessionProcess lo; // started as the desktop starts it
        lo.setStandardOutputFile(QProcess::nullDevice());
        lo.setStandardErrorFile(QProcess::nullDevice());
        lo.start(QStringLiteral("libreoffice"), adapter::pdf_command_arguments(copy));
        lo.waitForFinished(-1);
        alone.push_back(since(t));
    }
    // Compares the two medians, not the rounds pair by pair: 2.20 s against 2.00 s gives 1.10,
    // just within the goal.
    const double o = median(ours), a = median(alone);
    std::printf("3-page quote (%d pages) to PDF, medians of %d rounds, warm profile\n", warm.page_count,
                repeat);
    std::printf("  issuing end to end  %.3f s\n", o);
    std::printf("  LibreOffice alone   %.3f s\n", a);
    std::printf("  ours / alone        %.3f (goal <= 1.10)\n", o / a);
    return 0;
}
