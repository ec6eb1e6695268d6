// The intake's mail page readers, the item-table style test, the cell and list texts and the
// marketplace mail's details over one page (also posted as the frame of a Proton message). A
// reader may refuse a page (ReaderError, parse::ParseError), never crash or hang.
#include "fuzz/FuzzHarness.h"
#include "gui/backend/intake/ItemExtraction.h"
#include "gui/backend/intake/MailReaders.h"
#include "gui/parse/Parse.h"

#include <QDir>
#include <QTemporaryDir>

namespace intake = gui::backend::intake;

namespace {

void run(const QByteArray& input) {
    // The Proton reader writes its trace file into the working folder.
    static QTemporaryDir work;
    static const bool moved = QDir::setCurrent(work.path());
    (void)moved;
    intake::Pages pages;
    try {
        pages.push_back(vx::html::Document::parse(input));
    } catch (const vx::html::ParseError&) {
        return;
    }
    pages.push_back(pages.front());
    const auto guarded = [](auto&& f) {
        try {
            f();
        } catch (const intake::ReaderError&) {
        } catch (const parse::ParseError&) {
        }
    };
    guarded([&] { (void)intake::google_parser(pages); });
    guarded([&] { (void)intake::proton_parser(pages, {QStringLiteral("generic@example.com")}); });
    guarded([&] { (void)intake::web_parser(pages); });
    guarded([&] { (void)parse::parse_partsbase_rfq_email(pages); });
    guarded([&] {
        for (const vx::html::Element& t : intake::find_table_with_estimated_td_and_style(pages.front()))
            (void)parse::table_rows(t, intake::item_cell_text);
        (void)intake::find_av_items_table(pages.front());
    });
    (void)intake::list_text(pages.front());
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_mail_pages";
    d.defaultCases = 2000;
    d.maxInputBytes = 256 * 1024;
    d.dictionary = {"<table>",
                    "<tr>",
                    "<td style=\"a\">",
                    "<td>",
                    "</td>",
                    "</table>",
                    "<h2 data-thread-perm-id>",
                    "<h2 data-legacy-thread-id>",
                    "<div data-message-id>",
                    "<img data-hovercard-id=\"\\\"a\\\"\">",
                    "<iframe data-subject=\"s\">",
                    "<div id=\"proton-root\">",
                    "<span class=\"message-recipient-item-address\">",
                    "<bdi class=\"message-recipient-item-label\">",
                    "Company:",
                    "RFQ #:",
                    "Email:",
                    "Alt Part No:",
                    "\\n",
                    "&nbsp;",
                    "<script>",
                    "<template>"};
    d.builtinSeeds = [] {
        return std::vector<QByteArray>{
            "<table><tr><td style=a>P/N<td style=b>Qty<tr><td>AB-1<td>2</table>",
            "<h2 data-legacy-thread-id=1>S</h2><img data-hovercard-id=x><div data-message-id=1>AB-1</div>",
        };
    };
    d.run = run;
    return d;
}
