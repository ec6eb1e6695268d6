// Ads and their flags, licence-register entries made both ways, pages and their digests, and the
// generic object record.
#include "RecordsFixture.h"
#include "morvane/KeyError.h"
#include "morvane/bot/data/Ad.h"
#include "morvane/bot/data/Business.h"
#include "morvane/bot/data/HtmlPage.h"
#include "morvane/bot/data/Object.h"

#include <QDate>
#include <QRegularExpression>

using namespace morvane;
using namespace morvane::data;
using namespace rectest;

namespace {
// The expected key lists in the tests are not alphabetical, so comparing them with this result
// pins the order of the entries as well as their names.
std::vector<std::string> keys_of(const Json& d) {
    std::vector<std::string> out;
    for (auto it = d.begin(); it != d.end(); ++it)
        out.push_back(it.key());
    return out;
}
} // namespace

TEST(ClassifiedAd, FlagsFromTitleAndLocation) {
    // A case names just the flags that must be true; the inner loop takes a flag missing from set
    // as expected false, so a case also catches flags raised by mistake.
    struct Case {
        QString title, location;
        std::vector<std::string> set; // the flags that are true
    };
    // The rows pin matching that ignores case, umlauts included (OBERKRÄMER), and looks at title
    // and location together: "Altbau Treptow" with "Ost" sets IS_BAD_LOCATION, while "Berlin
    // Treptow" without "Ost" sets nothing. For IS_SHARED, "Newgate Street" counts and "Zimmer in
    // WG-Wohnung, wg" does not, so neither a plain substring search for "wg" nor a whole-word
    // search would satisfy the table.
    const std::vector<Case> cases = {
        {"", "", {}},
        {"Tauschwohnung", "Mitte", {"IS_EXCHANGE"}},
        {"Nice flat to SWAP", "", {"IS_EXCHANGE"}},
        {"Zwischenmiete für 3 Monate", "", {"IS_UNDER_LEASE"}},
        {"für KURZE ZEIT", "", {"IS_UNDER_LEASE"}},
        {"Wohnung ab Jahresende", "", {"IS_UNDER_LEASE"}},
        {"WG Zimmer", "", {"IS_SHARED"}},
        {"Zimmer in WG-Wohnung, wg", "", {}},
        {"Newgate Street", "", {"IS_SHARED"}},
        {"Wohnung mit WBS", "", {"IS_WBS"}},
        {"RESERVIERT", "", {"IS_RESERVED"}},
        {"Altbau", "Berlin Treptow", {}},
        {"Altbau Treptow", "Ost", {"IS_BAD_LOCATION"}},
        {"Altbau", "Treptow Ost", {"IS_BAD_LOCATION"}},
        {"Haus", "OBERKRÄMER", {"IS_BAD_LOCATION"}},
        {"Haus", "Veltener Str.", {"IS_BAD_LOCATION"}},
        {"Lichterfelde-West", "", {"IS_BAD_LOCATION"}},
        {"Studentenwohnung", "", {"IS_FOR_STUDENTS"}},
        {"WG für Studenten, 6 Wochen",
         "Spandau",
         {"IS_UNDER_LEASE", "IS_SHARED", "IS_BAD_LOCATION", "IS_FOR_STUDENTS"}},
    };
    // The order matters: keys_of(flags) is compared with this list as a whole, so a new, renamed
    // or moved flag has to be entered here too.
    const std::vector<std::string> names = {"IS_EXCHANGE", "IS_UNDER_LEASE",  "IS_SHARED",      "IS_WBS",
                                            "IS_RESERVED", "IS_BAD_LOCATION", "IS_FOR_STUDENTS"};
    for (const Case& c : cases) {
        auto ad = Ad::create(
            Json{{"host", "ebay"}, {"title", c.title.toStdString()}, {"location", c.location.toStdString()}});
        const Json flags = ad->apply_filters();
        EXPECT_EQ(keys_of(flags), names);
        for (const std::string& n : names) {
            const bool want = std::find(c.set.begin(), c.set.end(), n) != c.set.end();
            EXPECT_EQ(flags[n].get<bool>(), want)
                << c.title.toStdString() << " / " << c.location.toStdString() << ": " << n;
        }
        // After apply_filters the same seven flags can also be read through the Qt property, as a
        // map.
        EXPECT_EQ(ad->property("filters").toMap().size(), 7);
    }
    // A null title is refused, whereas the empty title of the first case gives seven false flags.
    // convert_to_dict refuses it as well, since the dictionary carries the flags under "filters".
    auto noTitle = Ad::create(Json{{"host", "ebay"}, {"title", nullptr}});
    EXPECT_THROW(noTitle->apply_filters(), std::invalid_argument);
    EXPECT_THROW(noTitle->convert_to_dict(), std::invalid_argument);
}

