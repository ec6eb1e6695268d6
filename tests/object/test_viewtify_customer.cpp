// The record-view base through its first record classes, Company and Contact: result codes,
// change signals and observers, the text rule of setters, validation messages, dirtiness,
// discarding and the deletion check.
#include "ObjectTestSupport.h"
#include "constants.h"
#include "lib/orm/Query.h"
#include "object/models/Customer.h"

#include <QSignalSpy>

using namespace object;

namespace {

class CustomerViews : public objtest::ObjectDbTest {
protected:
    // Not written yet. The four texts are the ones a company may not leave blank, as the empty
    // company in InvalidRecordsAreNotStoredAndExplainWhy shows, so the record can be stored as it
    // stands.
    std::unique_ptr<Company> valid_company(const QString& name = QStringLiteral("Acme")) {
        return std::make_unique<Company>(
            QVariantMap{{"_company", name}, {"_country", "US"}, {"_city", "Miami"}, {"_address", "1 Road"}});
    }
    // The company must have been written before the call, or the contact's validation refuses it
    // and write() answers INVALID instead of NEW. EXPECT is used because ASSERT can only stand in
    // a function that returns void.
    std::unique_ptr<Contact> saved_contact(Company& c, const QString& name) {
        auto k = std::make_unique<Contact>(QVariantMap{{"_contact", name}});
        k->setCompany(&c);
        EXPECT_EQ(k->write(), QVariant(int(constants::NEW)));
        return k;
    }
};

// A company whose check raises what the test gives it and whose text form the test sets; as a
// "document" it has the lines the test hands it.
class Scripted : public Company {
public:
    std::function<void()> check;
    QString text = QStringLiteral("Scripted");
    // Borrowed pointers: the test owns the lines and must keep them alive while the document is
    // validated.
    std::vector<Viewtify*> lines;
    bool document = false;
    // Replaces the company's own validation entirely, so a Scripted without any texts is valid
    // unless check throws.
    void full_clean(const QStringList& = {}, bool = true) override {
        if (check)
            check();
    }
    QString repr() const override { return text; }
    bool has_items() const override { return document; }
    std::vector<Viewtify*> item_views() override { return lines; }
};

std::function<void()> raising(orm::ValidationError::MessageDict d) {
    return [d] { throw orm::ValidationError(d); };
}

TEST_F(CustomerViews, ValidationMessagesNameTheFieldsAndTheFailingLine) {
    struct Case {
        const char* name;
        std::function<void()> own; // the record's own check
        std::vector<std::function<void()>> lineChecks;
        QString message;
    };
    // The expected texts drop the first underscore of the field name and turn the others into
    // blanks: _customer_ref reads "customer ref", and __all__ keeps one blank before and two after
    // "all". Names the label table knows are replaced, as _pn by "Part Number". Lines are counted
    // from 1, and the first failing one ends the message, so the fourth line's "never" does not
    // appear.
    const std::vector<Case> cases = {
        {"valid record and lines", {}, {{}, {}}, QString()},
        {"first message of a field only, label of the table",
         raising({{"_pn", {"This field cannot be blank.", "second"}}}),
         {},
         "Part Number: This field cannot be blank.\n"},
        {"underscores become blanks before the label lookup",
         raising({{"_customer_ref", {"x"}}, {"_qty", {"y"}}}),
         {},
         "customer ref: x\nQuantity: y\n"},
        {"an error of the whole record", raising({{"__all__", {"m"}}}), {}, " all  : m\n"},
        {"the third line fails",
         {},
         {{}, {}, raising({{"_pn", {"b"}}}), raising({{"_qty", {"never"}}})},
         "Error in item: 3. \nPart Number: b\n"},
        {"a line fails with another error",
         {},
         {{}, [] { throw std::runtime_error("boom"); }},
         "Internal error, something wrong happend: boom"},
        {"a check of the whole record without fields",
         [] {
             // An error made from a text has no field map, so no label goes before it; the message
             // is the text and a line feed.
             throw orm::ValidationError(QStringLiteral(
                 "Error in customer reference, database should not contain an empty string title!"));
         },
         {},
         "Error in customer reference, database should not contain an empty string title!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted doc;
        doc.document = true;
        doc.check = c.own;
        std::vector<std::unique_ptr<Scripted>> lines;
        for (const auto& check : c.lineChecks) {
            lines.push_back(std::make_unique<Scripted>());
            lines.back()->check = check;
            doc.lines.push_back(lines.back().get());
        }
        EXPECT_EQ(doc.getValidationMessage(), c.message);
        EXPECT_EQ(doc.is_valid(), c.message.isEmpty());
    }
    // Excluding the lines checks the record alone, and still says so.
    Scripted doc;
    doc.document = true;
    Scripted bad;
    bad.check = raising({{"_pn", {"b"}}});
    doc.lines.push_back(&bad);
    EXPECT_TRUE(doc.is_valid(true));
    EXPECT_FALSE(doc.is_valid());
    EXPECT_TRUE(logged("dbmodel DEBUG Validating children"));
    EXPECT_TRUE(logged("dbmodel ERROR Error with validating"));
}

TEST_F(CustomerViews, TextFormsAndLabels) {
    struct Case {
        QString repr, compact;
    };
    // The short form takes out "customer reference", "our reference" and the parentheses but
    // leaves the blanks around them. "RFQ (customer reference): R-1" becomes "RFQ : R-1", and the
    // fourth text, made of nothing else, shrinks to its two blanks.
    const std::vector<Case> cases = {
        {"RFQ (customer reference): R-1", "RFQ : R-1"},
        {"Quote (our reference): Q-1", "Quote : Q-1"},
        {"Quote (our reference): A()B", "Quote : AB"},
        {"our reference customer reference ()", "  "},
        {"Item PN: ", "Item PN: "},
    };
    for (const Case& c : cases) {
        Scripted r;
        r.text = c.repr;
        EXPECT_EQ(r.property("repr").toString(), c.repr);
        EXPECT_EQ(r.compact_repr(), c.compact) << c.repr.toStdString();
        QSignalSpy spy(&r, &CompanyView::text_changed);
        r.setProperty("repr", "written");
        r.setProperty("compact_repr", "written");
        EXPECT_EQ(r.property("repr").toString(), c.repr) << "writing the text forms does nothing";
        EXPECT_EQ(spy.count(), 0);
        EXPECT_FALSE(r.has_changed());
    }
    Contact k;
    EXPECT_EQ(k.property("label").toString(), QStringLiteral("contact")) << "a table the label table lacks";
    EXPECT_EQ(k.property("tableName").toString(), QStringLiteral("contact"));
}

TEST_F(CustomerViews, AFailingObserverEndsTheChangeAfterTheValueIsStored) {
    auto c = valid_company();
    QSignalSpy spy(c.get(), &CompanyView::text_changed);
    bool later = false;
    // A setter stores the value and sets the mark before it calls the observers in the order of
    // registration, and emits last. The throw therefore leaves "Tampa" and the mark in place but
    // keeps the second observer and the signal from being reached.
    c->register_changed_callback([] { throw std::runtime_error("observer failed"); });
    c->register_changed_callback([&] { later = true; });
    EXPECT_NO_THROW(c->setCity("Tampa")) << "no exception leaves a property write";
    EXPECT_TRUE(logged("customer WARNING observer failed (property city)"));
    EXPECT_EQ(c->city(), QStringLiteral("Tampa"));
    EXPECT_TRUE(c->has_changed());
    EXPECT_FALSE(later) << "later observers are not called";
    EXPECT_EQ(spy.count(), 0) << "no signal";
    EXPECT_NO_THROW(c->setProperty("address", "through the property system"));
    EXPECT_EQ(c->address(), QStringLiteral("through the property system"));
}

TEST_F(CustomerViews, WriteAnswersNewThenUpdateAndStoresTheRow) {
    auto c = valid_company();
    EXPECT_FALSE(c->isModelSaved());
    c->setCity("Tampa");
    EXPECT_TRUE(c->has_changed());
    // write() answers a QVariant, since it can hold either a result code or the database's failure
    // text; codes are therefore compared as a QVariant of int.
    EXPECT_EQ(c->write(), QVariant(int(constants::NEW)));
    EXPECT_TRUE(c->isModelSaved());
    EXPECT_FALSE(c->has_changed()) << "a successful write clears the mark";
    c->setAddress("2 Road");
    EXPECT_EQ(c->write(), QVariant(int(constants::UPDATE)));
    // Read from the table and not from the object, which shows that the city set before the insert
    // and the address set before the update both reached the row.
    EXPECT_EQ(sql_text("SELECT address || '/' || city FROM company"), "2 Road/Tampa");
    EXPECT_EQ(sql_int("SELECT count(*) FROM company"), 1);
    EXPECT_EQ(c->tableName(), QStringLiteral("company"));
    EXPECT_EQ(c->label(), QStringLiteral("company"));
}

TEST_F(CustomerViews, InvalidRecordsAreNotStoredAndExplainWhy) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Viewtify>()> make;
        QString message;
    };
    // A missing text is reported as blank and a missing company link as null. A link is looked up
    // in the database, whether the key is the number 999 or the text "998", so a contact cannot be
    // stored before its company.
    const std::vector<Case> cases = {
        {"empty company", [] { return std::make_unique<Company>(); },
         "company: This field cannot be blank.\ncountry: This field cannot be blank.\n"
         "city: This field cannot be blank.\naddress: This field cannot be blank.\n"},
        {"contact without name and company", [] { return std::make_unique<Contact>(); },
         "contact: This field cannot be blank.\ncompany: This field cannot be null.\n"},
        {"contact of a company that is not stored",
         [] {
             return std::make_unique<Contact>(QVariantMap{{"_contact", "Ann"}, {"_company", 999}});
         },
         "company: company instance with id 999 does not exist.\n"},
        {"contact of a company key given as text that is not stored",
         [] {
             return std::make_unique<Contact>(QVariantMap{{"_contact", "Ann"}, {"_company", "998"}});
         },
         "company: company instance with id 998 does not exist.\n"},
    };
    for (const Case& c : cases) {
        auto r = c.make();
        // The mark is set by hand, because a record fresh from its constructor does not carry it;
        // without this the check after the refused write would prove nothing.
        r->set_changed();
        EXPECT_EQ(r->getValidationMessage(), c.message) << c.name;
        EXPECT_FALSE(r->is_valid()) << c.name;
        EXPECT_EQ(r->write(), QVariant(int(constants::INVALID))) << c.name;
        EXPECT_TRUE(r->has_changed()) << c.name << ": a refused write keeps the mark";
    }
    EXPECT_EQ(sql_int("SELECT count(*) FROM company") + sql_int("SELECT count(*) FROM contact"), 0);
    auto ok = std::make_unique<Contact>(QVariantMap{{"_contact", "Bo"}});
    auto co = valid_company();
    co->write();
    ok->setCompany(co.get());
    EXPECT_EQ(ok->getValidationMessage(), QString()) << "e-mail and phone may be empty";
    EXPECT_EQ(ok->write(), QVariant(int(constants::NEW)));
    // In SQL a null joined with || makes the whole result null, so the lone "|" shows that both
    // columns hold empty texts.
    EXPECT_EQ(sql_text("SELECT email || '|' || phone FROM contact"), "|") << "empty texts, not null";
}

