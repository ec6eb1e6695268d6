/*
 * Checks the helpers that clean typed input, look up object properties by name or dotted path, and
 * convert dates and prices between typed, stored and displayed forms. Small QObject classes supply
 * the properties for the name and path tests, while most other tests run a table of inputs against
 * expected values. Several helpers take or return QVariant, so the tables also fix which value
 * types are accepted and which type comes back. Date tests that depend on the current day pass it
 * in, which keeps their results the same on any day.
 */
#include "utils/DateParser.h"
#include "utils/Utils.h"

#include "support/TestSupport.h"
#include <QDateTime>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>

using namespace utils;
using vxtest::CaptureStdout;

namespace utils_input_test {

// End of a dotted path such as "company.name". It is declared in this source file with Q_OBJECT,
// so the generated moc file has to be included at the end.
class Company : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
public:
    QString name() const { return m_name; }
    void setName(const QString& n) { m_name = n; }

private:
    QString m_name = QStringLiteral("ACME");
};

// Start of the dotted paths: it has a writable text, a link to another object and a read-only
// label, one property for each way a path can go on or fail.
class Contact : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QObject* company READ company WRITE setCompany)
    Q_PROPERTY(QString label READ label)
public:
    QString name() const { return m_name; }
    void setName(const QString& n) { m_name = n; }
    QObject* company() const { return m_company; }
    void setCompany(QObject* c) { m_company = c; }
    QString label() const { return QStringLiteral("contact"); }

private:
    QString m_name = QStringLiteral("Ann");
    // Not owned; the tests keep the Company alive for as long as the link is used. Null until set,
    // which gives the broken-link case.
    QObject* m_company = nullptr;
};

// Accessors are stubs because the tests read just the static meta-object and never create an
// instance. The label has no WRITE and so must not show up among the form properties.
class BaseView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString pn READ pn WRITE setPn)
    Q_PROPERTY(QString label READ label)
    Q_PROPERTY(int qty READ qty WRITE setQty)
public:
    QString pn() const { return {}; }
    void setPn(const QString&) {}
    QString label() const { return {}; }
    int qty() const { return 0; }
    void setQty(int) {}
};

// Declares pn again on top of the base's property, so the name occurs at two levels of the
// hierarchy; total is read-only.
class ItemView : public BaseView {
    Q_OBJECT
    Q_PROPERTY(QString price READ price WRITE setPrice)
    Q_PROPERTY(QString pn READ pn WRITE setPn)
    Q_PROPERTY(QString total READ total)
public:
    QString price() const { return {}; }
    void setPrice(const QString&) {}
    QString total() const { return {}; }
};

} // namespace utils_input_test

