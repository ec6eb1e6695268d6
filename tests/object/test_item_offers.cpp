// Inventory offers: conversion of offer mappings, storing by the match key (also from two threads
// at once), suggestions, the quotable and long lead-time tests, and the description fill.
#include "ItemTestFixture.h"
#include "lib/orm/Query.h"
#include "object/models/InventoryItem.h"
#include "object/models/RFQItem.h"

#include <QDate>
#include <atomic>
#include <latch>
#include <thread>

using namespace object;

using itemtest::ItemDbTest;

namespace {

// The conversion takes an array, so the single object is wrapped in brackets and the first line of
// the result is moved out to the caller. at() checks the index: a conversion that yields no line
// ends in an exception instead of a read past the end.
std::unique_ptr<InventoryItem> offer(const char* json) {
    auto lines = InventoryItem::convert_json_arr_to_obj_arr(orm::Json::parse(std::string("[") + json + "]"));
    return std::move(lines.at(0));
}

TEST_F(ItemDbTest, OfferMappingsBecomeUnsavedStockLines) {
    auto line = offer(
        R"({"pn": "ab-1", "price": "1.234,56", "qty": 5, "desc": "", "cert": "FAA", "link": "http://x"})");
    // The part number is raised to upper case by the conversion itself, before anything is stored.
    EXPECT_EQ(line->pn(), QStringLiteral("AB-1"));
    EXPECT_DOUBLE_EQ(line->value(QStringLiteral("_price")).toDouble(), 1234.56);
    EXPECT_EQ(line->qty(), QStringLiteral("5"));
    EXPECT_EQ(line->desc(), QString()) << "an empty value leaves the default";
    // A key such as cert stays among the extras under its own name; it reaches the certificate
    // field only when update_or_create() stores the line, as the next test shows.
    EXPECT_EQ(line->extras().value(QStringLiteral("cert")).toString(), QStringLiteral("FAA"));
    EXPECT_TRUE(line->extras().contains(QStringLiteral("link")));
    // Without a primary key the line exists in memory only: converting an offer writes nothing.
    EXPECT_FALSE(line->has_pk());

    // A price text the rule reads no price from (none, or two numbers) stays as it came: the line
    // shows it, never a number the text does not hold.
    const std::vector<std::pair<const char*, QVariant>> prices{
        {R"({"price": "$1,200"})", 1200.0},
        {R"({"price": "12,50"})", 12.5},
        {R"({"price": "1,234.5"})", 1234.5},
        {R"({"price": 42})", 42.0},
        {R"({"price": "n/a"})", QStringLiteral("n/a")},
        {R"x({"price": "12.50 (MOQ 5)"})x", QStringLiteral("12.50 (MOQ 5)")},
        {R"({"price": "2 x 15.00"})", QStringLiteral("2 x 15.00")},
    };
    for (const auto& [json, expected] : prices) {
        auto l = offer(json);
        const QVariant got = l->value(QStringLiteral("_price"));
        EXPECT_EQ(got.userType(), expected.userType()) << json;
        if (expected.userType() == QMetaType::Double) {
            EXPECT_DOUBLE_EQ(got.toDouble(), expected.toDouble()) << json;
        } else {
            EXPECT_EQ(got, expected) << json;
            EXPECT_EQ(l->price(), expected.toString()) << json << ": the line shows the text";
        }
    }
    // Keys take effect in the order in which the mapping lists them. Here the price becomes 10 and
    // the condition NQ then sets it to 0; in the next mapping NQ comes first and the price of 10
    // replaces the zero. A parser that sorted the keys would put cond before price both times and
    // break the first expectation.
    auto nq = offer(R"({"price": "10", "cond": "NQ"})");
    EXPECT_EQ(nq->value(QStringLiteral("_price")).toDouble(), 0.0) << "NQ after the price zeroes it";
    auto later = offer(R"({"cond": "NQ", "price": "10"})");
    EXPECT_EQ(later->value(QStringLiteral("_price")).toDouble(), 10.0) << "a later price sets it again";
    EXPECT_EQ(offer(R"({"qty": 2.0})")->qty(), QStringLiteral("2.0")) << "a number keeps its float text";
    // Zero is a quantity like another and becomes "0", not an absent value. A JSON null is kept as
    // null, which differs from the empty text above that leaves the default in place.
    auto zero = offer(R"({"qty": 0, "remarks": null})");
    EXPECT_EQ(zero->qty(), QStringLiteral("0"));
    EXPECT_TRUE(orm::is_null(zero->value(QStringLiteral("_remarks"))));
}

// The steps build on one table and depend on their order: the total count of 1 holds only until
// AB-3 is stored, and the final step copies the line that the first one stored.
TEST_F(ItemDbTest, StoringTheSameOfferTwiceKeepsOneLine) {
    auto first = offer(R"({"pn": "AB-1", "price": "100", "supplier": "Acme", "qty": "5", "desc": "old",
                           "cond": "NE", "delivery": "2 weeks", "cert": "FAA 8130-3"})");
    // The result is a pair: the stored line, and a flag that is true when a new line was inserted
    // and false when a matching one was updated.
    auto [stored, created] = InventoryItem::update_or_create(*first);
    EXPECT_TRUE(created);
    EXPECT_EQ(stored->cert_source(), QStringLiteral("FAA 8130-3"))
        << "the extra cert becomes the certificate";
    EXPECT_FALSE(first->has_pk()) << "the given line stays unsaved";
    // This offer repeats part number, price, supplier and quantity and differs in description,
    // condition, delivery and certificate. Those four are therefore overwritten on the stored line
    // and do not make a second one.
    auto second = offer(R"({"pn": "AB-1", "price": "100", "supplier": "Acme", "qty": "5", "desc": "new",
                            "cond": "OH", "delivery": "3 weeks", "cert": "EASA F1"})");
    auto [again, created2] = InventoryItem::update_or_create(*second);
    EXPECT_FALSE(created2);
    EXPECT_EQ(InventoryItem::objects().count(), 1);
    EXPECT_EQ(again->desc(), QStringLiteral("new"));
    EXPECT_EQ(again->cond(), QStringLiteral("OH"));
    EXPECT_EQ(again->delivery(), QStringLiteral("3 weeks"));
    EXPECT_EQ(again->cert_source(), QStringLiteral("EASA F1"));
    EXPECT_EQ(again->location(), QStringLiteral("Partners")) << "no location: the default";
    // In a raw string the \n reaches the JSON parser as an escape, and the parser turns it into
    // the line feed that storing has to replace.
    auto typed = offer(R"({"pn": "AB-3", "price": "1", "cert": "FAA\n8130-3"})");
    EXPECT_EQ(InventoryItem::update_or_create(*typed).first->cert_source(), QStringLiteral("FAA 8130-3"))
        << "the certificate is written as a typed one: its line feed becomes a blank";
    auto cheaper = offer(R"({"pn": "AB-1", "price": "90", "supplier": "Acme", "qty": "5"})");
    EXPECT_TRUE(InventoryItem::update_or_create(*cheaper).second);
    // The filter is needed because AB-3 is in the table too: the two AB-1 lines are those priced
    // 100 and 90.
    EXPECT_EQ(InventoryItem::objects().filter(QStringLiteral("_pn"), QStringLiteral("AB-1")).count(), 2)
        << "another price is another offer";