TEST_F(CustomerViews, DatabaseRefusalsBecomeUniqueErrorOrTheFailureText) {
    // The constraint is added in the database alone, so the second "Twin" passes the record's own
    // validation and is refused only at the insert. That is what separates UNIQUE_ERROR from
    // INVALID here.
    sql("ALTER TABLE company ADD CONSTRAINT company_name_unique UNIQUE (company)");
    valid_company("Twin")->write();
    auto twin = valid_company("Twin");
    twin->setCity("Other");
    EXPECT_EQ(twin->write(), QVariant(int(constants::UNIQUE_ERROR)));
    EXPECT_TRUE(twin->has_changed());
    EXPECT_FALSE(twin->isModelSaved());
    EXPECT_TRUE(twin->getWriteMessage().contains("duplicate key")) << twin->getWriteMessage().toStdString();

    // The insert now names a column the table no longer has. This is no duplicate, so write()
    // answers with the error text where a code would stand.
    sql("ALTER TABLE company RENAME COLUMN city TO town");
    auto broken = valid_company("Third");
    const QVariant result = broken->write();
    ASSERT_EQ(result.userType(), QMetaType::QString);
    EXPECT_TRUE(result.toString().contains("city")) << result.toString().toStdString();
    // Two error entries: "Failed: " with the text, then the text alone.
    const auto lines = log_lines();
    const auto failed = std::find_if(lines.begin(), lines.end(), [&](const QString& l) {
        return l.startsWith("dbmodel ERROR Failed: " + result.toString());
    });
    ASSERT_NE(failed, lines.end());
    ASSERT_NE(failed + 1, lines.end());
    EXPECT_TRUE(failed[1].startsWith("dbmodel ERROR " + result.toString())) << failed[1].toStdString();
}

