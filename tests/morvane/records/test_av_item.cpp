// The part offer: keys, conditions, its dictionary, copies, look-ups and its Qt properties.
#include "RecordsFixture.h"
#include "morvane/KeyError.h"
#include "morvane/bot/data/AvItem.h"
#include "support/TestSupport.h"

using namespace morvane;
using namespace morvane::data;
using namespace rectest;

namespace {
// Fills in a host where a case names none, because creating an offer without one throws.
AvItemPtr offer(Json kw) {
    // A null argument, as from offer({}), works too: contains answers false and the assignment
    // below turns the null into an object.
    if (!kw.contains("host"))
        kw["host"] = "zerar";
    return AvItem::create(kw);
}
} // namespace

TEST(PartOffer, KeysFromPartNumberSupplierAndPrice) {
    struct Case {
        Json kwargs;
        QString key;
    };
    // The key is part number, supplier and price joined by single blanks, so an offer with nothing
    // set gives two blanks. The price goes in by its own text form: 12.0, "12.00" and 12 give
    // three different keys for one amount. Blanks and case inside the texts are kept, and a null
    // price is written as None.
    const std::vector<Case> cases = {
        {Json::object(), "  "},
        {{{"pn", "A1"}, {"supplier", "S"}, {"price", 12.0}}, "A1 S 12.0"},
        {{{"pn", "A1"}, {"supplier", "S"}, {"price", "12.00"}}, "A1 S 12.00"},
        {{{"pn", "A1"}, {"supplier", "S"}, {"price", 12}}, "A1 S 12"},
        {{{"pn", "A1"}, {"supplier", "S"}, {"price", 0.01}}, "A1 S 0.01"},
        {{{"pn", "A1"}, {"supplier", "S"}, {"price", nullptr}}, "A1 S None"},
        {{{"pn", "A1"}, {"supplier", "S"}, {"price", 1e-05}}, "A1 S 1e-05"},
        {{{"pn", "A1"}, {"supplier", "S"}, {"price", 1e16}}, "A1 S 1e+16"},
        {{{"pn", " a1 "}, {"supplier", "Sup Plier"}, {"price", 3.5}}, " a1  Sup Plier 3.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(offer(c.kwargs)->pk(), c.key) << c.kwargs.dump();
    // The placeholder for a part that was not found has a supplier text and a price of 0.01, so
    // its key is built from the same three parts as that of a real offer.
    EXPECT_EQ(AvItem::not_found(QStringLiteral("zerar"), QStringLiteral("MS-1"))->pk(),
              QStringLiteral("MS-1 Not found (Vandrelix) 0.01"));
    EXPECT_EQ(offer({{"pn", "A"}, {"qty", 1}, {"cond", "NE"}})->pk(), offer({{"pn", "A"}, {"qty", 9}})->pk())
        << "condition and quantity are no part of the key";
    EXPECT_THROW(offer({{"pn", 5}})->pk(), std::invalid_argument) << "a part number must be a text";
    EXPECT_THROW(offer({{"supplier", nullptr}})->convert_to_dict(), std::invalid_argument);
}

TEST(PartOffer, MadeWithTheHostAlone) {
    // The store is installed because the sync at the end needs one, and the row count then shows
    // that it wrote nothing.
    InstalledStore s;
    auto o = offer({});
    EXPECT_EQ(o->pn(), "");
    EXPECT_EQ(o->supplier(), "");
    EXPECT_EQ(o->price(), "");
    // Part number, supplier and price start as empty texts, but these fields start as null. The
    // difference matters when records are copied, since a null leaves the target field alone.
    for (const char* f : {"_qty", "_cond", "_cert", "_delivery", "_location"})
        EXPECT_TRUE(o->field(f).is_null()) << f;
    EXPECT_EQ(o->state(), AD_STATE_NEW);
    EXPECT_NO_THROW(o->validate_data());
    EXPECT_FALSE(o->property("remarks").isValid()) << "never set";
    EXPECT_EQ(o->property("pk").toString(), QStringLiteral("  "));
    // The list is compared in order, so moving a property declaration fails this check.
    EXPECT_EQ(o->properties(), (QStringList{"host", "pn", "desc", "supplier", "state", "qty", "remarks",
                                            "cond", "cert", "delivery", "location", "price", "pk", "link"}));
    // Three refusals: no host at all, a name the record has as a member but does not accept as a
    // field, and an unknown name.
    EXPECT_THROW(AvItem::create(Json{{"pn", "x"}}), std::invalid_argument);
    EXPECT_THROW(offer({{"get_by_id", 1}}), std::invalid_argument);
    EXPECT_THROW(offer({{"colour", "red"}}), std::invalid_argument);
    // An explicit null replaces the default empty text. The empty text passes validation, the null
    // does not.
    auto nulled = offer({{"pn", nullptr}});
    EXPECT_THROW(nulled->validate_data(), AssertionError);
    // Validation comes before the write, so the failed sync leaves the table empty.
    EXPECT_THROW(nulled->sync_with_db(), AssertionError);
    EXPECT_EQ(s.rows(), 0);
}

TEST(PartOffer, ConditionTextsBecomeCodesAndPrintTheirSteps) {
    struct Case {
        Json given;
        QString code;
        std::string printed;
    };
    // A known phrase is matched after trimming and lowering. Otherwise the text as given is split
    // at single blanks, and the word list is printed. One word gives its first two characters in
    // their own case, so "new" becomes "ne" and "it's" becomes "it". Two words give their initials
    // in capitals, so "as removed" becomes "AR". An empty word from a leading, trailing or double
    // blank leads to "NE": " new" splits into '' and 'new'.
    const std::vector<Case> cases = {
        {"Serviceable ", "SV", "Setting cond\nServiceable \nserviceable\n"},
        {"OVERHAULED", "OH", "Setting cond\nOVERHAULED\noverhauled\n"},
        {"overhaul", "OH", "Setting cond\noverhaul\noverhaul\n"},
        {"OH", "OH", "Setting cond\nOH\noh\n['OH']\n"},
        {"new", "ne", "Setting cond\nnew\nnew\n['new']\n"},
        {"NE", "NE", "Setting cond\nNE\nne\n['NE']\n"},
        {"as removed", "AR", "Setting cond\nas removed\nas removed\n['as', 'removed']\n"},
        {"new surplus", "NS", "Setting cond\nnew surplus\nnew surplus\n['new', 'surplus']\n"},
        {"two  blanks", "NE", "Setting cond\ntwo  blanks\ntwo  blanks\n['two', '', 'blanks']\n"},
        {" new", "NE", "Setting cond\n new\nnew\n['', 'new']\n"},
        {"new ", "NE", "Setting cond\nnew \nnew\n['new', '']\n"},
        {"", "", "Setting cond\n\n\n['']\n"},
        {"it's", "it", "Setting cond\nit's\nit's\n[\"it's\"]\n"},
    };
    for (const Case& c : cases) {
        // The start value "before" shows that the setter really wrote something, even where the
        // expected code is empty.
        auto o = offer({{"cond", "before"}});
        // A new capture is opened for each case after the offer is made, so the text compared
        // comes from the setter alone.
        vxtest::CaptureStdout out;
        const int n = emits(o.get(), [&] { o->set_cond(c.given); });
        EXPECT_EQ(o->cond(), c.code.toStdString()) << c.given.dump();
        EXPECT_EQ(out.text(), c.printed) << c.given.dump();
        EXPECT_EQ(n, 0) << "the accessor emits nothing";
    }
    auto o = offer({{"cond", "new"}});
    EXPECT_EQ(o->cond(), "new") << "the constructor keeps the text";
    vxtest::CaptureStdout out;
    // The value is printed before its type is refused, which is why the output still shows 5 while
    // the field keeps "new".
    EXPECT_THROW(o->set_cond(5), std::invalid_argument);
    EXPECT_EQ(o->cond(), "new");
    EXPECT_EQ(out.text(), "Setting cond\n5\n");
    // The unused keys are listed as null because a missing key can make the copy throw, while a
    // null is skipped.
    o->copy_db_object(Json{{"pn", "P"},
                           {"desc", nullptr},
                           {"supplier", nullptr},
                           {"qty", nullptr},
                           {"cond", "as new"},
                           {"cert", nullptr},
                           {"delivery", nullptr},
                           {"location", nullptr},
                           {"price", nullptr},
                           {"host", nullptr},
                           {"state", nullptr},
                           {"link", nullptr}});
    EXPECT_EQ(o->cond(), "as new") << "copies keep the stored text";
    // The Qt property writes the text as it is.
    o->setProperty("cond", QStringLiteral("overhauled"));
    EXPECT_EQ(o->cond(), "overhauled");
}

TEST(PartOffer, DictionaryAndCopies) {
    auto o = offer({{"pn", "P1"}, {"supplier", "Acme"}, {"price", 9.5}, {"qty", 3}, {"link", "/o/1"}});
    const Json d = o->convert_to_dict();
    // The JSON type keeps insertion order, so this checks the order of the entries as well as
    // their names.
    std::vector<std::string> keys;
    for (auto it = d.begin(); it != d.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"pn", "desc", "supplier", "qty", "cond", "cert", "delivery",
                                              "location", "price", "host", "pk", "state", "link"}));
    EXPECT_EQ(d["pk"], "P1 Acme 9.5");
    EXPECT_EQ(d["qty"], 3);
    EXPECT_EQ(d["price"], 9.5);

    auto copy = offer({{"price", "7"}});
    // Three entries differ from the source: a null price to be skipped, and a host and a state to
    // be taken over. The quantity of 3 checked below shows that the remaining entries travel
    // unchanged.
    Json in = d;
    in["price"] = nullptr;
    in["host"] = "satair";
    in["state"] = 2;
    copy->copy_db_object(in);
    EXPECT_EQ(copy->price(), "7") << "a null entry leaves the field";
    EXPECT_EQ(copy->host(), QStringLiteral("satair")) << "the dictionary's host moves the record";
    EXPECT_EQ(copy->state(), 2);
    EXPECT_EQ(copy->qty(), 3);

    auto partial = offer({});
    Json noLink = d;
    // The link is the last entry, so the copy has already changed the earlier fields when it
    // throws. There is no rollback, and a caller that catches the KeyError holds a half-copied
    // record.
    noLink.erase("link");
    EXPECT_THROW(partial->copy_db_object(noLink), KeyError);
    EXPECT_EQ(partial->pn(), "P1") << "the fields before the missing one are copied";
    EXPECT_EQ(partial->price(), 9.5);
}