namespace {

using namespace utils_input_test;

// Target for both wrapped setters: one stores a QVariant, the other a QString.
struct Rec {
    QVariant value;
    QString text;
};

TEST(SanitizeUserInput, LineFeedsBecomeSpacesOtherValuesPass) {
    int calls = 0;
    // Wraps a setter so that text is cleaned before it arrives. The counter shows that values
    // which need no cleaning are still passed on.
    auto setter = sanitize_user_input([&calls](Rec& r, const QVariant& v) {
        ++calls;
        r.value = v;
        return 42; // dropped by the wrapper
    });
    // Checked at compile time: the wrapped setter returns nothing, although the inner one returns
    // an int.
    static_assert(std::is_void_v<decltype(setter(std::declval<Rec&>(), QVariant()))>);
    // Just the line feed is replaced. A carriage return before it stays, so "A\r\nB" becomes "A\r
    // B", and tabs, numbers, dates and null pass untouched.
    const std::vector<std::pair<QVariant, QVariant>> cases{
        {QString("A\nB"), QString("A B")},  {QString("A\r\nB"), QString("A\r B")},
        {QString("a\tb"), QString("a\tb")}, {5, 5},
        {QVariant(), QVariant()},           {QDate(2024, 3, 4), QDate(2024, 3, 4)},
    };
    for (const auto& [in, out] : cases) {
        Rec r;
        setter(r, in);
        EXPECT_EQ(r.value, out) << in.toString().toStdString();
    }
    EXPECT_EQ(calls, 6);
    auto textSetter = sanitize_user_input([](Rec& r, const QString& t) { r.text = t; });
    Rec r;
    textSetter(r, QString("x\ny\n"));
    // A line feed at the end becomes a space too; the result is not trimmed.
    EXPECT_EQ(r.text, "x y ");
}

TEST(PropertyNames, PersistentFieldsWithOneUnderscoreDropped) {
    const QStringList fields{"id", "_price", "__x", "company_id"};
    // One leading underscore goes, not all of them: "__x" becomes "_x". With true as second
    // argument the names come back as stored.
    EXPECT_EQ(get_properties(fields), (QStringList{"id", "price", "_x", "company_id"}));
    EXPECT_EQ(get_properties(fields, true), fields);
}

TEST(PropertyNames, WritableQtPropertiesClassFirstThenBases) {
    // The class's own properties come first, then those of its base. A property declared in both
    // appears twice, and those without a WRITE accessor are missing.
    EXPECT_EQ(get_form_properties(&ItemView::staticMetaObject), (QStringList{"price", "pn", "pn", "qty"}));
    // Names in the second argument are left out of the result.
    EXPECT_EQ(get_form_properties(&ItemView::staticMetaObject, {"qty"}), (QStringList{"price", "pn", "pn"}));
    EXPECT_EQ(get_form_properties(&BaseView::staticMetaObject), (QStringList{"pn", "qty"}));
    // QObject's own objectName is writable but is not counted as a form property.
    EXPECT_EQ(get_form_properties(&QObject::staticMetaObject), QStringList{});
    EXPECT_THROW(get_form_properties(nullptr), std::invalid_argument);
}

TEST(DottedPaths, ReadAlongThePath) {
    Company company;
    Contact contact;
    contact.setCompany(&company);
    EXPECT_EQ(rgetattr(&contact, "company.name").toString(), "ACME");
    EXPECT_EQ(rgetattr(&contact, "name").toString(), "Ann");
    EXPECT_EQ(rgetattr(&contact, "label").toString(), "contact");
    QVariantMap settings{{"issuing", QVariantMap{{"id", QVariantMap{{"prefix", "Q-"}}}}}};
    EXPECT_EQ(rgetattr(QVariant(settings), "issuing.id.prefix").toString(), "Q-");

    Contact alone;
    // Passing a default switches off the error, even when that default is itself an invalid
    // QVariant; the next line makes the same call without one and throws.
    EXPECT_FALSE(rgetattr(&alone, "company.name", QVariant()).isValid()) << "a null link ends in the default";
    EXPECT_THROW(rgetattr(&alone, "company.name"), AttributeError);
    EXPECT_THROW(rgetattr(&alone, "nothing"), AttributeError);
    // The path breaks at its first segment, and the default stands for the whole path.
    EXPECT_EQ(rgetattr(&alone, "nothing.deeper", QString("d")).toString(), "d");
    EXPECT_THROW(rgetattr(QVariant(settings), "issuing.missing"), AttributeError);
    EXPECT_THROW(rgetattr(&contact, "company..name"), AttributeError) << "an empty segment is a name too";
}

TEST(DottedPaths, WriteAtTheEndOfThePath) {
    Company company;
    Contact contact;
    contact.setCompany(&company);
    rsetattr(&contact, "name", QString("Bob"));
    EXPECT_EQ(contact.name(), "Bob");
    // The path up to the last dot is read to find the object, and the last segment is set on it.
    // The contact's own name therefore stays "Bob".
    rsetattr(&contact, "company.name", QString("Globex"));
    EXPECT_EQ(company.name(), "Globex");
    EXPECT_EQ(contact.name(), "Bob");
    rsetattr(&contact, ".name", QString("Cid"));
    EXPECT_EQ(contact.name(), "Cid") << "an empty prefix is the object itself";
    // A name the class does not declare becomes a dynamic property in Qt, so writing it succeeds;
    // a declared read-only property fails below.
    rsetattr(&contact, "note", QString("new"));
    EXPECT_EQ(contact.property("note").toString(), "new");

    Contact alone;
    EXPECT_THROW(rsetattr(&alone, "company.name", QString("x")), AttributeError);
    EXPECT_THROW(rsetattr(&alone, "missing.name", QString("x")), AttributeError);
    EXPECT_THROW(rsetattr(&contact, "label", QString("x")), AttributeError) << "read-only property";
    // The failed writes above left the object as it was.
    EXPECT_EQ(alone.name(), "Ann");
}

// Nested keys are joined with dots, walking a QVariantMap in key order. The empty mapping "f"
// leaves no trace, a list stays one value even with a mapping inside, and a null value is kept,
// which makes five pairs out of the input.
TEST(Flatten, NestedMappingsBecomeDottedPathsInWalkOrder) {
    const QVariantMap nested{{"a", QVariantMap{{"b", 1}, {"c", QVariantMap{{"d", QVariantList{1, 2}}}}}},
                             {"e", 5},
                             {"f", QVariantMap{}},
                             {"g", QVariantList{QVariantMap{{"x", 1}}}},
                             {"h", QVariant()}};
    const DotPairs pairs = convert_yaml_object_to_dot_pairs(nested);
    // Asserted, since the checks below index up to 4.
    ASSERT_EQ(pairs.size(), 5);
    EXPECT_EQ(pairs[0], (QPair<QString, QVariant>{"a.b", 1}));
    EXPECT_EQ(pairs[1], (QPair<QString, QVariant>{"a.c.d", QVariantList{1, 2}}));
    EXPECT_EQ(pairs[2], (QPair<QString, QVariant>{"e", 5}));
    EXPECT_EQ(pairs[3].first, "g");
    EXPECT_EQ(pairs[4].first, "h");
    EXPECT_FALSE(pairs[4].second.isValid());
    const QVariantMap flat = convert_yaml_object_to_dot(nested);
    EXPECT_EQ(flat.value("a.c.d"), (QVariantList{1, 2}));
    EXPECT_TRUE(convert_yaml_object_to_dot(QVariantMap{{"a", QVariantMap{}}}).isEmpty());
    // A QVariantHash inside the map is flattened just like a QVariantMap.
    QVariantHash hash{{"k", 1}};
    EXPECT_EQ(convert_yaml_object_to_dot(QVariantMap{{"top", hash}}).value("top.k"), 1);
}

TEST(StoredDate, TypedTextsAndDateTimes) {
    // Supplies the year for texts without one, so "March 4" gives 2024-03-04.
    const QDate today(2024, 6, 15);
    // The separator decides the order of ambiguous numbers: with dashes the day comes first, so
    // 03-04-2024 is 3 April, while with slashes the month does, so 03/04/2024 is 4 March. Times
    // are dropped, even close to midnight.
    const std::vector<std::pair<QVariant, QString>> cases{
        {QString("2024-03-04"), "2024-03-04"},
        {QString("4 March 2024"), "2024-03-04"},
        {QString("March 4, 2024"), "2024-03-04"},
        {QString("25-12-2024"), "2024-12-25"},
        {QString("04-03-2024"), "2024-03-04"}, // the displayed form comes back as it was shown
        {QString("03-04-2024"), "2024-04-03"},
        {QString("03/04/2024"), "2024-03-04"},
        {QString("March 4"), "2024-03-04"},
        {QString("2024-03-04 23:59"), "2024-03-04"},
        {QDateTime(QDate(2024, 3, 4), QTime(23, 30)), "2024-03-04"},
        {QDateTime(QDate(2024, 3, 4), QTime(23, 30), Qt::OffsetFromUTC, 5 * 3600), "2024-03-04"},
    };
    for (const auto& [in, out] : cases) {
        // Opened anew for each case, so the check below sees output of that one call; successful
        // parsing must print nothing.
        CaptureStdout capture;
        EXPECT_EQ(date_field_manager(in, today), QVariant(out)) << in.toString().toStdString();
        EXPECT_TRUE(capture.text().empty());
    }
    // A displayed date given back is the same date.
    const QString shown = get_date_view(QString("2024-03-04"));
    // Holds because the displayed form, 04-03-2024, is read day first; month first would turn it
    // into 3 April.
    EXPECT_EQ(date_field_manager(shown, today).toString(), "2024-03-04");
}

TEST(StoredDate, EmptyClearsUnreadableIsRejectedOtherTypesAreErrors) {
    // Empty or blank text clears the field: the result is an invalid QVariant and not an error.
    EXPECT_FALSE(date_field_manager(QString(""), QDate(2024, 6, 15)).isValid());
    EXPECT_FALSE(date_field_manager(QString("  "), QDate(2024, 6, 15)).isValid());
    {
        CaptureStdout capture;
        EXPECT_THROW(date_field_manager(QString("next tuesday-ish"), QDate(2024, 6, 15)), DateParseError);
        // rfind with position 0 matches at the very start or not at all, so this tests the
        // beginning of the output. The next line requires more text after the heading.
        EXPECT_EQ(capture.text().rfind("Exception while parsing date\n", 0), 0u) << capture.text();
        EXPECT_GT(capture.text().size(), std::string("Exception while parsing date\n").size() + 1);
    }
    // A QDate is refused here although a QDateTime is accepted, and null counts as a wrong type,
    // unlike empty text.
    for (const QVariant& v : {QVariant(), QVariant(5), QVariant(QDate(2024, 3, 4))}) {
        try {
            date_field_manager(v);
            ADD_FAILURE() << "no error for " << v.typeName();
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "This shouldnt happen, error while setting date");
        }
    }
}

