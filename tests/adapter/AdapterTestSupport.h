#pragma once
// Helpers of the spreadsheet tests: log capture, a small template workbook with a known layout,
// the independent reader (Debian's python3 with python3-openpyxl) and PDF text through poppler.
#include "logger/Logger.h"
#include "utils/DotDict.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace adaptertest {

// Collects every record of the process while it lives (root and the loggers the adapter uses set
// to DEBUG, restored afterwards).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<vx::log::Record> records() const;
    // Messages of that logger ("" for any) and level, in order.
    QStringList messages(const QString& logger = {}, vx::log::Level level = vx::log::Level::NOTSET) const;
    int count(const QString& text, vx::log::Level level = vx::log::Level::NOTSET) const;
    bool contains(const QString& text, vx::log::Level level = vx::log::Level::NOTSET) const;

private:
    std::shared_ptr<vx::log::MemoryHandler> m_handler;
    std::vector<std::pair<vx::log::Logger*, vx::log::Level>> m_levels;
};

// The layout of the worked example: 50 rows a page, header rows 1-14, a 2-row item block at 15,
// the repeated header rows 1-8 and 13-14, a 10-row footer from row 40; capacities 13 / 17 / 15 / 20.
utils::DotDict example_layout();
// A template workbook for example_layout(): texts "H<r>" in A of header rows, the item block
// ("PN" in B15 with a thin box border, "DESC" in C15 merged C15:D15, "MFG" in C16), "F<r>" in A of
// the footer rows, every row 15 pt, a default column width, columns A-H 10 wide.
void write_example_template(const QString& path);

// Runs a Python script (Debian's /usr/bin/python3, which has openpyxl) and parses its standard
// output as one JSON object; fails the test (ADD_FAILURE) and answers {} when it does not run.
QJsonObject python_json(const QString& script, const QStringList& args, int timeoutMs = 120000);
bool have_openpyxl();

// Text and page count of a PDF (poppler).
int pdf_pages(const QString& path);
QString pdf_text(const QString& path);

} // namespace adaptertest