TEST_F(CustomerViews, SettersMarkCallObserversInOrderThenEmitTheSignal) {
    auto c = valid_company();
    QSignalSpy spy(c.get(), &CompanyView::text_changed);
    std::vector<QString> order;
    c->register_changed_callback([&] { order.push_back("first"); });
    // An empty function is skipped; calling it would throw std::bad_function_call and end the
    // change before "second" and the signal.
    c->register_changed_callback({});
    c->register_changed_callback([&] { order.push_back("second"); });
    QObject::connect(c.get(), &CompanyView::text_changed, [&] { order.push_back("signal"); });
    // Setters do not compare with the old value: writing "Acme" over "Acme" still marks the
    // record, calls the observers and emits.
    c->setCompany("Acme"); // the value it already holds
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(order, (std::vector<QString>{"first", "second", "signal"}));
    EXPECT_TRUE(c->has_changed());
    // has_changed_signal is forwarded to the view's own signal.
    emit c->has_changed_signal();
    EXPECT_EQ(spy.count(), 2);
    // Writing through the Qt property system behaves the same.
    c->setProperty("country", "DE");
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(c->country(), QStringLiteral("DE"));
}

TEST_F(CustomerViews, LineFeedsInTextsBecomeBlanks) {
    struct Case {
        QString in, stored;
    };
    // One line feed gives one blank and a carriage return stays, so "crlf\r\nend" becomes "crlf\r
    // end" and keeps its length. Getter and raw value are both compared below, which shows that
    // the change is made on storing and not on reading.
    const std::vector<Case> cases = {
        {"two\nwords", "two words"}, {"crlf\r\nend", "crlf\r end"}, {"\n\n", "  "}, {"plain", "plain"}};
    auto c = valid_company();
    for (const Case& k : cases) {
        c->setAddress(k.in);
        EXPECT_EQ(c->address(), k.stored);
        EXPECT_EQ(c->value("_address").toString(), k.stored);
    }
}