TEST(PartOffer, LookupsByKeyAndByPartNumber) {
    InstalledStore s;
    auto probe = offer({});
    EXPECT_EQ(probe->get_item_by_pn(QStringLiteral("P")), nullptr) << "no space yet";
    std::vector<AvItemPtr> stored;
    for (const char* sup : {"first", "second", "third"}) {
        // One part number with three suppliers makes three keys, such as "P-1 second 1". A false
        // result from the sync means that the key was not stored before.
        stored.push_back(offer({{"pn", "P-1"}, {"supplier", sup}, {"price", 1}}));
        ASSERT_FALSE(stored.back()->sync_with_db());
    }
    // With several matches the earliest stored offer wins. The pointers are compared, so this
    // look-up returns the stored record itself, unlike the look-up by key below.
    EXPECT_EQ(probe->get_item_by_pn(QStringLiteral("P-1")), stored[0]);
    EXPECT_EQ(probe->get_item_by_pn(QStringLiteral("p-1")), nullptr) << "same case only";
    const AvItemPtr byKey = probe->get_by_pn_price_supplier(QStringLiteral("P-1 second 1"));
    EXPECT_NE(byKey, stored[1]) << "a copy, not the stored record";
    EXPECT_EQ(byKey->convert_to_dict(), stored[1]->convert_to_dict());
    // The exception is caught by hand because its text is checked too; ADD_FAILURE covers the case
    // that nothing is thrown.
    try {
        probe->get_by_pn_price_supplier(QStringLiteral("nope"));
        ADD_FAILURE();
    } catch (const AssertionError& e) {
        EXPECT_STREQ(e.what(), "Ad not found!: nope");
    }
    // Restored from the file: stamps on the record, none in the dictionary.
    State again(s.t.path());
    // A second state on the same file plays the part of a restarted program. The map tells it
    // which record class to build for each space.
    again.read_vectors_from_db({{QStringLiteral("zerar"), AvItem::record_class()}});
    const auto back = (*again.get_space(QStringLiteral("zerar")))[0];
    EXPECT_TRUE(back->created_at());
    EXPECT_TRUE(back->updated_at());
    EXPECT_FALSE(back->convert_to_dict().contains("updated_at"));
    EXPECT_EQ(back->convert_to_dict(), stored[0]->convert_to_dict());
}