    // An offer whose price text holds two numbers is refused by that text; nothing is stored.
    auto glued = offer(R"x({"pn": "AB-9", "price": "12.50 (MOQ 5)", "supplier": "Acme", "qty": "5"})x");
    // A try block is used instead of EXPECT_THROW because the message is examined: it has to quote
    // the offending price text in full, in single quotes. An exception of another type is not
    // caught here and fails the test.
    try {
        InventoryItem::update_or_create(*glued);
        ADD_FAILURE() << "an offer without a price was stored";
    } catch (const orm::FieldError& e) {
        EXPECT_NE(std::string(e.what()).find("'12.50 (MOQ 5)'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(InventoryItem::objects().filter(QStringLiteral("_pn"), QStringLiteral("AB-9")).count(), 0);

    // Conversion has already turned the 50 into 0 because cond follows price, so the line is
    // stored with price 0. This zero counts as a price, unlike the unreadable text above, which is
    // refused.
    auto nq = offer(R"({"pn": "AB-2", "price": "50", "cond": "NQ", "supplier": "Acme"})");
    auto [nqStored, nqNew] = InventoryItem::update_or_create(*nq);
    EXPECT_TRUE(nqNew) << "a no-quote offer can be stored";
    EXPECT_EQ(nqStored->value(QStringLiteral("_price")).toDouble(), 0.0);
    // The same object can be passed again since storing leaves it unsaved; the lookup finds the
    // line by 0, not by the 50 of the mapping.
    EXPECT_FALSE(InventoryItem::update_or_create(*nq).second) << "and is matched by its stored price 0";

    // A second row with the same match values is made by hand, because update_or_create() would
    // update the existing row. The copy must lose its key and both id values before save(), or it
    // would still carry the identity of the stored line and not become a row of its own.
    InventoryItem twin;
    twin.assign_fields(*stored);
    twin.set_pk(QVariant());
    twin.set_value(QStringLiteral("id"), QVariant());
    twin.set_value(QStringLiteral("item_ptr"), QVariant());
    twin.save();
    auto third = offer(R"({"pn": "AB-1", "price": "100", "supplier": "Acme", "qty": "5", "desc": "newest"})");
    // With two candidates the call throws instead of choosing one, and it does so before either
    // description is changed.
    EXPECT_THROW(InventoryItem::update_or_create(*third), orm::MultipleObjectsReturned);
    EXPECT_EQ(InventoryItem::objects().filter(QStringLiteral("_desc"), QStringLiteral("newest")).count(), 0)
        << "nothing changes when two stored lines match";
}

// Each round uses a fresh part number, RACE-0 to RACE-7, since the contest exists only while no
// line is stored yet. One thread has to create the line and the other has to end up with that same
// line, without a duplicate and without an error.
TEST_F(ItemDbTest, TwoThreadsStoringTheSameNewOfferCreateOneLine) {
    constexpr int rounds = 8;
    // Both workers may add to this counter at the same moment, hence the atomic.
    std::atomic<int> failures{0};
    for (int round = 0; round < rounds; ++round) {
        // A latch cannot be reset, so each round needs its own. The workers hold it and the round
        // number by reference, which is valid because both are joined before the round ends.
        std::latch start(2);
        auto work = [&] {
            try {
                auto line =
                    offer(QStringLiteral(R"({"pn": "RACE-%1", "price": "10", "supplier": "S", "qty": "1"})")
                              .arg(round)
                              .toUtf8()
                              .constData());
                // The offer is converted before the wait, so both threads leave this point
                // together and go straight to the store. Waiting earlier would let differences in
                // parsing time spread the two calls apart.
                start.arrive_and_wait();
                InventoryItem::update_or_create(*line);
            } catch (...) {
                // An exception that leaves a thread function terminates the whole program, so it
                // is counted here and judged after the joins.
                ++failures;
            }
            // Placed after the catch block, this runs in the worker on success and on failure, so
            // the thread does not end with its connection open.
            orm::close_connection();
        };
        std::thread a(work), b(work);
        a.join();
        b.join();
    }
    // One line per part number is not enough: the thread that comes second must also return
    // normally, not with a duplicate-key error.
    EXPECT_EQ(failures.load(), 0);
    for (int round = 0; round < rounds; ++round)
        EXPECT_EQ(InventoryItem::objects()
                      .filter(QStringLiteral("_pn"), QStringLiteral("RACE-%1").arg(round))
                      .count(),
                  1)
            << "round " << round;
}

// Of the six lines, AB-12 drops out for its price of 0, ab-13 for its case and XAB-1 because AB is
// not at its start. AB-1 leads as the shortest although it is the oldest; AB-11 and AB-10 are
// equally long, so the newer date decides.
TEST_F(ItemDbTest, SuggestionsArePrefixMatchesShortestAndNewestFirst) {
    struct Stock {
        const char* pn;
        double price;
        QDate date;
    };
    // The date is read once, so the offsets stay consistent even if midnight passes during the
    // test.
    const QDate today = QDate::currentDate();
    const std::vector<Stock> stock{{"AB-10", 5, today.addDays(-2)},
                                   {"AB-11", 5, today},
                                   {"AB-1", 5, today.addDays(-9)},
                                   {"AB-12", 0, today},
                                   {"ab-13", 5, today},
                                   {"XAB-1", 5, today}};
    for (const auto& s : stock) {
        // The fields are set directly, not through the offer conversion, which would turn ab-13
        // into upper case and spoil the case check.
        InventoryItem line;
        line.set_value(QStringLiteral("_pn"), QString::fromLatin1(s.pn));
        line.set_value(QStringLiteral("_price"), s.price);
        line.set_value(QStringLiteral("_date"), s.date);
        line.save();
    }
    QStringList got;
    // The blanks around the prefix are cut off before matching; otherwise nothing would be found.
    for (const auto& l : InventoryItem::suggest(QStringLiteral("  AB ")))
        got << l->pn();
    EXPECT_EQ(got, (QStringList{"AB-1", "AB-11", "AB-10"}));
    EXPECT_TRUE(InventoryItem::suggest(QStringLiteral("ab ")).size() == 1u) << "the prefix is case-sensitive";
    EXPECT_EQ(InventoryItem::suggest(QString()).size(), 5u) << "an empty prefix: every line with a price";
    // In an SQL LIKE pattern an unescaped underscore stands for one arbitrary character, so "AB_"
    // would then match AB-1, AB-10 and AB-11.
    EXPECT_TRUE(InventoryItem::suggest(QStringLiteral("AB_")).empty()) << "an underscore is no wildcard";
}

// get_desc() looks for an RFQ line with the same part number and sets the description on the
// object in memory.
TEST_F(ItemDbTest, AnEmptyDescriptionTakesThatOfAnRfqLine) {
    RFQItem rfqLine;
    rfqLine.set_value(QStringLiteral("_pn"), QStringLiteral("D-9"));
    rfqLine.set_value(QStringLiteral("_desc"), QStringLiteral("Duct"));
    rfqLine.save();
    InventoryItem empty;
    empty.set_value(QStringLiteral("_pn"), QStringLiteral("D-9"));
    empty.get_desc();
    EXPECT_EQ(empty.desc(), QStringLiteral("Duct"));
    // Two blanks are not an empty description, so the text stays and "Duct" is not taken over.
    InventoryItem blanks;
    blanks.set_value(QStringLiteral("_pn"), QStringLiteral("D-9"));
    blanks.set_value(QStringLiteral("_desc"), QStringLiteral("  "));
    blanks.get_desc();
    EXPECT_EQ(blanks.desc(), QStringLiteral("  "));
    // No RFQ line has this part number, so the description stays empty and no error is raised.
    InventoryItem other;
    other.set_value(QStringLiteral("_pn"), QStringLiteral("NONE"));
    other.get_desc();
    EXPECT_EQ(other.desc(), QString());
    EXPECT_FALSE(other.has_pk()) << "nothing is saved";
}

// The inputs are variants so that a row can hold a null, such as a line without a supplier, beside
// an empty text.
struct QuotableCase {
    const char* name;
    QVariant price;
    QVariant supplier;
    QVariant cond;
    QVariant remarks;
    bool quotable;
};

TEST(InventoryOffers, QuotableAndLongLeadTimeTables) {
    itemtest::load_models_once();
    // Each row departs from the ordinary one in a single field, so a failing name points to the
    // condition at fault. A price of -5 is still quotable: the price test excludes zero, not
    // negative values. The supplier name is compared with its case.
    const std::vector<QuotableCase> cases{
        {"ordinary", 10.0, "Acme", "NE", QVariant(), true},
        {"price 0", 0.0, "Acme", "NE", QVariant(), false},
        {"negative price", -5.0, "Acme", "NE", QVariant(), true},
        {"partsbase", 10.0, "partsbase", "NE", QVariant(), false},
        {"PartsBase", 10.0, "PartsBase", "NE", QVariant(), true},
        {"no supplier", 10.0, QVariant(), "NE", QVariant(), false},
        {"empty condition", 10.0, "Acme", "", QVariant(), false},
        {"suppliers available", 10.0, "Acme", "NE", "3 suppliers available", false},
    };
    for (const auto& c : cases) {
        InventoryItem line;
        line.set_value(QStringLiteral("_price"), c.price);
        line.set_value(QStringLiteral("_supplier"), c.supplier);
        line.set_value(QStringLiteral("_cond"), c.cond);
        line.set_value(QStringLiteral("_remarks"), c.remarks);
        EXPECT_EQ(line.is_quotable(), c.quotable) << c.name;
    }
    // An empty optional means that no answer is possible, which is distinct from false. The limit
    // lies above 30 days, and a range counts by its first number: "2-3 weeks" is read as 2.
    const std::vector<std::pair<QString, std::optional<bool>>> lead{
        {"31 days", true}, {"30 days", false}, {"2-3 weeks", false}, {"3 Weeks", false},
        {"1 month", true}, {"Stock", false},   {"", std::nullopt},
    };
    for (const auto& [delivery, expected] : lead) {
        InventoryItem line;
        // Price, supplier and condition make the line quotable first, so the delivery text alone
        // decides the answer.
        line.set_value(QStringLiteral("_price"), 10.0);
        line.set_value(QStringLiteral("_supplier"), QStringLiteral("Acme"));
        line.set_value(QStringLiteral("_cond"), QStringLiteral("NE"));
        line.set_value(QStringLiteral("_delivery"), delivery);
        EXPECT_EQ(line.is_lt(), expected) << delivery.toStdString();
    }
    // The same "31 days" gave true above; here price, supplier and condition are not set, and that
    // outweighs the delivery text.
    InventoryItem notQuotable;
    notQuotable.set_value(QStringLiteral("_delivery"), QStringLiteral("31 days"));
    EXPECT_EQ(notQuotable.is_lt(), std::nullopt) << "a line that is not quotable has no lead-time answer";
}

} // namespace
