// What the fence around gumbo costs: Document::parse (depth estimate, per-parse arena, time and
// memory limits, the tree's depth measured, the arena freed) against gumbo alone (its default
// allocator, gumbo_destroy_output) on the same page, in the same process. Goal: ratio <= 1.5.
//
// The page stands for a supplier's result page of about 1 MB: inline scripts and styles, a menu
// nested a few dozen levels, a results table of a few thousand rows with attributes and links.
//
// usage: html_bench [rounds]
#include "LoadAverage.h"
#include "lib/html/HtmlDocument.h"

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gumbo.h>
#include <vector>

namespace {

QByteArray supplier_page(qsizetype target) {
    QByteArray p =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Search results</title>\n";
    p += "<style>";
    for (int i = 0; i < 2000; ++i)
        p += ".c" + QByteArray::number(i) + "{margin:0 " + QByteArray::number(i % 17) + "px;color:#333}\n";
    p += "</style>\n<script>var cfg = {";
    for (int i = 0; i < 4000; ++i)
        p += "\"k" + QByteArray::number(i) + "\": \"<div>" + QByteArray::number(i * 7) + "</div>\",";
    p += "};</script></head>\n<body class=\"search\"><header id=\"top\">";
    for (int i = 0; i < 40; ++i)
        p += "<div class=\"menu level" + QByteArray::number(i) + "\"><ul><li><a href=\"/m/" +
             QByteArray::number(i) + "\">Menu &amp; item " + QByteArray::number(i) + "</a></li>";
    for (int i = 0; i < 40; ++i)
        p += "</ul></div>";
    p += "</header><main><table class=\"results\"><thead><tr><th>Part number<th>Description<th>Qty"
         "<th>Condition<th>Price</tr></thead><tbody>\n";
    int row = 0;
    while (p.size() < target - 200) {
        const QByteArray n = QByteArray::number(row++);
        p += "<tr class=\"row " + QByteArray(row % 2 ? "odd" : "even") + "\" data-id=\"" + n +
             "\"><td class=\"pn\"><a href=\"/part/MS20470AD4-" + n + "\">MS20470AD4-" + n +
             "</a></td><td class=\"desc\">Rivet, solid &mdash; universal head</td><td class=\"qty\">" +
             QByteArray::number(row % 500) +
             "</td><td class=\"cond\"><span title=\"New surplus\">NS</span>"
             "</td><td class=\"price\">$" +
             QByteArray::number(row % 97) + ".50<br><small>each</small></td></tr>\n";
    }
    p += "</tbody></table></main><footer><p>&copy; Supplier<p>Terms</footer></body></html>\n";
    return p;
}

template <typename F> double best_ms(int rounds, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2]; // the median
}

} // namespace

int main(int argc, char** argv) {
    const vxbench::LoadAverage loadAverage;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const QByteArray page = supplier_page(1024 * 1024);
    size_t sink = 0;
    const double gumbo = best_ms(rounds, [&] {
        GumboOptions o = kGumboDefaultOptions;
        o.max_errors = 0;
        GumboOutput* out = gumbo_parse_with_options(&o, page.constData(), static_cast<size_t>(page.size()));
        sink += out->root->v.element.children.length;
        gumbo_destroy_output(&o, out);
    });
    const double fenced = best_ms(rounds, [&] {
        const vx::html::Document doc = vx::html::Document::parse(page);
        sink += doc.body().children().size();
    });
    std::printf("page %lld bytes, %d rounds (median)\n", static_cast<long long>(page.size()), rounds);
    std::printf("gumbo alone      %8.2f ms\n", gumbo);
    std::printf("Document::parse  %8.2f ms\n", fenced);
    std::printf("ratio            %8.2f (goal <= 1.50)   [%zu]\n", fenced / gumbo, sink % 10);
    return 0;
}