TEST(PartOffer, AnOfferStoredWithoutAPriceComesBackUnderItsKey) {
    InstalledStore s;
    // The null price is the point of the test: it appears in the key as the text None, but must
    // stay a null in the stored data.
    auto o = offer({{"pn", "NP-1"}, {"supplier", "ACME"}, {"price", nullptr}});
    const QString key = o->pk();
    EXPECT_EQ(key, QStringLiteral("NP-1 ACME None"));
    ASSERT_FALSE(o->sync_with_db());
    State again(s.t.path());
    again.read_vectors_from_db({{QStringLiteral("zerar"), AvItem::record_class()}});
    // The space hands out records by their base type, so the cast is needed to reach the offer,
    // and the ASSERT guards the uses below.
    const auto back = std::dynamic_pointer_cast<AvItem>((*again.get_space(QStringLiteral("zerar")))[0]);
    ASSERT_TRUE(back);
    // If the null came back as an empty text, the rebuilt key would be "NP-1 ACME " and would no
    // longer match the stored "NP-1 ACME None".
    EXPECT_TRUE(back->convert_to_dict()["price"].is_null()) << "not \"\" after a restart";
    EXPECT_EQ(back->pk(), key);
    EXPECT_EQ(again.get_vector(QStringLiteral("zerar"), back), back) << "found by its own key";
    EXPECT_EQ(s.rows(), 1);
}