TEST(DisplayedDate, StoredTextsAndDateValues) {
    EXPECT_EQ(get_date_view(QString("2024-03-04")), "04-03-2024");
    // Month and day may be stored without leading zeros; the displayed form pads them.
    EXPECT_EQ(get_date_view(QString("2024-3-4")), "04-03-2024");
    EXPECT_EQ(get_date_view(QDate(2024, 12, 25)), "25-12-2024");
    EXPECT_EQ(get_date_view(QDateTime(QDate(2024, 12, 25), QTime(23, 0))), "25-12-2024");
    // Stored text must match exactly: the displayed form, a leading space, a trailing line feed
    // and a day that does not exist are each refused.
    for (const QVariant& bad :
         {QVariant(QString("04-03-2024")), QVariant(QString(" 2024-03-04")),
          QVariant(QString("2024-03-04\n")), QVariant(QString("2024-02-30")), QVariant(), QVariant(7)})
        EXPECT_THROW(get_date_view(bad), std::invalid_argument) << bad.toString().toStdString();
}

TEST(ExtractNo, FirstNumberLikeRun) {
    // In text, the first run of digits, commas and dots is taken and its commas become dots, so
    // "1,234.56" ends up as "1.234.56". Numbers keep their type, while null and text without
    // digits give the integer 0.
    const std::vector<std::pair<QVariant, QVariant>> cases{
        {12, 12},
        {12.5, 12.5},
        {QVariant(), 0},
        {QString("USD 1,5"), QString("1.5")},
        {QString(".5 kg"), QString(".5")},
        {QString("1 234"), QString("1")},
        {QString("1,234.56"), QString("1.234.56")},
        {QString("7"), QString("7")},
        {QString("abc"), 0},
        {true, true},
    };
    for (const auto& [in, out] : cases) {
        const QVariant got = extract_no(in);
        // Compared separately because QVariant equality converts between numeric types, so 12 and
        // 12.0 would count as equal.
        EXPECT_EQ(got.userType(), out.userType()) << in.toString().toStdString();
        EXPECT_EQ(got, out) << in.toString().toStdString();
    }
    EXPECT_THROW(extract_no(QVariant(QStringList{"1"})), std::invalid_argument);
    // Counts dots, not commas: two or more give true.
    EXPECT_TRUE(find_multiple_commas("1.2.3"));
    EXPECT_FALSE(find_multiple_commas("1.2"));
    EXPECT_FALSE(find_multiple_commas(""));
}

