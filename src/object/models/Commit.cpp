/*
 * Describes the columns shared by the commercial documents, validates them and links a document to
 * an earlier one. The kinds build their own tables on describe_kind() and extend the check through
 * required_references(), which full_clean() hands to the shared check. link_earlier() changes only
 * the object in memory: it looks up the earlier document, gives the view ownership of it and marks
 * this document changed, so the link reaches the database with a later save.
 */
#include "object/models/Commit.h"

#include "lib/orm/Query.h"
#include "object/models/Customer.h"
#include "object/models/ItemSettings.h"
#include "object/view/av_trans/AVTransView.h"
#include "utils/Text.h"

namespace object {

orm::ModelBuilder Commit::describe() {
    const QString contact = QStringLiteral("models.Contact");
    orm::ModelBuilder b(QStringLiteral("Commit"), QStringLiteral("commit"));
    b.auto_pk(QStringLiteral("id"), QStringLiteral("id"));
    declare_date(b);
    // Deleting a contact empties ship-to and bill-to, which is why both accept NULL and are
    // required by the check instead. The main contact takes no such action and its column is not
    // nullable.
    b.reference(QStringLiteral("_ship_to"), QStringLiteral("ship_to"), contact, orm::OnDelete::SetNull,
                QStringLiteral("ship_to_set"))
        .null()
        .load_with_record()
        .reference(QStringLiteral("_bill_to"), QStringLiteral("bill_to"), contact, orm::OnDelete::SetNull,
                   QStringLiteral("bill_to_set"))
        .null()
        .load_with_record()
        .reference(QStringLiteral("_contact"), QStringLiteral("contact_id"), contact, orm::OnDelete::Nothing,
                   QStringLiteral("commit_set"))
        .load_with_record()
        .text(QStringLiteral("_prepared_by"), QStringLiteral("prepared_by"))
        .default_fn(item_settings::bind(QStringLiteral("constants.prepared_by")))
        .text(QStringLiteral("_fob"), QStringLiteral("fob"))
        .default_fn(item_settings::bind(QStringLiteral("constants.fob")))
        .text(QStringLiteral("_terms_of_payment"), QStringLiteral("terms_of_payment"))
        .default_fn(item_settings::bind(QStringLiteral("constants.terms_of_payment")))
        .floating(QStringLiteral("_misc_charge"), QStringLiteral("misc_charge"))
        .default_value(0)
        .floating(QStringLiteral("_tax"), QStringLiteral("tax"))
        .default_value(0)
        .floating(QStringLiteral("_freight"), QStringLiteral("freight"))
        .default_value(0)
        .text(QStringLiteral("_currency"), QStringLiteral("currency"))
        .default_fn(item_settings::bind(QStringLiteral("constants.currency")))
        .text(QStringLiteral("_minimum_order"), QStringLiteral("minimum_order"))
        .default_fn(item_settings::bind(QStringLiteral("constants.minimum_order")))
        .text(QStringLiteral("_remarks"), QStringLiteral("remarks"))
        .null()
        .blank()
        .default_value(QString(QLatin1String("")))
        .text(QStringLiteral("_comments"), QStringLiteral("comments"))
        .null()
        .blank()
        .default_value(QString(QLatin1String("")));
    return b;
}

orm::ModelBuilder Commit::describe_kind(const QString& name, const QString& table) {
    orm::ModelBuilder b(name, table);
    // The link to the common row is declared here, so a kind adds only its own columns to the
    // returned builder.
    b.parent(Commit::staticMeta(), QStringLiteral("commit_ptr"), QStringLiteral("commit_ptr_id"));
    return b;
}

QStringList Commit::required_references() const {
    return {QStringLiteral("_ship_to"), QStringLiteral("_bill_to")};
}

void Commit::full_clean(const QStringList& exclude, bool validateUnique) {
    // Conversion comes first: a charge typed as "12.5" would otherwise reach the field check as
    // text.
    numbers_from_text();
    check_fields(exclude, validateUnique, required_references());
}

QObject* Commit::set_associated_trans(const QString&) {
    return nullptr;
}

QString Commit::labels() const {
    return utils::get_text(meta().table());
}

QObject* Commit::link_earlier(const orm::ModelMeta& earlier, const QString& referenceAttr,
                              const QString& reference, const QString& linkAttr) {
    AVTransView* v = view();
    if (!v)
        return nullptr;
    // The lookup needs a contact name, so without a contact the answer is null and nothing is
    // changed.
    Contact* contact = v->contact();
    if (!contact)
        return nullptr;
    // The second filter follows the earlier document's _contact to that contact's own _contact
    // field. Matching by name as well as reference keeps an equal reference of another customer
    // out, and two contact rows with the same name both match. get() throws unless exactly one
    // document is found.
    auto found = orm::QuerySet(earlier)
                     .filter(referenceAttr, reference)
                     .filter(QStringLiteral("_contact___contact"), contact->contact())
                     .get();
    auto* record = dynamic_cast<Viewtify*>(found.get());
    // Until release() below, found still owns the object, so this throw frees it.
    if (!record)
        throw orm::FieldError(("the earlier document " + earlier.name() + " has no Qt side").toStdString());
    // Ownership passes from the unique pointer to a shared one that the view's link takes. The
    // returned pointer owns nothing and is valid only while a shared owner remains.
    found.release();
    std::shared_ptr<Viewtify> owned(record);
    v->assign_owned_link(linkAttr, owned);
    v->set_changed();
    return record;
}

} // namespace object
