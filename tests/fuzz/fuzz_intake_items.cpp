// The intake's line readers over one posted page: the marketplace basket reader (offers into
// unsaved inventory records) and the item extraction (the styled item table, else the page's text)
// for the line classes of an RFQ, a quote and an order. A reader may refuse a page
// (parse::ParseError, PageNotUnderstood), never crash, hang or throw anything else; every line it
// gives is a record of the class asked for.
#include "fuzz/FuzzHarness.h"
#include "gui/backend/TransMaps.h"
#include "gui/backend/intake/ItemExtraction.h"
#include "gui/parse/Parse.h"
#include "object/models/DocumentModels.h"
#include "object/models/ItemModels.h"
#include "object/models/Models.h"
#include "object/view/Viewtify.h"
#include "object/view/model_list/RecordKind.h"
#include "plugin/providers/PageNotUnderstood.h"

#include <optional>
#include <string>

namespace intake = gui::backend::intake;

namespace {

void check_lines(const parse::Lines& lines, const QString& table) {
    for (const auto& line : lines) {
        if (!line)
            throw vxfuzz::Failure("a reader gave a null line");
        if (line->table_name() != table)
            throw vxfuzz::Failure("a line of the class " + line->table_name().toStdString() + " where " +
                                  table.toStdString() + " was asked");
    }
}

void run(const QByteArray& input) {
    // The record classes, with the defaults of an empty settings document (no database here).
    static const bool declared = [] {
        object::declare_base_models();
        object::init_item_models();
        object::init_document_models();
        return true;
    }();
    (void)declared;
    std::optional<vx::html::Document> parsed;
    try {
        parsed.emplace(vx::html::Document::parse(input));
    } catch (const vx::html::ParseError&) {
        return;
    }
    const vx::html::Document& page = *parsed;
    try {
        const parse::Lines offers = intake::basket_lines(page);
        check_lines(offers, gui::backend::av_item_map().at(QStringLiteral("batch")).create()->table_name());
        for (const auto& offer : offers)
            if (offer->property("remarks").toString() != QLatin1String("Partsbase Basket"))
                throw vxfuzz::Failure("a basket offer without its remarks");
    } catch (const plugin::providers::PageNotUnderstood&) {
    } catch (const parse::ParseError&) {
    }
    for (const char* kind : {"rfq", "quote", "po"}) {
        const object::RecordKind& cls = gui::backend::av_item_map().at(QString::fromLatin1(kind));
        try {
            check_lines(intake::get_av_item_list(page, QString(), cls), cls.create()->table_name());
        } catch (const parse::ParseError&) {
        }
    }
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_intake_items";
    d.defaultCases = 2000;
    d.maxInputBytes = 256 * 1024;
    d.dictionary = {"<table class=\"RFQBasket-table table\">",
                    "<tr class=\"rfqTableRow\">",
                    "<td>",
                    "</td>",
                    "<span>",
                    "<input value=\"2\">",
                    "<input>",
                    "<table>",
                    "<tr>",
                    "<td style=\"a\">",
                    "</table>",
                    "Part Number",
                    "Qty",
                    "Alt Part No:",
                    "P/N:",
                    "\\n",
                    "&nbsp;",
                    "1e400",
                    "-1",
                    "99999999999999999999"};
    d.builtinSeeds = [] {
        return std::vector<QByteArray>{
            "<table class='RFQBasket-table table'><tr><td><table><tr "
            "class=rfqTableRow><td>1<td>AB-1<td><span>S"
            "</span><td>VALVE<td>NE<td>-<td><input value=3></table></table>",
            "<table><tr><td style=a>Part Number<td style=b>Qty<tr><td>AB-1<td>2<tr><td>CD-2<td>x</table>",
            "<p>AB-1 2 EA</p><p>Alt Part No: CD-2</p>",
        };
    };
    d.run = run;
    return d;
}
