/*
 * Gives the spreadsheet tests their shared tools: a log recorder, a known page layout with a
 * template workbook to match, and readers that look at written files from outside the program.
 * LogCapture works by lifetime: it hooks a memory handler onto the root logger when made and
 * unhooks it when destroyed, and its queries filter what the handler has gathered. example_layout
 * and write_example_template describe the same sheet, so a row moved in one has to move in the
 * other. The Python and poppler helpers report a failed run or an unreadable PDF through their
 * return value; python_json also fails the running test.
 */
#include "AdapterTestSupport.h"

#include "XlsxTestUtil.h"
#include "lib/xlsx/Workbook.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <poppler-document.h>
#include <poppler-page.h>

namespace adaptertest {

LogCapture::LogCapture() : m_handler(std::make_shared<vx::log::MemoryHandler>()) {
    for (const char* name : {"", "excel", "excel.issue.adapter", "issue", "excel.issue"}) {
        vx::log::Logger& l = vx::log::get_logger(QString::fromLatin1(name));
        // The level is noted before it is lowered, as the destructor puts back exactly what stands
        // in this list.
        m_levels.emplace_back(&l, l.level());
        l.setLevel(vx::log::Level::DEBUG);
    }
    vx::log::root_logger().addHandler(m_handler);
}

LogCapture::~LogCapture() {
    vx::log::root_logger().removeHandler(m_handler);
    for (auto& [l, level] : m_levels)
        l->setLevel(level);
}

std::vector<vx::log::Record> LogCapture::records() const {
    return m_handler->records();
}

QStringList LogCapture::messages(const QString& logger, vx::log::Level level) const {
    QStringList out;
    // An empty logger name and the level NOTSET each switch their filter off, so a call without
    // arguments gives the text of all records.
    for (const auto& r : m_handler->records())
        if ((logger.isEmpty() || r.name == logger) && (level == vx::log::Level::NOTSET || r.level == level))
            out << r.message;
    return out;
}

int LogCapture::count(const QString& text, vx::log::Level level) const {
    int n = 0;
    for (const auto& r : m_handler->records())
        if (r.message == text && (level == vx::log::Level::NOTSET || r.level == level))
            ++n;
    return n;
}

bool LogCapture::contains(const QString& text, vx::log::Level level) const {
    for (const auto& r : m_handler->records())
        if (r.message.contains(text) && (level == vx::log::Level::NOTSET || r.level == level))
            return true;
    return false;
}

// The capacities follow from the rows: a single page takes 14 header rows + 13 items of 2 rows +
// 10 footer rows = 50. A later page repeats 8 + 2 header rows, so it holds 20 items (10 + 40 =
// 50), or 15 when the footer follows (10 + 30 + 10 = 50).
utils::DotDict example_layout() {
    return utils::DotDict({{"first_row", 1},
                           {"first_page_header_length", 14},
                           {"page_max_rows_count", 50},
                           {"one_page_max_item_count", 13},
                           {"pages_max_item_count_first_page", 17},
                           {"pages_max_item_count_last", 15},
                           {"pages_max_item_count_other_page", 20},
                           {"first_item_index", 15},
                           {"item_length", 2},
                           {"other_page_header_length_seg_1", 8},
                           {"other_page_header_length_seg_2", 2},
                           {"customer_ref_and_email_row_index", 13},
                           {"footer_length", 10},
                           {"footer_source_address", 40},
                           {"last_col", "h"},
                           {"logo_position", "A0"}});
}

void write_example_template(const QString& path) {
    vx::xlsx::Workbook wb;
    auto& ws = wb.activeSheet();
    vx::xlsx::Styles& st = wb.styles();
    vx::xlsx::Style boxed;
    vx::xlsx::BorderSide thin;
    thin.style = QStringLiteral("thin");
    thin.color.rgb = QStringLiteral("FF000000");
    boxed.border.left = boxed.border.right = boxed.border.top = boxed.border.bottom = thin;
    const int box = st.addStyle(boxed);
    for (int r = 1; r <= 14; ++r)
        ws.setValue(r, 1, QStringLiteral("H%1").arg(r));
    ws.setValue(15, 2, QStringLiteral("PN"), box);
    ws.setValue(15, 3, QStringLiteral("DESC"), box);
    // D15 has no text but still needs the box style: a merged range draws its right edge from the
    // border of its last cell.
    ws.setValue(15, 4, QVariant(), box);
    ws.merge(QStringLiteral("C15:D15"));
    ws.setValue(16, 3, QStringLiteral("MFG"), box);
    for (int r = 40; r <= 49; ++r)
        ws.setValue(r, 1, QStringLiteral("F%1").arg(r));
    for (int r = 1; r <= 50; ++r)
        ws.setRowHeight(r, 15);
    for (int c = 1; c <= 8; ++c)
        ws.setColumnWidth(c, 10);
    ws.setDefaultColumnWidth(9.5);
    wb.save(path);
}

bool have_openpyxl() {
    QTemporaryDir dir;
    const auto r = xlsxtest::python(QStringLiteral("import openpyxl\nprint('ok')\n"), {}, dir.path(), 30000);
    return r.finished && r.exitCode == 0 && r.out.trimmed() == "ok";
}

QJsonObject python_json(const QString& script, const QStringList& args, int timeoutMs) {
    QTemporaryDir dir;
    const auto r = xlsxtest::python(script, args, dir.path(), timeoutMs);
    if (!r.finished || r.exitCode != 0) {
        ADD_FAILURE() << "python did not run: " << r.err.toStdString();
        return {};
    }
    const QJsonDocument doc = QJsonDocument::fromJson(r.out);
    // ADD_FAILURE does not leave the function, so output that is no JSON object marks the test as
    // failed and the caller goes on with an empty object.
    if (!doc.isObject())
        ADD_FAILURE() << "python printed no JSON object: " << r.out.toStdString();
    return doc.object();
}

int pdf_pages(const QString& path) {
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.toStdString()));
    // -1 stands for a file poppler could not load, which keeps it apart from any real page count.
    return doc ? doc->pages() : -1;
}

QString pdf_text(const QString& path) {
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.toStdString()));
    if (!doc)
        return {};
    QString out;
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> p(doc->create_page(i));
        if (!p)
            continue;
        const poppler::byte_array bytes = p->text().to_utf8();
        // The bytes carry no closing zero, so their length is passed along. Each page read ends
        // with a newline.
        out += QString::fromUtf8(bytes.data(), int(bytes.size())) + QLatin1Char('\n');
    }
    return out;
}

} // namespace adaptertest
