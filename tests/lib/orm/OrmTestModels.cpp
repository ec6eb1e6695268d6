/*
 * Registers the record descriptions the ORM tests work with and gives each test a PostgreSQL
 * database of its own. Both the fixture and the lookup by name go through the same one-time
 * declaration, so a test may ask for a description at whatever point it likes. The declarations
 * build on one another: parents are passed on as objects and references name their target as text,
 * with each target declared further up. For a test, the models come first, then the new database,
 * then the ORM's default connection is pointed at it; teardown closes that connection before it
 * releases the database.
 */
#include "OrmTestModels.h"

#include <QDate>
#include <QDateTime>
#include <mutex>
#include <pqxx/pqxx>

using orm::FieldType;
using orm::ModelBuilder;
using orm::OnDelete;

namespace ormtest {

namespace {
// Each chain adds fields as a pair, attribute name first and column name second; a modifier such
// as null, blank or a default qualifies the field added just before it. Moving a modifier
// therefore silently changes another field. New models belong below the ones they refer to, as is
// the case for all the references here.
void declare() {
    // The date default is passed as a function and not as a value, so the current day is not
    // frozen when the models are declared. Tests may leave _date unset, as the bulk copy test does
    // for its company.
    ModelBuilder("TCompany", "company")
        .auto_pk("id", "id")
        .text("_company", "company")
        .text("_country", "country")
        .text("_city", "city")
        .text("_address", "address")
        .date("_date", "date")
        .default_fn([] { return QVariant(QDate::currentDate()); })
        .build();
    // The last argument of the reference, contact_list, names the way back from a company to its
    // contacts. The email and phone may be blank but are not marked null, so a missing phone is
    // stored as the empty text.
    ModelBuilder("TContact", "contact")
        .auto_pk("id", "id")
        .text("_contact", "contact")
        .text("_email", "email")
        .blank()
        .text("_phone", "phone")
        .blank()
        .reference("_company", "company_id", "TCompany", OnDelete::Nothing, "contact_list")
        .date("_date", "date")
        .default_fn([] { return QVariant(QDate::currentDate()); })
        .build();
    // The result is kept because three line models below name this one as their parent: inventory,
    // RFQ and commit items. Their records inherit these fields, so a change here reaches all
    // three. The texts and the offer may be null yet have a default, while _order may be null and
    // has none.
    const auto& item = ModelBuilder("TItem", "item")
                           .auto_pk("id", "id")
                           .text("_pn", "pn")
                           .text("_desc", "desc")
                           .null()
                           .blank()
                           .default_value(QString(""))
                           .text("_mfg", "mfg")
                           .null()
                           .blank()
                           .default_value(QString(""))
                           .text("_ac", "ac")
                           .null()
                           .blank()
                           .default_value(QString(""))
                           .text("_vc", "vc")
                           .null()
                           .blank()
                           .default_value(QString(""))
                           .floating("_offer", "offer")
                           .null()
                           .blank()
                           .default_value(0.0)
                           .integer("_order", "order")
                           .null()
                           .blank()
                           .build();
    // A record of this kind is spread over two rows: the inherited fields sit in item, its own in
    // inventory_item_rel, and item_ptr_id ties the two together. The row's own generated key gets
    // the attribute _av_item_id because the parent already uses id for its key.
    ModelBuilder("TInventoryItem", "inventory_item_rel")
        .parent(item, "item_ptr", "item_ptr_id")
        .text("_delivery", "delivery")
        .default_value(QString("Stock"))
        .auto_pk("_av_item_id", "id")
        .floating("_price", "price")
        .default_value(0.0)
        .text("_qty", "qty")
        .default_value(QString("0"))
        .date("_date", "date")
        .default_fn([] { return QVariant(QDate::currentDate()); })
        .text("_cond", "cond")
        .null()
        .blank()
        .text("_supplier", "supplier")
        .null()
        .blank()
        .text("_location", "location")
        .default_value(QString("Partners"))
        .text("_remarks", "remarks")
        .null()
        .blank()
        .text("_cert_source", "cert_source")
        .null()
        .blank()
        .build();
    // The customer reference may be both null and blank, so NULL and the empty text are two
    // different stored states here; the lookup tests rely on telling them apart. A contact is
    // required, which lets those tests join contacts without losing an RFQ.
    ModelBuilder("TRFQ", "rfq")
        .auto_pk("id", "id")
        .datetime("_date", "date")
        .default_fn([] { return QVariant(QDateTime::currentDateTime()); })
        .text("_customer_ref", "customer_ref")
        .null()
        .blank()
        .reference("_contact", "contact_id", "TContact", OnDelete::Nothing)
        .text("_remarks", "remarks")
        .null()
        .blank()
        .build();
    // The attribute _price is stored in the column target_price, so ORM calls use the first name
    // and plain SQL the second. The name av_items leads from an RFQ to its lines. SetNull needs
    // the null() that follows it, since deleting the RFQ leaves the line behind with an empty
    // rfq_id.
    ModelBuilder("TRFQItem", "rfq_item_rel")
        .parent(item, "item_ptr", "item_ptr_id")
        .reference("_trans", "rfq_id", "TRFQ", OnDelete::SetNull, "av_items")
        .null()
        .text("_qty", "qty")
        .default_value(QString("0"))
        .text("_cond", "cond")
        .null()
        .blank()
        .auto_pk("_av_item_id", "id")
        .floating("_price", "target_price")
        .default_value(0.0)
        .text("_priority", "priority")
        .null()
        .blank()
        .default_value(QString("0"))
        .text("_remarks", "remarks")
        .null()
        .blank()
        .text("_cert_source", "cert_source")
        .null()
        .blank()
        .build();
    // Common header of six document kinds, kept as a reference so that each of them can name it as
    // parent. The two address references become null when their contact goes and are therefore
    // nullable; _contact is neither, so a header needs one. Their columns are called ship_to and
    // bill_to, without the _id ending that contact_id has.
    const auto& commit = ModelBuilder("TCommit", "commit")
                             .auto_pk("id", "id")
                             .datetime("_date", "date")
                             .default_fn([] { return QVariant(QDateTime::currentDateTime()); })
                             .reference("_ship_to", "ship_to", "TContact", OnDelete::SetNull)
                             .null()
                             .reference("_bill_to", "bill_to", "TContact", OnDelete::SetNull)
                             .null()
                             .reference("_contact", "contact_id", "TContact", OnDelete::Nothing)
                             .text("_prepared_by", "prepared_by")
                             .text("_fob", "fob")
                             .text("_terms_of_payment", "terms_of_payment")
                             .floating("_misc_charge", "misc_charge")
                             .default_value(0.0)
                             .floating("_tax", "tax")
                             .default_value(0.0)
                             .floating("_freight", "freight")
                             .default_value(0.0)
                             .text("_currency", "currency")
                             .text("_minimum_order", "minimum_order")
                             .text("_remarks", "remarks")
                             .null()
                             .blank()
                             .text("_comments", "comments")
                             .null()
                             .blank()
                             .build();
    // The validity is stored as an interval and not as an end date. The end has to be computed
    // from the _date inherited from the header: 2024-01-01 12:00 with 14 days gives 2024-01-15
    // 12:00.
    ModelBuilder("TQuote", "quote")
        .parent(commit, "commit_ptr", "commit_ptr_id")
        .reference("_rfq", "rfq_id", "TRFQ", OnDelete::Nothing)
        .auto_pk("_quote_id", "id")
        .interval("_expiry", "expiry")
        .text("_our_ref", "our_ref")
        .build();
    // Here _customer_ref maps to the column supplier_ref, unlike in TPO, where attribute and
    // column agree. Plain SQL in a test has to use the column name.
    ModelBuilder("TOPO", "opo")
        .parent(commit, "commit_ptr", "commit_ptr_id")
        .text("_customer_ref", "supplier_ref")
        .auto_pk("_outbound_po_id", "id")
        .text("_shipping", "shipping")
        .text("_shipping_notes", "shipping_notes")
        .text("_our_ref", "our_ref")
        .build();
    // The link to the quote is nullable and set to null on delete, so an order can exist without a
    // quote and outlives the one it came from.
    ModelBuilder("TPO", "po")
        .parent(commit, "commit_ptr", "commit_ptr_id")
        .reference("_quote", "quote_id", "TQuote", OnDelete::SetNull)
        .null()
        .auto_pk("_po_id", "id")
        .text("_customer_ref", "customer_ref")
        .build();
    ModelBuilder("TInvoice", "invoice")
        .parent(commit, "commit_ptr", "commit_ptr_id")
        .reference("_po", "po_id", "TPO", OnDelete::SetNull)
        .null()
        .auto_pk("_invoice_id", "id")
        .boolean("_paid", "paid")
        .default_value(false)
        .text("_our_ref", "our_ref")
        .boolean("_is_shipped", "is_shipped")
        .default_value(false)
        .text("_shipping", "shipping")
        .build();
    ModelBuilder("TCustInvoice", "cust_invoice")
        .parent(commit, "commit_ptr", "commit_ptr_id")
        .auto_pk("_cust_invoice_id", "id")
        .text("_our_ref", "our_ref")
        .text("_weight", "weight")
        .text("_dim", "dim")
        .text("_awb", "awb")
        .floating("_no_of_pieces", "no_of_pieces")
        .reference("_po", "po_id", "TPO", OnDelete::SetNull)
        .null()
        .build();
    ModelBuilder("TProformaInvoice", "proforma_invoice")
        .parent(commit, "commit_ptr", "commit_ptr_id")
        .text("_our_ref", "our_ref")
        .auto_pk("_proforma_invoice_id", "id")
        .reference("_po", "po_id", "TPO", OnDelete::SetNull)
        .null()
        .text("_shipping", "shipping")
        .build();
    // All columns of the shared line table (one record class over all six kinds).
    ModelBuilder("TCommitItem", "commit_item_rel")
        .parent(item, "item_ptr", "item_ptr_id")
        .text("_delivery", "delivery")
        .default_value(QString("Stock"))
        .text("_cond", "cond")
        .default_value(QString("NE"))
        .auto_pk("_av_item_id", "id")
        .text("_qty", "qty")
        .default_value(QString("0"))
        .text("_cert_source", "cert_source")
        .default_value(QString("FAA"))
        .text("_remarks", "remarks")
        .null()
        .blank()
        .reference("_quote", "quote_id", "TQuote", OnDelete::SetNull, "quote_lines")
        .null()
        .floating("_quote_price", "quote_price")
        .null()
        .reference("_po", "po_id", "TPO", OnDelete::SetNull, "po_lines")
        .null()
        .floating("_po_price", "po_price")
        .null()
        .reference("_opo", "opo_id", "TOPO", OnDelete::SetNull)
        .null()
        .floating("_opo_price", "opo_price")
        .null()
        .reference("_invoice", "invoice_id", "TInvoice", OnDelete::SetNull)
        .null()
        .floating("_invoice_price", "invoice_price")
        .null()
        .reference("_cust_invoice", "cust_invoice_id", "TCustInvoice", OnDelete::SetNull)
        .null()
        .floating("_cust_invoice_price", "cust_invoice_price")
        .null()
        .reference("_proforma_invoice", "proforma_invoice_id", "TProformaInvoice", OnDelete::SetNull)
        .null()
        .floating("_proforma_invoice_price", "proforma_invoice_price")
        .null()
        .build();
    // The one reference in this set that cascades: documents go away with their inventory item. It
    // points at TInventoryItem and not at the parent TItem, so the relation named documents starts
    // from the inventory record.
    ModelBuilder("TDocument", "document")
        .auto_pk("id", "id")
        .text("_name", "name")
        .binary("_data", "data")
        .reference("_item", "item_id", "TInventoryItem", OnDelete::Cascade, "documents")
        .text("_type", "type")
        .text("_original_name", "original_name")
        .build();
    // The key is the user name itself and not a generated number, so it has to be set before a
    // record is written. The attributes of this model carry no leading underscore.
    ModelBuilder("TConfig", "config")
        .text("username", "username")
        .primary_key()
        .json("setting", "setting")
        .datetime("created_at", "created_at")
        .default_fn([] { return QVariant(QDateTime::currentDateTime()); })
        .build();
    ModelBuilder("TLogo", "logo")
        .auto_pk("id", "id")
        .text("name", "name")
        .unique()
        .binary("image", "image")
        .build();
}
} // namespace

// Threads that arrive while the first call is still declaring wait until it has finished. If a
// declaration throws, the flag stays unset and the next call starts again from the first model.
void declare_models() {
    static std::once_flag once;
    std::call_once(once, declare);
}

// Declares before it looks up, so it also works in a test that does not use the database fixture.
// The name has to be the declared one with its T, for example "TRFQ" for the table rfq.
const orm::ModelMeta& meta(const char* name) {
    declare_models();
    return orm::Registry::instance().get(QString::fromLatin1(name));
}

// The skip returns from this function alone and leaves m_db null. A fixture that derives from this
// one and goes on to use the database must check IsSkipped() after calling it.
void OrmDbTest::SetUp() {
    if (!vxtest::pg_available())
        GTEST_SKIP() << "no test PostgreSQL (run through scripts/test)";
    declare_models();
    m_db = std::make_unique<vxtest::TestDatabase>();
    // A connection left over from an earlier test would still lead to that test's database, so it
    // is closed before the new settings take its place.
    orm::close_connection();
    orm::configure(QStringLiteral("default"), m_db->conninfo());
}

// GoogleTest calls this for a skipped test too, hence the check of m_db. The connection is closed
// first because PostgreSQL does not drop a database that still has sessions.
void OrmDbTest::TearDown() {
    if (m_db)
        orm::close_connection();
    m_db.reset();
}

// Needs the database made by SetUp, so it must not be called once the test was skipped. The ORM's
// own connection sees the changes as soon as they are committed.
void OrmDbTest::sql(const std::string& statement) {
    vxtest::pg_exec(statement, m_db->name());
}

} // namespace ormtest
