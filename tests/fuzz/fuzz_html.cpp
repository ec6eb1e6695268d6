// The HTML reader (depth estimate, fenced gumbo, the iterative walkers) and the clipboard-table
// reader over it. A case parses the input; a document that cannot be read must be a ParseError,
// and a document that is read must answer every walk and lookup. gumbo's own failed checks, a
// deep tree or a slow parse end in ParseError, never in the end of the process.
#include "fuzz/FuzzHarness.h"
#include "gui/parse/Parse.h"
#include "lib/html/HtmlDocument.h"

namespace {

void run(const QByteArray& input) {
    try {
        const vx::html::Document doc = vx::html::Document::parse(input);
        (void)doc.text();
        (void)doc.strings();
        const QString html = doc.outer_html();
        for (const vx::html::Element& e : doc.find_all(QStringLiteral("td")))
            (void)e.string();
        (void)doc.select(QStringLiteral("table tr > td, div.x [href], #a"));
        (void)doc.find(
            vx::html::Query{QStringLiteral("a"), {{QStringLiteral("href"), std::nullopt}}, {}, {}, true, 0});
        // What was read writes back as markup that reads again (as deep as the tree it came from).
        vx::html::ParseLimits again;
        again.max_depth = vx::html::kMaxHtmlDepth + 32;
        try {
            vx::html::Document::parse(html.toUtf8(), again);
        } catch (const vx::html::ParseError& e) {
            // gumbo may fail one of its own checks on markup it wrote the tree of (a refusal, as
            // on any input); any other refusal means the written form is wrong.
            if (std::string(e.what()).find("stopped the parser") == std::string::npos)
                throw vxfuzz::Failure(std::string("the written form of a read document cannot be read: ") +
                                      e.what());
        }
    } catch (const vx::html::ParseError&) {
    }
    try {
        (void)parse::parse_html_table(QString::fromUtf8(input));
    } catch (const parse::ParseError&) {
    }
}

QByteArray nested(const char* opening, const char* piece, int n) {
    return QByteArray(opening) + QByteArray(piece).repeated(n);
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_html";
    d.defaultCases = 3000;
    d.maxInputBytes = 256 * 1024;
    d.dictionary = {"<div>",
                    "</div>",
                    "<table>",
                    "<tr>",
                    "<td>",
                    "</td>",
                    "<th>",
                    "</table>",
                    "<p>",
                    "<li>",
                    "<b>",
                    "</b>",
                    "<a href=\"x\">",
                    "</a>",
                    "<svg>",
                    "</svg>",
                    "<math>",
                    "<mi>",
                    "<title>",
                    "<style>",
                    "</style>",
                    "<script>",
                    "</script>",
                    "<template>",
                    "</template>",
                    "<select>",
                    "<option>",
                    "<!--",
                    "-->",
                    "<!-->",
                    "<!DOCTYPE html>",
                    "<![CDATA[",
                    "]]>",
                    "'",
                    "\"",
                    "=",
                    "/>",
                    "<tbody>",
                    "<body>",
                    "</body>",
                    "<html>",
                    "<frameset>",
                    "<textarea>",
                    "<plaintext>",
                    "<foreignObject>",
                    "&amp;",
                    "&#x0;",
                    "\xef\xbf\xbd"};
    d.builtinSeeds = [] {
        return std::vector<QByteArray>{
            "<a><math><tbody><mi><template></template><th></tr><select></select></body>",
            nested("<div x'>", "<div>", 600),
            nested("<!-->", "<div>", 600),
            nested("<svg><title>", "<div>", 600),
            nested("<svg><style>", "<div>", 600),
            "<table><tr><td>AB-1<td>2<td>Valve</table>",
            "<div class=x><a href=/p id=a>P</a><table><tr><td>1</table></div>",
        };
    };
    d.run = run;
    return d;
}
