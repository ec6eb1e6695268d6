/*
 * Checks the HTML reader from parsing to writing back, mostly by comparing small trees with the
 * exact elements, texts or errors expected. Three tests share one deliberately untidy page and
 * query its repaired tree by selector, by tag or by Query. The others build their own markup to
 * test nesting limits, text pieces, walk order and serialising. No state passes between tests, as
 * each parses its own document.
 */
#include "lib/html/HtmlDocument.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace vx::html;

namespace {

// Cells, rows, paragraphs and list items are left open on purpose, so the expected results follow
// the repaired tree and not the source. Adding an element here can change the counts and name
// lists in all three tests that parse it.
const char* const kPage = R"(<!DOCTYPE html>
<title>Offers</title>
<div id="main" class="box wide">
  <table class="results"><tr class="row"><td class="pn">A-1</td><td class="qty">5</td>
  <tr class="row sold"><td class="pn">B-2<td class="qty">0
  </table>
  <p>First <b>bold</b> text<p>Second
  <ul><li><a href="/x" data-id="7">X</a><li><a href="/y">Y</a></ul>
  <lightning-input lwc-abc="1"><span>inner</span></lightning-input>
  <script>var hidden = "<div>";</script>
  <!-- a comment -->
</div>
<div class="geetest_radar_tip">captcha</div>)";

// Turns each element into a short label, tag first, then #id, then the classes joined by dots, so
// a failed comparison is readable. The row with class "row sold" becomes "tr.row.sold", and a link
// without id or class is just "a". Order and duplicates are kept, so comparing lists also checks
// document order.
QStringList names(const std::vector<Element>& els) {
    QStringList out;
    for (const Element& e : els) {
        QString n = e.name();
        if (auto id = e.attr(QStringLiteral("id")))
            n += QLatin1Char('#') + *id;
        if (!e.classes().isEmpty())
            n += QLatin1Char('.') + e.classes().join(QLatin1Char('.'));
        out << n;
    }
    return out;
}

} // namespace

TEST(HtmlDocument, RepairsMarkupAsBrowsersDo) {
    const Document doc = Document::parse(QByteArray(kPage));
    EXPECT_EQ(doc.name(), QStringLiteral("[document]"));
    EXPECT_FALSE(doc.head().isNull()) << "head supplied";
    EXPECT_EQ(doc.title().text(), QStringLiteral("Offers"));
    // Unclosed cells and rows are closed; rows sit in the tbody the parser inserts.
    const auto rows = doc.select(QStringLiteral("table.results > tbody > tr"));
    // Stops the test on a wrong count, because the next line indexes rows[1].
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].find(QStringLiteral("td")).text(), QStringLiteral("B-2"));
    EXPECT_EQ(doc.find_all(QStringLiteral("p")).size(), 2u) << "a <p> closes the open one";
    EXPECT_EQ(doc.find(QStringLiteral("p")).text(), QStringLiteral("First bold text"));
    // string() has no value here because the paragraph mixes text with a <b> element; the <b>
    // holds a single text and so gives "bold".
    EXPECT_EQ(doc.find(QStringLiteral("p")).string(), std::nullopt);
    EXPECT_EQ(doc.find(QStringLiteral("b")).string(), QStringLiteral("bold"));
    EXPECT_FALSE(doc.find(QStringLiteral("div")).text().contains(QStringLiteral("hidden")))
        << "script text left out";
    EXPECT_FALSE(doc.find(QStringLiteral("div")).text().contains(QStringLiteral("comment")));
    EXPECT_EQ(doc.find(QStringLiteral("lightning-input")).find(QStringLiteral("span")).text(),
              QStringLiteral("inner"));
}