TEST(PriceField, TypedTextIsNormalised) {
    // The value already in the field. It comes back when the typed text has more than one decimal
    // point, so "1.2.3" leaves 9.99 in place.
    const QVariant current(QString("9.99"));
    // Other characters are dropped and a comma becomes a dot. Leading zeros go, so "012" gives
    // "12" and "0" gives empty text, but a dot with no number before it gets one: "." gives "0.".
    // A trailing dot is kept.
    const std::vector<std::pair<QVariant, QVariant>> cases{
        {QString("1,5"), QString("1.5")}, {QString("1.2.3"), current},      {QString("."), QString("0.")},
        {QString(""), QString("")},       {QString("12."), QString("12.")}, {QString("12a."), QString("12.")},
        {QString("012"), QString("12")},  {QString("0.5"), QString("0.5")}, {QString("0"), QString("")},
        {QString("abc"), QString("")},    {QString("abc."), QString("0.")}, {2.5, QString("2.5")},
        {100000.0, QString("100000.0")},
    };
    for (const auto& [typed, out] : cases)
        EXPECT_EQ(price_field_manager(typed, current), out) << typed.toString().toStdString();
}

TEST(ExtractPrice, ReadsThePriceAsWritten) {
    // A number passes through unchanged, while text is read as a double with outer spaces ignored.
    // Unreadable, empty or null input counts as 0 and raises no error.
    EXPECT_EQ(extract_price(7), QVariant(7));
    EXPECT_EQ(extract_price(QString("12.5")), QVariant(12.5));
    EXPECT_EQ(extract_price(QString(" 3 ")), QVariant(3.0));
    EXPECT_EQ(extract_price(QString("x")), QVariant(0));
    EXPECT_EQ(extract_price(QString("")), QVariant(0));
    EXPECT_EQ(extract_price(QVariant()), QVariant(0));
}

TEST(RandomWordAndTimeStamp, Shapes) {
    static const QRegularExpression word("^[a-z]{10}$");
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString w = gen_rand_str();
        EXPECT_TRUE(word.match(w).hasMatch()) << w.toStdString();
        seen.insert(w);
    }
    // With 26^10 possible words, a repeat among 50 is very unlikely; the bound still leaves room
    // for a few.
    EXPECT_GT(seen.size(), 45);
    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    const double ts = get_unix_ts();
    const double after = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    // The clock readings around the call are cut to whole milliseconds, so a millisecond of slack
    // on each side allows for a finer timestamp.
    EXPECT_GE(ts, before - 0.001);
    EXPECT_LE(ts, after + 0.001);
}

} // namespace

#include "test_utils_input.moc"