TEST(ClassifiedAd, DictionaryCopiesChecksAndLookups) {
    InstalledStore s;
    auto blank = Ad::create_for(QStringLiteral("ebay"));
    // Nobody has called apply_filters on this ad, yet the dictionary comes with a "filters" entry
    // holding computed flags.
    const Json d = blank->convert_to_dict();
    EXPECT_EQ(keys_of(d), (std::vector<std::string>{"price", "size", "rooms", "host", "link", "location",
                                                    "date", "state", "title", "entry_date", "filters"}));
    EXPECT_EQ(d["date"], "");
    for (auto it = d["filters"].begin(); it != d["filters"].end(); ++it)
        EXPECT_FALSE(it.value().get<bool>());
    EXPECT_EQ(blank->pk(), QString());
    EXPECT_EQ(blank->filters(), d["filters"]) << "the flags are kept once computed";
    // This checks only the shape, six two-digit groups such as 01/02/03 04:05:06, because the
    // value depends on when the ad was made.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(QString::fromStdString(blank->entry_date().get<std::string>()))
                    .hasMatch());
    EXPECT_EQ(blank->get_filters().size(), 7);
    // properties() has its own order, different from that of the dictionary, and it lists
    // entry_date although the next check shows that Qt's meta-object does not know that name.
    EXPECT_EQ(blank->properties(), (QStringList{"entry_date", "price", "host", "link", "location", "date",
                                                "rooms", "size", "state", "title", "filters"}));
    EXPECT_FALSE(blank->metaObject()->indexOfProperty("entry_date") >= 0) << "not a Qt property";

    auto ad = Ad::create(Json{{"host", "ebay"}, {"link", "/x"}, {"price", 12.5}, {"date", "Heute, 10:00"}});
    // The number given at creation is turned into text only on the property path; price() still
    // compares equal to a number at the end of this test.
    EXPECT_EQ(ad->property("price").toString(), QStringLiteral("12.5")) << "the ad's price reads as text";
    // A date starting with "Heute" comes out with the current day in its place: on 5 March 2024,
    // "Heute, 10:00" would read "05.03.2024, 10:00".
    EXPECT_EQ(ad->convert_to_dict()["date"],
              (QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(", 10:00"))
                  .toStdString());

    // Copy: eight entries through the setters (one signal each), state, entry date and flags silently.
    auto target = Ad::create_for(QStringLiteral("ebay"));
    // The dictionary has eleven entries; without state, entry_date and filters, eight are left to
    // signal. State and entry date get values the target does not have yet, so that their silent
    // copy can still be seen.
    Json in = ad->convert_to_dict();
    in["state"] = 2;
    in["entry_date"] = "01/02/03 04:05:06";
    EXPECT_EQ(emits(target.get(), [&] { target->copy_db_object(in); }), 8);
    EXPECT_EQ(target->state(), 2);
    EXPECT_EQ(target->entry_date(), "01/02/03 04:05:06");
    in["state"] = nullptr;
    // The earlier copy left the state at 2. Moving it to 1 first shows that the null neither
    // resets the state nor brings back a previous value.
    target->set_state(1);
    target->copy_db_object(in);
    EXPECT_EQ(target->state(), 1) << "a null state keeps the current one";
    // An entry may be null but not absent: a dictionary without "size" is refused with a KeyError.
    in.erase("size");
    EXPECT_THROW(target->copy_db_object(in), KeyError);

    struct Check {
        const char* field;
        const char* message;
    };
    for (const Check& c : {Check{"price", "Error. Price is missing from ad object"},
                           Check{"link", "Error. Ad links is missing from ad object"}}) {
        // The field has to be an explicit null to fail validation; the blank ad, whose texts are
        // merely empty, passes below.
        auto a = Ad::create(Json{{"host", "ebay"}, {c.field, nullptr}});
        try {
            a->validate_data();
            ADD_FAILURE() << c.field;
        } catch (const AssertionError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_NO_THROW(blank->validate_data()) << "empty texts pass";

    // Copying the ad's own dictionary back with an old entry date gives it a time that no ad made
    // during this run can have, so the later checks can tell a kept date from a fresh one.
    Json first = ad->convert_to_dict();
    first["entry_date"] = "01/01/01 01:01:01";
    ad->copy_db_object(first);
    // False means that no stored ad was found under this key. It is an ASSERT because the lookups
    // that follow need the row.
    ASSERT_FALSE(ad->sync_with_db());
    // The lookup goes through another ad of the same host and hands back a separate object with
    // the stored values, not the one that was synced. A link that is not stored throws instead of
    // giving null.
    const AdPtr found = blank->get_by_link(QStringLiteral("/x"));
    EXPECT_NE(found, ad);
    EXPECT_EQ(found->entry_date(), ad->entry_date());
    EXPECT_THROW(blank->get_by_link(QStringLiteral("/none")), AssertionError);

    // Found again later: the stored ad keeps the time it was first seen.
    auto again = Ad::create(Json{{"host", "ebay"}, {"link", "/x"}, {"price", 13}});
    // The sync works in both directions: the new ad takes over the stored entry date, and the ad
    // synced earlier receives the new price, so ad->price() turns from 12.5 to 13.
    EXPECT_TRUE(again->sync_with_db());
    EXPECT_EQ(again->entry_date(), "01/01/01 01:01:01");
    EXPECT_EQ(ad->entry_date(), "01/01/01 01:01:01");
    EXPECT_EQ(ad->price(), 13);
}

TEST(LicenceRegister, BothFactoriesFieldsAndCopies) {
    InstalledStore s;
    auto blank = Business::create(Json{{"host", "dubai"}});
    const Json d = blank->convert_to_dict();
    EXPECT_EQ(keys_of(d),
              (std::vector<std::string>{"license_no", "trade_name_no", "issue_date", "host", "link",
                                        "expiry_date", "company_name", "state", "activities", "filters"}));
    EXPECT_EQ(d["host"], "dubai");
    EXPECT_EQ(d["state"], 0);
    // Licence entries have no flags of their own, so "filters" is an empty object here, unlike the
    // seven entries of an ad.
    EXPECT_EQ(d["filters"], Json::object());
    // Without a licence number the key is a null string, not merely an empty one; the end of this
    // test relies on such an entry being refused by the file.
    EXPECT_TRUE(blank->pk().isNull());

    struct Made {
        const char* name;
        std::function<BusinessPtr()> make;
    };
    // Five ways to build the same entry. The positional orders differ: create_args takes the
    // company name sixth and the host eighth, create_package takes the host second and the company
    // name seventh. Values moved from one call to the other without reordering would land in the
    // wrong fields.
    const std::vector<Made> ways = {
        {"own class by name",
         [] {
             return Business::create({{"license_no", "L1"}, {"company_name", "C"}, {"host", "dubai"}});
         }},
        {"own class, host eighth",
         [] {
             return Business::create_args(
                 Json::array({"L1", nullptr, nullptr, nullptr, nullptr, "C", nullptr, "dubai"}));
         }},
        {"package class, host second",
         [] {
             return Business::create_package(
                 Json::array({"L1", "dubai", nullptr, nullptr, nullptr, nullptr, "C"}));
         }},
        {"package class by name",
         [] {
             return Business::create_package(
                 Json(), {{"host", "dubai"}, {"license_no", "L1"}, {"company_name", "C"}});
         }},
        {"package record class",
         [] {
             return std::static_pointer_cast<Business>(Business::package_record_class()(
                 {{"host", "dubai"}, {"license_no", "L1"}, {"company_name", "C"}}));
         }},
    };
    for (const Made& m : ways) {
        const BusinessPtr b = m.make();
        EXPECT_EQ(b->host(), QStringLiteral("dubai")) << m.name;
        EXPECT_EQ(b->pk(), QStringLiteral("L1")) << m.name;
        EXPECT_EQ(b->company_name(), "C") << m.name;
    }
    // Nine values are too many for either factory. The host sits in its proper place in both
    // lists, eighth and second, so a missing host is not what causes the throw.
    EXPECT_THROW(Business::create_args(Json::array({1, 2, 3, 4, 5, 6, 7, "h", 9})), std::invalid_argument);
    EXPECT_THROW(Business::create_package(Json::array({1, "h", 3, 4, 5, 6, 7, 8, 9})), std::invalid_argument);
    // An unknown name is refused rather than ignored, and so is a host given both by position and
    // by name.
    EXPECT_THROW(Business::create({{"host", "dubai"}, {"owner", "x"}}), std::invalid_argument);
    EXPECT_THROW(Business::create_package(Json::array({"L", "dubai"}), {{"host", "x"}}),
                 std::invalid_argument);
    EXPECT_THROW(Business::create(Json::object()), std::invalid_argument) << "no host";

    // The blank entry never got a company name, which fails validation; an empty text, tried next,
    // counts as present.
    try {
        blank->validate_data();
        ADD_FAILURE();
    } catch (const AssertionError& e) {
        EXPECT_STREQ(e.what(), "Error. company_name is missing from business object");
    }
    auto empty = Business::create({{"host", "dubai"}, {"company_name", ""}});
    EXPECT_NO_THROW(empty->validate_data());

    // Copy: every present entry but state through its setter.
    auto target = Business::create({{"host", "dubai"}, {"issue_date", "2020"}});
    // Nine entries, of which state is copied without a signal and the null issue_date is skipped,
    // make seven signals, and the target keeps "2020". Once issue_date has a value the same copy
    // makes eight.
    Json in = {{"license_no", "L9"},   {"host", "dubai"},       {"link", "/l"},
               {"trade_name_no", "T"}, {"issue_date", nullptr}, {"expiry_date", "2030"},
               {"state", 2},           {"company_name", "Co"},  {"activities", "A"}};
    EXPECT_EQ(emits(target.get(), [&] { target->copy_db_object(in); }), 7);
    EXPECT_EQ(target->issue_date(), "2020");
    EXPECT_EQ(target->state(), 2);
    in["issue_date"] = "2021";
    EXPECT_EQ(emits(target.get(), [&] { target->copy_db_object(in); }), 8)
        << "emits even when nothing changes";

    auto stored = Business::create({{"host", "dubai"}, {"license_no", "L9"}, {"company_name", "Co"}});
    ASSERT_FALSE(stored->sync_with_db());
    auto copy = Business::create({{"host", "dubai"}});
    // A full round trip: whatever convert_to_dict writes, copy_db_object must be able to read
    // back, so a field added to one has to be added to the other.
    copy->copy_db_object(stored->convert_to_dict());
    EXPECT_EQ(copy->convert_to_dict(), stored->convert_to_dict());
    EXPECT_EQ(blank->get_by_license_no(QStringLiteral("L9"))->company_name(), "Co");
    EXPECT_THROW(blank->get_by_license_no(QStringLiteral("L0")), AssertionError);
    // The lookup is bound to the host of the object it is called on: L9 is stored for "dubai" and
    // is not found from "elsewhere".
    EXPECT_THROW(Business::create({{"host", "elsewhere"}})->get_by_license_no(QStringLiteral("L9")),
                 AssertionError);
    // Without a licence number the file refuses the row.
    EXPECT_FALSE(Business::create({{"host", "dubai"}, {"company_name", "X"}})->sync_with_db());
    // The refused entry returned false from sync_with_db just as a newly stored one does, so only
    // the row count shows that L9 alone was written.
    EXPECT_EQ(s.rows(), 1);
}

TEST(WholePage, DigestsKeysAndCopies) {
    InstalledStore s;
    auto blank = HTMLPage::create_for(QStringLiteral("booking"));
    EXPECT_EQ(blank->data(), "");
    // A page always has a key, since the digest of its data is taken even when the data is empty.
    EXPECT_EQ(blank->pk(),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    auto p1 = HTMLPage::create({{"host", "booking"}, {"data", "<p>ä</p>"}});
    auto p2 = HTMLPage::create({{"host", "booking"}, {"data", "<p>ä</p>"}});
    // The key depends on the content: two separate pages with equal data share it. A hash passed
    // at creation is used as it is and not recomputed.
    EXPECT_EQ(p1->pk(), p2->pk());
    EXPECT_EQ(p1->pk().size(), 64);
    EXPECT_EQ(HTMLPage::create({{"host", "booking"}, {"data", "x"}, {"hash", "given"}})->pk(),
              QStringLiteral("given"));
    // Data given as a number becomes the text "5" and is hashed as that text. The date keeps its
    // number in date() and turns into text only when read as a property.
    auto number = HTMLPage::create({{"host", "booking"}, {"data", 5}, {"date", 5}});
    EXPECT_EQ(number->data(), "5");
    EXPECT_EQ(number->pk(), HTMLPage::get_hash("5"));
    EXPECT_EQ(number->property("date").toString(), QStringLiteral("5")) << "date reads as text";
    EXPECT_EQ(number->date(), 5);
    // Leaving the hash out makes the page compute it, but an explicit null is an error.
    EXPECT_THROW(HTMLPage::create({{"host", "booking"}, {"hash", nullptr}}), std::invalid_argument);

    // Filters given as a list are not kept as one: the dictionary shows an empty object and the
    // property an empty map.
    auto listed = HTMLPage::create({{"host", "booking"}, {"filters", {1, 2}}});
    const Json d = listed->convert_to_dict();
    EXPECT_EQ(keys_of(d),
              (std::vector<std::string>{"data", "hash", "date", "link", "state", "entry_date", "filters"}));
    EXPECT_EQ(d["filters"], Json::object());
    EXPECT_TRUE(listed->property("filters").toMap().isEmpty());
    EXPECT_EQ(listed->properties(),
              (QStringList{"entry_date", "date", "data", "hash", "filters", "state", "link"}));

    auto target = HTMLPage::create({{"host", "booking"}, {"data", "keep"}});
    // The null data keeps "keep" while the hash becomes "h2", so after a copy the key need not be
    // the digest of the data. The source has neither host nor entry_date, and the copy does not
    // demand them; a source with data alone is refused.
    target->copy_db_object(
        {{"data", nullptr}, {"hash", "h2"}, {"date", "d"}, {"link", "/l"}, {"filters", {}}, {"state", 1}});
    EXPECT_EQ(target->data(), "keep");
    EXPECT_EQ(target->pk(), QStringLiteral("h2"));
    EXPECT_THROW(target->copy_db_object({{"data", "x"}}), KeyError);

    ASSERT_FALSE(p1->sync_with_db());
    // get_by_hash takes the page's data, not its digest, and hashes it itself; the message of the
    // failed lookup below ends in the digest of "other".
    const HTMLPagePtr found = blank->get_by_hash("<p>ä</p>");
    EXPECT_NE(found, p1);
    EXPECT_EQ(found->data(), p1->data());
    EXPECT_EQ(found->pk(), p1->pk());
    try {
        blank->get_by_hash("other");
        ADD_FAILURE();
    } catch (const AssertionError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  "HTMLPage Not found not found!: " + HTMLPage::get_hash("other"));
    }
}

TEST(GenericObject, NoKeyNoDictionaryNoStore) {
    InstalledStore s;
    auto o = Object::create_for(QStringLiteral("ririrore"));
    EXPECT_EQ(o->link(), "");
    EXPECT_EQ(o->payload(), "");
    EXPECT_EQ(o->downloaded_file(), "");
    EXPECT_EQ(o->state(), AD_STATE_NEW);
    EXPECT_TRUE(o->get_filters().isEmpty());
    // The dictionary is null, not an empty object, so callers cannot index into it as they do with
    // the other records.
    EXPECT_TRUE(o->convert_to_dict().is_null());
    EXPECT_NO_THROW(o->validate_data());
    EXPECT_TRUE(o->properties().isEmpty());
    EXPECT_FALSE(o->has_key());
    // A bare text is taken as the host, while an object without a host is refused.
    EXPECT_EQ(Object::create(Json("zazededu"))->host(), QStringLiteral("zazededu"));
    EXPECT_THROW(Object::create(Json::object()), std::invalid_argument);
    // With no key to store it under, each operation that needs one throws a logic_error, whereas
    // the query for new records just comes back empty. The final row count confirms that nothing
    // reached the file.
    EXPECT_THROW(o->pk(), std::logic_error);
    EXPECT_THROW(o->sync_with_db(), std::logic_error);
    EXPECT_THROW(o->set_sent(), std::logic_error);
    EXPECT_TRUE(o->get_all_new(UserFilters::all()).empty());
    EXPECT_EQ(s.rows(), 0);
}