TEST(HtmlDocument, SelectorsOfTheSubset) {
    const Document doc = Document::parse(QByteArray(kPage));
    struct Case {
        const char* css;
        QStringList expected;
    };
    // Each row pairs a selector with the labels it must yield, in document order. "#main > tr" is
    // empty because a tbody and the table stand between the two, while "#main td.qty" reaches both
    // cells at any depth. "LI > A" shows that tag names match regardless of case, and "td  >  b"
    // finds nothing because the only <b> is inside a paragraph.
    const std::vector<Case> cases = {
        {"#main", {"div#main.box.wide"}},
        {".wide", {"div#main.box.wide"}},
        {"div.box.wide", {"div#main.box.wide"}},
        {"div.box.narrow", {}},
        {"tr.sold td.pn", {"td.pn"}},
        {"tr.row", {"tr.row", "tr.row.sold"}},
        {"#main > table", {"table.results"}},
        {"#main > tr", {}},
        {"#main td.qty", {"td.qty", "td.qty"}},
        {"a[href]", {"a", "a"}},
        {"a[data-id]", {"a"}},
        {"a[href=\"/y\"]", {"a"}},
        {"a[href='/x']", {"a"}},
        {"a[data-id=7]", {"a"}},
        {"a[href^=\"/\"]", {"a", "a"}},
        {"[lwc-abc]", {"lightning-input"}},
        {"LI > A", {"a", "a"}},
        {"ul li a, .geetest_radar_tip", {"a", "a", "div.geetest_radar_tip"}},
        {"#captcha-box", {}},
        {"*.pn", {"td.pn", "td.pn"}},
        {"td  >  b", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(doc.select(QString::fromLatin1(c.css))), c.expected) << c.css;
    EXPECT_EQ(doc.select_one(QStringLiteral("td.qty")).text(), QStringLiteral("5"));
    EXPECT_TRUE(doc.select_one(QStringLiteral(".none")).isNull());
    // Unsupported or incomplete selectors must throw, so that a caller can tell them from a valid
    // selector that matches nothing, such as ".none" above.
    for (const char* badCss : {"", "a:hover", "a + b", "a ~ b", "[x", "a >", "#", "a[x!=y]", "div,"})
        EXPECT_THROW(doc.select(QString::fromLatin1(badCss)), HtmlError) << badCss;
}

TEST(HtmlDocument, FindByTagAttributesClassAndText) {
    const Document doc = Document::parse(QByteArray(kPage));
    Query q;
    q.name = QStringLiteral("a");
    q.attrs = {{QStringLiteral("href"), QStringLiteral("/y")}};
    EXPECT_EQ(doc.find(q).text(), QStringLiteral("Y"));
    Query present;
    // An attribute paired with nullopt asks only that it be present, whatever its value; one of
    // the two links has data-id.
    present.attrs = {{QStringLiteral("data-id"), std::nullopt}};
    EXPECT_EQ(doc.find_all(present).size(), 1u);
    Query cls;
    // A single class name matches one word of the attribute, so "sold" finds the row whose class
    // is "row sold".
    cls.class_ = QStringLiteral("sold");
    EXPECT_EQ(names(doc.find_all(cls)), QStringList{"tr.row.sold"});
    Query whole;
    whole.class_ = QStringLiteral("box wide");
    EXPECT_EQ(doc.find_all(whole).size(), 1u) << "the whole class text matches too";
    Query text;
    text.name = QStringLiteral("td");
    text.string = QStringLiteral("A-1");
    EXPECT_EQ(doc.find_all(text).size(), 1u);
    Query limited;
    limited.name = QStringLiteral("td");
    // The page has four cells, so a result of three shows that the limit cut the search short.
    limited.limit = 3;
    EXPECT_EQ(doc.find_all(limited).size(), 3u);
    Query direct;
    direct.name = QStringLiteral("table");
    // Without recursion only direct children are tested: the table is a child of the first div,
    // but not of the document.
    direct.recursive = false;
    EXPECT_TRUE(doc.find(QStringLiteral("div")).find(direct));
    EXPECT_FALSE(doc.find(direct)) << "the document's own children are html only";
    EXPECT_EQ(doc.find(QStringLiteral("a")).get(QStringLiteral("data-id")), QStringLiteral("7"));
    EXPECT_EQ(doc.find(QStringLiteral("a")).parent().name(), QStringLiteral("li"));
    // Searching from a null element gives another null element, so chained lookups need no check
    // between steps.
    EXPECT_TRUE(Element().find(QStringLiteral("a")).isNull());
}

TEST(HtmlDocument, DeepDocumentsAreRefusedQuickly) {
    struct Case {
        const char* name;
        QByteArray html;
        bool refused;
    };
    // Writes n opening pieces and then n closing ones; an empty close leaves every element open.
    auto nest = [](const char* open, const char* close, int n) {
        QByteArray s;
        for (int i = 0; i < n; ++i)
            s += open;
        for (int i = 0; i < n; ++i)
            s += close;
        return s;
    };
    QByteArray manyRows = "<table>";
    for (int i = 0; i < 5000; ++i)
        manyRows += "<tr><td>x<td>y";
    // Each <li> closes the previous item along with the option and paragraph inside it, so 5,000
    // repeats stay shallow.
    QByteArray paragraphs;
    for (int i = 0; i < 5000; ++i)
        paragraphs += "<p>text <li>item <option>o";
    // </p> closes the paragraph but leaves the unclosed <b> to be reopened at the following text,
    // so every round adds a level. The ids differ because HTML parsing keeps at most three
    // identical formatting elements for reopening, which would otherwise hold the depth down.
    QByteArray reopened;
    for (int i = 0; i < 20000; ++i)
        reopened += "<p><b id=" + QByteArray::number(i) + "></p>x";
    // What counts is the depth of the tree, not the number of tags. HTML ignores the slash in
    // <div/>, so 20,000 of them nest, whereas <g/> inside svg closes itself and 5,000 become
    // siblings. Tags inside a script are plain text and add no depth.
    const std::vector<Case> cases = {
        {"20 000 nested divs", nest("<div>", "</div>", 20000), true},
        {"20 000 self-closed divs", nest("<div/>", "", 20000), true},
        {"500 nested divs", nest("<div>", "</div>", 500), false},
        {"5 000 table rows without end tags", manyRows, false},
        {"unclosed paragraphs, items and options", paragraphs, false},
        {"formatting elements reopened in every paragraph", reopened, true},
        {"deep svg with self-closed children", "<svg>" + nest("<g/>", "", 5000) + "</svg>", false},
        {"a script holding tags", "<script>" + nest("<div>", "", 20000) + "</script>", false},
    };
    for (const Case& c : cases) {
        QElapsedTimer t;
        t.start();
        if (c.refused) {
            EXPECT_THROW(Document::parse(c.html), HtmlError) << c.name;
        } else {
            EXPECT_NO_THROW(Document::parse(c.html)) << c.name;
        }
        // The time bound covers accepted and refused input alike, so a refusal that comes only
        // after long work fails too.
        EXPECT_LT(t.elapsed(), 5000) << c.name;
    }
}

TEST(HtmlDocument, StringsAreTheTextPiecesInOrder) {
    const Document doc = Document::parse(QByteArray("<div id=\"d\">\n  <span>A</span> mid <b>B<i>C</i></b>"
                                                    "<script>x()</script><!-- c --></div>"));
    Query q;
    q.name = QStringLiteral("div");
    q.attrs.push_back({QStringLiteral("id"), QStringLiteral("d")});
    const Element d = doc.find(q);
    EXPECT_EQ(d.strings(), (QStringList{QStringLiteral("\n  "), QStringLiteral("A"), QStringLiteral(" mid "),
                                        QStringLiteral("B"), QStringLiteral("C")}))
        << "white-space-only texts count, scripts and comments do not";
    // text() equals the pieces joined without a separator, here "\n  A mid BC", so no white space
    // is trimmed or added.
    EXPECT_EQ(d.strings().join(QString()), d.text());
    EXPECT_TRUE(Element().strings().isEmpty());
}

TEST(HtmlDocument, AWalkReportsElementsAndTextsInDocumentOrder) {
    const Document doc = Document::parse(
        QByteArray("<div id=d><b>Phone:</b><br>+1 <i>5</i><style>p{}</style><!-- c --><p></p></div>"));
    // "<b" records entering an element, "b>" leaving it, and a bare entry is text, so one list
    // shows both nesting and order. A void element such as <br> still gets both calls.
    QStringList seen;
    doc.find(QStringLiteral("div"))
        .walk({[&](const Element& e) { seen << "<" + e.name(); }, [&](const QString& t) { seen << t; },
               [&](const Element& e) { seen << e.name() + ">"; }});
    EXPECT_EQ(seen, (QStringList{"<b", "Phone:", "b>", "<br", "br>", "+1 ", "<i", "5", "i>", "<p", "p>"}))
        << "the element itself, styles and comments are not reported: " << seen.join(' ').toStdString();
    // A null element has nothing to visit, so the callback must not run and the list stays as it
    // was.
    Element().walk({[&](const Element&) { seen << "null"; }, {}, {}});
    EXPECT_FALSE(seen.contains("null"));
}

TEST(HtmlDocument, OuterHtmlReadsBackAsTheSameTree) {
    // The title decodes to say "hi" & <go>, which needs escaping when written back, and the
    // input's unquoted attributes must come out quoted.
    const QByteArray src("<!DOCTYPE html><p class=\"a b\" title='say \"hi\" &amp; &lt;go&gt;'>x &lt; y<br>"
                         "<input type=password value=secret></p><script>if (a < b) {}</script>");
    const Document doc = Document::parse(src);
    const QString html = doc.outer_html();
    EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html><html>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<br><input type=\"password\" value=\"secret\"></p>")))
        << "void elements have no end tag: " << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("if (a < b) {}"))) << "script text stays raw";
    const Document again = Document::parse(html);
    const Element p1 = doc.find(QStringLiteral("p"));
    const Element p2 = again.find(QStringLiteral("p"));
    EXPECT_EQ(p2.attr(QStringLiteral("title")), p1.attr(QStringLiteral("title")));
    EXPECT_EQ(p2.text(), p1.text());
    // Writing the second tree must reproduce the first output exactly. Escaping twice would show
    // here, as &amp; would grow to &amp;amp; on the next pass.
    EXPECT_EQ(again.outer_html(), html);
    EXPECT_EQ(doc.find(QStringLiteral("br")).outer_html(), QStringLiteral("<br>"));
}
