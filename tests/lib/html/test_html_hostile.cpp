// Markup that once ended the process or kept it busy for minutes: each is a clear ParseError within
// a bounded time, and the reader keeps working afterwards.
#include "lib/html/HtmlDocument.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>
#include <pthread.h>

using namespace vx::html;

namespace {

QByteArray hostile(const char* name) {
    QFile f(vxtest::fixture(QStringLiteral("hostile/") + QLatin1String(name)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

QByteArray repeat(const char* piece, int n) {
    QByteArray s;
    for (int i = 0; i < n; ++i)
        s += piece;
    return s;
}

// The message of the ParseError the parse ends in; empty when it parsed.
std::string parse_failure(const QByteArray& html, const ParseLimits& limits = {}) {
    try {
        Document::parse(html, limits);
    } catch (const ParseError& e) {
        return e.what();
    }
    return {};
}

void expect_reader_still_works() {
    const Document doc = Document::parse(QByteArray("<table><tr><td>A-1<td>5</table>"));
    EXPECT_EQ(doc.find(QStringLiteral("td")).text(), QStringLiteral("A-1"));
}

} // namespace

TEST(HtmlHostile, GumboFailingItsOwnCheckIsAParseErrorNotTheEndOfTheProcess) {
    const QByteArray html = hostile("html-gumbo-assert.html");
    ASSERT_FALSE(html.isEmpty());
    for (int round = 0; round < 3; ++round) {
        const std::string why = parse_failure(html);
        EXPECT_NE(why.find("stopped the parser"), std::string::npos) << why;
        EXPECT_NE(why.find("parser.c"), std::string::npos) << "the reason names gumbo's check: " << why;
        expect_reader_still_works();
    }
}

TEST(HtmlHostile, NestingTheDepthEstimateOnceMissedIsRefusedQuickly) {
    // html-depth-bypass.py N opening: the opening, then N "<div>".
    for (const char* opening :
         {"<div x'>", "<div x\">", "<!-->", "<!--->", "<svg><title>", "<svg><style>", "<math><style>"}) {
        QElapsedTimer t;
        t.start();
        const std::string why = parse_failure(opening + repeat("<div>", 200000));
        EXPECT_NE(why.find("nested deeper than 512"), std::string::npos) << opening << ": " << why;
        EXPECT_LT(t.elapsed(), 3000) << opening;
    }
    expect_reader_still_works();
    // What the estimate must still let through.
    for (const char* ok : {"<div title='a>b'>x</div>", "<!---->x", "<svg><title>t</title></svg><p>x",
                           "<style><div><div></style>", "<a x'=1 y=\"2\">z</a>"})
        EXPECT_EQ(parse_failure(ok), "") << ok;
}

TEST(HtmlHostile, WhatTheEstimateMissesIsBoundedByTimeAndByTheTreeBuilt) {
    ParseLimits noEstimate;
    noEstimate.prescan = false;
    // A tree deeper than allowed, found after parsing.
    EXPECT_NE(parse_failure(repeat("<div>", 2000), noEstimate).find("nested deeper than 512"),
              std::string::npos);
    // gumbo's time grows with the square of the depth: the parse's time limit ends it.
    ParseLimits quick = noEstimate;
    quick.time = std::chrono::milliseconds(300);
    QElapsedTimer t;
    t.start();
    const std::string slow = parse_failure(repeat("<div>", 200000), quick);
    EXPECT_NE(slow.find("took longer than 300 ms"), std::string::npos) << slow;
    EXPECT_LT(t.elapsed(), 3000);
    // And its memory limit.
    ParseLimits small;
    small.memory = 64 * 1024;
    const std::string big = parse_failure(repeat("<p class=x>text</p>", 20000), small);
    EXPECT_NE(big.find("needs more than"), std::string::npos) << big;
    expect_reader_still_works();
}

namespace {

struct WalkResult {
    qsizetype text = 0, strings = 0, html = 0, found = 0, selected = 0, walked = 0;
};

void* walk_deep_tree(void* arg) {
    auto* r = static_cast<WalkResult*>(arg);
    ParseLimits deep;
    deep.prescan = false;
    deep.max_depth = 20000;
    const Document doc = Document::parse(repeat("<div><span>x</span>", 8000), deep);
    r->text = doc.text().size();
    r->strings = doc.body().strings().size();
    r->html = doc.outer_html().size();
    r->found = static_cast<qsizetype>(doc.find_all(QStringLiteral("span")).size());
    r->selected = static_cast<qsizetype>(doc.select(QStringLiteral("div > span")).size());
    doc.walk({[r](const Element&) { ++r->walked; }, {}, {}});
    return nullptr;
}

} // namespace

TEST(HtmlHostile, TreeWalksNeedNoStackForDepth) {
    // On a thread with a small stack, a walk that recursed once per level would overflow.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    WalkResult r;
    pthread_t th;
    ASSERT_EQ(pthread_create(&th, &attr, &walk_deep_tree, &r), 0);
    pthread_join(th, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(r.text, 8000);
    EXPECT_EQ(r.strings, 8000);
    EXPECT_GT(r.html, 8000 * 24);
    EXPECT_EQ(r.found, 8000);
    EXPECT_EQ(r.selected, 8000);
    EXPECT_EQ(r.walked, 3 + 2 * 8000) << "html, head, body and every div and span";
}
