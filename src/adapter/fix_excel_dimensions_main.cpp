// fix_excel_dimensions [ROOT_DIR [ISSUE [COMPANY [OUTNAME]]]]: fits the page of one template
// workbook (ROOT_DIR/ISSUE/COMPANY/issue.xlsx, by default templates/quote/tarvel) to A4 and saves it
// as ROOT_DIR/ISSUE/COMPANY/OUTNAME.xlsx (by default over the template itself). The last column
// and the page's row count come from the template's config.yaml. Exits 1 on any failure, with the
// template unchanged.
#include "adapter/FixExcelDimensions.h"
#include "logger/LogSetup.h"

#include <QCoreApplication>
#include <QStringList>

#include <iostream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    vx::log::setup_logger();
    const QStringList a = app.arguments().mid(1);
    if (a.contains(QStringLiteral("-h")) || a.contains(QStringLiteral("--help")) || a.size() > 4) {
        std::cout << "usage: fix_excel_dimensions [ROOT_DIR [ISSUE [COMPANY [OUTNAME]]]]\n"
                     "  defaults: templates/ quote tarvel issue\n";
        return a.size() > 4 ? 2 : 0;
    }
    try {
        adapter::fix_width_and_height(
            a.value(0, QStringLiteral("templates/")), a.value(1, QStringLiteral("quote")),
            a.value(2, QStringLiteral("tarvel")), a.value(3, QStringLiteral("issue")));
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "fix_excel_dimensions: " << e.what() << '\n';
        return 1;
    }
}
