// The record-kind tables of the document chain and the validation service: key orders, entries,
// missing labels, required and unique fields, and the checks as the spreadsheet import and the
// user interface make them.
#include "EditorFixture.h"
#include "adapter/ExcelDB.h"
#include "gui/backend/DocumentFactory.h"
#include "gui/backend/ManagerKinds.h"
#include "gui/backend/TransMaps.h"
#include "gui/backend/Validators.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"
#include "object/models/RFQItem.h"
#include "object/view/model_list/RecordKinds.h"

#include <QSignalSpy>

using namespace gui::backend;

namespace {

// A record stand-in whose reads are counted, to see which names a check reads.
class Probe : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant pn READ pn)
    Q_PROPERTY(QVariant customer_ref READ customer_ref)
    Q_PROPERTY(QVariant remarks READ remarks)
    Q_PROPERTY(QObject* company READ company)

public:
    // The getters pass their own property name to read(), so the log holds names in the order a
    // check asked for them.
    QVariant pn() const { return read(QStringLiteral("pn")); }
    QVariant customer_ref() const { return read(QStringLiteral("customer_ref")); }
    QVariant remarks() const { return read(QStringLiteral("remarks")); }
    // The object pointer is kept outside the value map, so this getter has to log its read itself.
    // Null stands for a missing object.
    QObject* company() const {
        reads << QStringLiteral("company");
        return companyValue;
    }
    // A name absent from the map yields an invalid QVariant, which is how the cases below express
    // a null value. The read is logged whether or not a value exists.
    QVariant read(const QString& name) const {
        reads << name;
        return values.value(name);
    }
    QVariantMap values;
    QObject* companyValue = nullptr;
    // It is mutable because the property getters are const and still have to append to it.
    mutable QStringList reads;
};

class RecordKinds : public editortest::EditorTest {};

} // namespace