TEST_F(CustomerViews, ContactCompanyLinkAndItsReadOnlyValues) {
    auto k = std::make_unique<Contact>(QVariantMap{{"_contact", "Ann"}});
    // Without a company the pointer getter warns and gives null, while city(), which has nothing
    // to read from, throws. The two reads are counted before city() is called, so its log lines
    // cannot disturb the count.
    EXPECT_EQ(k->company(), nullptr);
    EXPECT_EQ(k->company(), nullptr);
    int warnings = 0;
    for (const QString& l : log_lines())
        warnings += l.contains("customer WARNING Company not existing yet") ? 1 : 0;
    EXPECT_EQ(warnings, 2) << "one warning per failing read";
    EXPECT_THROW(k->city(), std::runtime_error);

    auto c = valid_company();
    c->write();
    QSignalSpy spy(k.get(), &ContactView::text_changed);
    k->setCompany(c.get());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(k->company(), c.get());
    EXPECT_EQ(k->city(), QStringLiteral("Miami"));
    EXPECT_EQ(k->company_name(), QStringLiteral("Acme"));
    EXPECT_EQ(k->value("_company_id"), c->pk());

    // Not a company: refused, nothing changed, no signal.
    QObject notACompany;
    // setCompany set the mark, so it is cleared here; otherwise has_changed() could not show that
    // the refused assignment left the record alone.
    k->unset_changed();
    // assign_company throws to its C++ caller, while the same refusal through the property is
    // caught and logged, because an exception must not pass through Qt's property system.
    EXPECT_THROW(k->assign_company(&notACompany), orm::FieldError);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(k->has_changed());
    EXPECT_EQ(k->company(), c.get());
    // Through the property system (QML) the refusal is logged, not thrown.
    EXPECT_NO_THROW(k->setProperty("company", QVariant::fromValue<QObject*>(&notACompany)));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(k->has_changed());
    EXPECT_EQ(k->company(), c.get());
    EXPECT_TRUE(logged("customer WARNING Cannot assign"));

    // A contact loaded from the database reads its company from there.
    EXPECT_EQ(k->write(), QVariant(int(constants::NEW)));
    auto loaded = orm::get<Contact>(orm::objects<Contact>().filter("pk", k->pk()));
    ASSERT_NE(loaded->company(), nullptr);
    EXPECT_EQ(loaded->company()->company(), QStringLiteral("Acme"));
    // Two reads give the same pointer, so the company fetched for the first is kept. Setting
    // another company replaces it: city() then reads Berlin and not the Miami of the kept one.
    EXPECT_EQ(loaded->property("company").value<QObject*>(), loaded->company());
    auto other = valid_company("Beta");
    other->setCity("Berlin");
    other->write();
    loaded->setCompany(other.get());
    EXPECT_EQ(loaded->city(), QStringLiteral("Berlin"));
}