TEST(PartOffer, PropertiesReadFieldsAndEveryWriteEmits) {
    auto o = offer({{"pn", "P"}, {"price", 12.5}, {"qty", 2}});
    EXPECT_EQ(o->property("pn").toString(), QStringLiteral("P"));
    EXPECT_EQ(o->property("price").toDouble(), 12.5) << "the price is returned unconverted";
    EXPECT_EQ(o->property("price").userType(), QMetaType::Double);
    EXPECT_EQ(o->property("state").toInt(), 0);
    EXPECT_EQ(o->property("host").toString(), QStringLiteral("zerar"));
    EXPECT_FALSE(o->property("cert").isValid());
    EXPECT_EQ(emits(o.get(), [&] { o->setProperty("pn", QStringLiteral("P")); }), 1)
        << "an equal value emits too";
    EXPECT_EQ(emits(o.get(), [&] { o->setProperty("qty", 5); }), 1);
    EXPECT_EQ(o->qty(), 5);
    EXPECT_EQ(emits(o.get(), [&] { o->set_state(2); }), 1);
    // A copy compares before it signals, so copying a record's own dictionary is silent, whereas a
    // property write signals even for an equal value.
    EXPECT_EQ(emits(o.get(), [&] { o->copy_db_object(o->convert_to_dict()); }), 0) << "nothing changed";
    Json d = o->convert_to_dict();
    d["desc"] = "new text";
    // The dictionary has many entries, but just one differs, and one signal is raised.
    EXPECT_EQ(emits(o.get(), [&] { o->copy_db_object(d); }), 1);
    o->setProperty("location", QVariantList{1, QStringLiteral("a")});
    // A Qt list is stored as a JSON array whose elements keep their types, here a number and a
    // text.
    EXPECT_EQ(o->location(), Json::array({1, "a"}));
}