TEST_F(RecordKinds, EachTableWalksItsKeysInItsOrder) {
    struct Case {
        const char* table;
        QStringList keys;
        QStringList expected;
    };
    // The lists are compared element by element, so the right labels in another order fail too.
    // The orders do differ: "opo" is fourth in trans_map but last in av_item_trans_map and
    // trans_pk_map, and "quote" leads only the first table.
    const std::vector<Case> cases = {
        {"trans_map",
         trans_map().keys(),
         {"quote", "rfq", "po", "opo", "invoice", "cust_invoice", "proforma_invoice"}},
        {"av_item_map",
         av_item_map().keys(),
         {"rfq", "quote", "inventory", "po", "invoice", "cust_invoice", "proforma_invoice", "batch"}},
        {"av_item_trans_map",
         av_item_trans_map().keys(),
         {"rfq", "quote", "po", "invoice", "cust_invoice", "proforma_invoice", "opo"}},
        {"trans_pk_map",
         trans_pk_map().keys(),
         {"rfq", "quote", "po", "invoice", "cust_invoice", "proforma_invoice", "opo"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.keys, c.expected) << c.table;
}

TEST_F(RecordKinds, EntriesNameTheClassesOfTheirKinds) {
    // Flattening a table to "label=Class" strings checks order, label and class in one comparison,
    // and a failure prints the whole table.
    const auto names = [](const KindTable& t) {
        QStringList out;
        for (const auto& [label, kind] : t)
            out << label + QLatin1Char('=') + kind.name();
        return out;
    };
    EXPECT_EQ(names(trans_map()),
              (QStringList{"quote=QuoteSC", "rfq=RFQ", "po=POSC", "opo=OPOSC", "invoice=InvoiceSC",
                           "cust_invoice=CustInvoiceSC", "proforma_invoice=ProformaInvoiceSC"}));
    // The labels "inventory" and "batch" share one line class, so a class name cannot be mapped
    // back to a single label here.
    EXPECT_EQ(names(av_item_map()),
              (QStringList{"rfq=RFQItem", "quote=QuoteItem", "inventory=InventoryItem", "po=POItem",
                           "invoice=InvoiceItem", "cust_invoice=CustInvoiceItem",
                           "proforma_invoice=ProformaInvoiceItem", "batch=InventoryItem"}));
    // This table pairs the same seven labels and classes as trans_map and differs from it in order
    // alone.
    EXPECT_EQ(names(av_item_trans_map()),
              (QStringList{"rfq=RFQ", "quote=QuoteSC", "po=POSC", "invoice=InvoiceSC",
                           "cust_invoice=CustInvoiceSC", "proforma_invoice=ProformaInvoiceSC", "opo=OPOSC"}));
    QStringList keys;
    // The values of this table are field names and not record kinds, so the lambda above does not
    // fit and the strings are built by hand.
    for (const auto& [label, key] : trans_pk_map())
        keys << label + QLatin1Char('=') + key;
    EXPECT_EQ(keys, (QStringList{"rfq=customer_ref", "quote=our_ref", "po=customer_ref", "invoice=our_ref",
                                 "cust_invoice=our_ref", "proforma_invoice=our_ref", "opo=our_ref"}));
}

// Every kind of the kind table reaches the same record class, line class, view and key through
// each map derived from it, and the table agrees with the classes themselves: a new document of
// the kind is a record of its table named by the label, of the view, holding lines of the line class.
TEST_F(RecordKinds, EveryKindReachesTheSameClassesThroughEveryDerivedMap) {
    // Two kinds count as the same when both descriptor pointers are identical. Equal class names
    // would not be enough.
    const auto same = [](const object::RecordKind& a, const object::RecordKind& b) {
        return a.qt == b.qt && a.meta == b.meta;
    };
    QStringList tabs, models;
    for (const object::KindFacts& k : object::record_kinds()) {
        const std::string label = k.label.toStdString();
        SCOPED_TRACE(label);
        // These two are fatal because the following check dereferences the record's meta-object
        // and passes the view to it.
        ASSERT_TRUE(k.record.valid());
        ASSERT_TRUE(k.view);
        EXPECT_TRUE(k.record.qt->inherits(k.view)) << "the record class derives from its view";
        // The maps cover different sets of labels and at() throws on a missing one, so each lookup
        // is guarded by contains(). A label dropped from a map is therefore not noticed here but
        // by the key lists in the tests above.
        if (trans_map().contains(k.label)) {
            EXPECT_TRUE(same(trans_map().at(k.label), k.record));
            EXPECT_TRUE(k.document);
        }
        if (av_item_trans_map().contains(k.label)) {
            EXPECT_TRUE(same(av_item_trans_map().at(k.label), k.record));
        }
        if (trans_pk_map().contains(k.label)) {
            EXPECT_EQ(trans_pk_map().at(k.label), k.reference);
        }
        if (av_item_map().contains(k.label)) {
            EXPECT_TRUE(same(av_item_map().at(k.label), k.line));
            ASSERT_TRUE(line_kind(k.label).has_value());
            EXPECT_TRUE(same(*line_kind(k.label), k.line));
        }
        // A label without a record table gives an empty optional and skips the block. The model
        // names found are gathered so that their number and uniqueness can be checked after the
        // loop.
        if (const std::optional<LabelKind> lk = label_kind(k.label)) {
            EXPECT_TRUE(same(lk->kind, k.record));
            EXPECT_EQ(lk->text_role, k.text_role);
            EXPECT_FALSE(k.table_model.isEmpty()) << "a kind with a record table is published";
            models << k.table_model;
        }
        // For a document kind the spreadsheet import must use the same record and line classes,
        // and it groups rows by the field the kind table calls its reference.
        if (k.document) {
            const adapter::ImportKind ik = adapter::import_kind(k.label);
            EXPECT_TRUE(same(ik.document, k.record));
            EXPECT_TRUE(same(ik.line, k.line));
            EXPECT_EQ(ik.group_by, k.reference);
            EXPECT_FALSE(k.tab.isEmpty());
            tabs << k.tab;
        }
        // The factory answers null for a class it does not make, and such a kind has nothing
        // further to compare. The class list is checked just for those it does make, so the total
        // after the loop covers the rest.
        std::unique_ptr<QObject> made = make_document(k.record.name());
        if (!made)
            continue;
        EXPECT_TRUE(document_class_names().contains(k.record.name()));
        EXPECT_TRUE(made->metaObject()->inherits(k.record.qt)) << "the factory makes the kind's class";
        auto* doc = dynamic_cast<object::AVTransView*>(made.get());
        ASSERT_TRUE(doc);
        // The kind's label doubles as the database table name of its records, so changing one
        // without the other fails here.
        EXPECT_EQ(doc->record().meta().table(), k.label);
        ASSERT_TRUE(doc->items());
        EXPECT_TRUE(same(doc->items()->db_model(), k.line))
            << "the document's own lines are of the line class";
    }
    // The totals keep the guarded blocks from passing by being skipped: if a kind lost its
    // document flag, its checks would not run, but the count would drop from 7 to 6.
    EXPECT_EQ(tabs.size(), 7);
    // removeDuplicates() returns how many entries it removed, so 0 means that the names are all
    // different.
    EXPECT_EQ(tabs.removeDuplicates(), 0) << "one tab per document kind";
    EXPECT_EQ(models.size(), 10);
    EXPECT_EQ(models.removeDuplicates(), 0);
    EXPECT_EQ(document_class_names().size(), 8) << "the seven document kinds and the batch";
}

TEST_F(RecordKinds, ADocumentKindsLabelIsTheTableNameOfItsNewRecords) {
    for (const auto& [label, kind] : trans_map()) {
        auto record = kind.create();
        ASSERT_TRUE(record) << label.toStdString();
        EXPECT_EQ(record->tableName(), label);
        EXPECT_FALSE(record->record().has_pk()) << "a new record is not stored";
        EXPECT_TRUE(is_instance(record.get(), kind));
        // Testing every record against the "rfq" kind shows that is_instance tells the kinds
        // apart: it must hold for the RFQ and fail for the other six.
        EXPECT_EQ(is_instance(record.get(), trans_map().at(QStringLiteral("rfq"))),
                  label == QLatin1String("rfq"));
    }
}

TEST_F(RecordKinds, LabelsATableLacksAreLookupErrors) {
    struct Case {
        const char* name;
        std::function<void()> lookup;
        const char* label;
    };
    // The lookups are stored as functions so that they run inside the try block below, not while
    // the table is being built. "opo" is the telling case: it has an entry in trans_map and none
    // in av_item_map.
    const std::vector<Case> cases = {
        {"no document of the stock", [] { trans_map().at(QStringLiteral("inventory")); }, "inventory"},
        {"no document of a batch", [] { trans_map().at(QStringLiteral("batch")); }, "batch"},
        {"no line class of the outbound PO", [] { av_item_map().at(QStringLiteral("opo")); }, "opo"},
        {"no business key of the stock", [] { trans_pk_map().at(QStringLiteral("inventory")); }, "inventory"},
        {"labels are exact", [] { trans_map().at(QStringLiteral("Quote")); }, "Quote"},
    };
    for (const Case& c : cases) {
        try {
            c.lookup();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const UnknownLabel& e) {
            EXPECT_EQ(e.label(), c.label) << c.name;
            // The error text is the bare label in single quotes, for example 'Quote'. The document
            // manager's tests expect the same text as the detail of their error boxes.
            EXPECT_EQ(std::string(e.what()), std::string("'") + c.label + "'") << c.name;
        }
    }
    EXPECT_FALSE(trans_map().contains(QStringLiteral("inventory")));
    EXPECT_TRUE(av_item_map().contains(QStringLiteral("batch")));
}

TEST_F(RecordKinds, RequiredAndUniqueTablesHoldTheirEntries) {
    EXPECT_EQ(REQUIRED_FIELDS(), (QStringList{"pn", "quote_id", "customer_ref", "bill_to", "ship_to",
                                              "company_name", "company"}));
    struct Case {
        const char* label;
        const char* message;
    };
    // A label without an entry falls back to the general message. That holds for real kinds such
    // as "po", for the empty label and for "Quote", since the match is case-sensitive.
    const std::vector<Case> cases = {
        {"rfq", "RFQ from same contact with same customer reference already exists"},
        {"quote", "Quote with same (our) reference already exists"},
        {"invoice", "Invoice with same (our) reference already exists"},
        {"po", "Unknown unique error"},
        {"opo", "Unknown unique error"},
        {"cust_invoice", "Unknown unique error"},
        {"", "Unknown unique error"},
        {"Quote", "Unknown unique error"},
    };
    for (const Case& c : cases) {
        // The static function and the backend's slot are asked in turn, so the text reaching the
        // user interface cannot drift from the validator's own.
        EXPECT_EQ(Validator::getUniqueValidationMessage(QString::fromLatin1(c.label)), c.message) << c.label;
        EXPECT_EQ(backend().getUniqueValidationMessage(QString::fromLatin1(c.label)), c.message) << c.label;
    }
    // Three entries match the three specific messages above, so a new entry needs its own case
    // there.
    EXPECT_EQ(UNIQUE_FIELDS().size(), 3u);
}

TEST_F(RecordKinds, ValidateStopsAtTheFirstEmptyRequiredName) {
    QObject company;
    struct Case {
        const char* name;
        QVariantMap values;
        QObject* company;
        QStringList properties;
        const char* refused; // "" when the record passes
        QStringList reads;
    };
    // A case gives the values the probe holds, the names to check in order, the name expected to
    // be refused and the names expected to be read. In the second case "customer_ref" would be
    // refused as well, but "pn" comes first and ends the check, so it is the sole name read.
    const std::vector<Case> cases = {
        {"no names read nothing", {}, nullptr, {}, "", {}},
        {"an empty pn stops before the null reference",
         {{"pn", QString("")}},
         nullptr,
         {"pn", "customer_ref"},
         "pn",
         {"pn"}},
        {"0 and blanks are values",
         {{"pn", 0}, {"customer_ref", QString("  ")}},
         nullptr,
         {"pn", "customer_ref"},
         "",
         {"pn", "customer_ref"}},
        {"false is a value", {{"pn", false}}, nullptr, {"pn"}, "", {"pn"}},
        {"a name that is not required passes empty",
         {{"remarks", QString("")}},
         nullptr,
         {"remarks"},
         "",
         {"remarks"}},
        {"a null reference is refused after the names before it",
         {{"pn", QString("A1")}},
         nullptr,
         {"pn", "remarks", "customer_ref"},
         "customer_ref",
         {"pn", "remarks", "customer_ref"}},
        {"a missing object is empty", {{"pn", QString("A1")}}, nullptr, {"company"}, "company", {"company"}},
        {"an object is a value", {}, &company, {"company"}, "", {"company"}},
    };
    QSignalSpy invalid(&backend(), &Backend::invalid);
    for (const Case& c : cases) {
        // A fresh probe per case starts with an empty read log. The signal spy is shared between
        // the cases and has to be cleared instead.
        Probe probe;
        probe.values = c.values;
        probe.companyValue = c.company;
        invalid.clear();
        const QString refused = QString::fromLatin1(c.refused);
        try {
            // The last argument asks for the signal in addition to the exception. If the call
            // returns although a refusal was expected, the next line reports it, because the catch
            // block is not reached.
            backend().validator_part().validate(&probe, c.properties, true);
            EXPECT_TRUE(refused.isEmpty()) << c.name << ": passed";
        } catch (const RequiredFieldEmpty& e) {
            // The exception and the signal carry different sentences for the same refusal: this
            // longer one goes to the calling code, the shorter one below to listeners of the
            // signal.
            EXPECT_EQ(QString::fromUtf8(e.what()), refused + " is required. You cannot save in database "
                                                             "without a value. But you can use it in runtime")
                << c.name;
        }
        // Equal logs prove two things at once: checking ends at the refused name, and no name is
        // read twice, not even to build the message.
        EXPECT_EQ(probe.reads, c.reads) << c.name;
        // This has to be fatal because the block below takes the first emission, which does not
        // exist when the count is 0.
        ASSERT_EQ(invalid.count(), refused.isEmpty() ? 0 : 1) << c.name;
        if (!refused.isEmpty()) {
            EXPECT_EQ(invalid.at(0).at(0).toString(),
                      refused + " is required. You cannot save without a value")
                << c.name;
        }
    }
}

TEST_F(RecordKinds, ALackingNameFailsAndTheSharedValidatorNeverEmits) {
    QSignalSpy invalid(&backend(), &Backend::invalid);
    object::RFQItem line;
    // The order of names decides which error is raised: with "pn" empty the check ends there and
    // "no_such_field" is not looked up. Once a part number is set below, the same call gets as far
    // as the unknown name and fails differently.
    EXPECT_THROW(validator().validate(&line, {"pn", "no_such_field"}, true), RequiredFieldEmpty)
        << "an empty part number is found before the unknown name";
    line.setPn(QStringLiteral("A1"));
    try {
        validator().validate(&line, {"pn", "no_such_field"}, true);
        ADD_FAILURE() << "an unknown name passed";
    } catch (const AttributeError& e) {
        EXPECT_EQ(std::string(e.what()), "'RFQItem' object has no attribute 'no_such_field'");
    }
    // Of these names "pn" alone is in the required list, so the other two would pass even when
    // empty, provided the record has them.
    EXPECT_NO_THROW(validator().validate(&line, {"pn", "qty", "desc"}, true));
    object::RFQ rfq;
    EXPECT_THROW(validator().validate(&rfq, {"customer_ref"}, true), RequiredFieldEmpty)
        << "a new RFQ has no reference";
    // The calls above asked for the signal with true, yet nothing arrived, because the shared
    // validator is not the one connected to the backend's signal.
    EXPECT_EQ(invalid.count(), 0) << "the shared instance has no signal";
    // With false the backend's own validator still throws. The flag silences the signal and does
    // not relax the check.
    EXPECT_THROW(backend().validator_part().validate(&rfq, {"customer_ref"}, false), RequiredFieldEmpty);
    EXPECT_EQ(invalid.count(), 0) << "emit false emits nothing";
}

#include "test_record_kinds.moc"