TEST_F(CustomerViews, ClearBlanksTheContactsOwnTextsOnly) {
    auto c = valid_company();
    c->write();
    auto k = saved_contact(*c, "Ann");
    k->setEmail("a@b.c");
    k->setPhone("123");
    k->write();
    QSignalSpy spy(k.get(), &ContactView::text_changed);
    k->clear();
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(k->contact() + k->phone() + k->email(), QString());
    EXPECT_EQ(k->company(), c.get());
    EXPECT_TRUE(k->has_changed());
    EXPECT_EQ(sql_text("SELECT contact FROM contact"), "Ann") << "nothing written";
}

TEST_F(CustomerViews, DirtinessAndDiscardingFollowTheStoredRow) {
    auto fresh = valid_company();
    EXPECT_FALSE(fresh->isDirty());
    fresh->setCity("X");
    EXPECT_TRUE(fresh->isDirty());
    EXPECT_TRUE(logged("Checking if dirty local file"));
    fresh->discardChanges();
    EXPECT_EQ(fresh->city(), QStringLiteral("X")) << "an unsaved record keeps its values";
    EXPECT_TRUE(logged("Discarding changes of local model (Not saved in DB) has no effect"));

    auto c = valid_company();
    c->write();
    EXPECT_FALSE(c->isDirty());
    // The row is changed behind the record's back, with the mark still clear, so isDirty() must
    // compare with the stored row and not rely on the mark alone.
    sql("UPDATE company SET city = 'Changed elsewhere'");
    EXPECT_TRUE(c->isDirty()) << "a column differs from the database";
    c->setAddress("edited");
    // Discarding reads the row again: the edited address returns to "1 Road" and the city takes
    // the value written from outside.
    c->discardChanges();
    EXPECT_EQ(c->address(), QStringLiteral("1 Road"));
    EXPECT_EQ(c->city(), QStringLiteral("Changed elsewhere"));
    EXPECT_TRUE(c->isDirty()) << "the mark stays until the next successful write";
    EXPECT_EQ(c->write(), QVariant(int(constants::UPDATE)));
    EXPECT_FALSE(c->isDirty());
}

TEST_F(CustomerViews, DeletionCheckNamesDependentContactsAndRefusesWhenUnsure) {
    auto lonely = valid_company("Lonely");
    lonely->write();
    EXPECT_TRUE(lonely->is_deletable().isEmpty());
    EXPECT_TRUE(valid_company("never saved")->is_deletable().isEmpty());

    auto c = valid_company();
    c->write();
    std::vector<std::unique_ptr<Contact>> contacts;
    // Six contacts give five entries: four by their text form, then one that counts the rest, 6 -
    // 4 = 2.
    for (int i = 0; i < 6; ++i)
        contacts.push_back(saved_contact(*c, QStringLiteral("P%1").arg(i)));
    const QStringList deps = c->is_deletable();
    ASSERT_EQ(deps.size(), 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(deps[i].startsWith("Contact object (")) << deps[i].toStdString();
    EXPECT_EQ(deps[4], QStringLiteral(" and 2 other transactions"));
    // The database refuses the deletion as well: no contact is left with a dangling key.
    EXPECT_THROW(c->delete_(), orm::IntegrityError);
    EXPECT_EQ(sql_int("SELECT count(*) FROM company WHERE company = 'Acme'"), 1);

    // Renaming the table makes the search for contacts fail. lonely gave an empty list before, so
    // the entry now comes from the failure and not from a real contact.
    sql("ALTER TABLE contact RENAME TO contact_gone");
    EXPECT_FALSE(lonely->is_deletable().isEmpty()) << "a check that cannot run does not allow the deletion";
}

} // namespace
