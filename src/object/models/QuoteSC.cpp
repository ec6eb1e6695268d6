/*
 * Describes the quote and makes sure that a saved quote is linked to a stored RFQ. full_clean
 * skips the link check when the held RFQ has a reference, because save_steps then calls
 * settle_rfq, which keeps the held RFQ, links a stored match or stores a new one. Only after that
 * do the steps of Commit run, with the link in place.
 */
#include "object/models/QuoteSC.h"

#include "lib/orm/Query.h"
#include "logger/Logger.h"
#include "object/models/Customer.h"
#include "object/models/DocumentRules.h"
#include "object/models/ItemSettings.h"
#include "object/models/RFQ.h"

namespace object {

namespace {

// The validity of a new quote, from the settings as they are now.
QVariant current_expiry() {
    // Passed to default_fn as a function, so the setting is read when a default is needed and not
    // when the class is declared. A text that gives no duration yields no value.
    const QVariant setting = item_settings::current_first(QStringLiteral("constants.expiry"));
    const auto validity = doc_rules::validity_duration(setting.toString());
    return validity ? QVariant::fromValue(*validity) : QVariant();
}

} // namespace

orm::ModelBuilder QuoteSC::describe() {
    orm::ModelBuilder b = describe_kind(QStringLiteral("QuoteSC"), QStringLiteral("quote"));
    b.reference(QStringLiteral("_rfq"), QStringLiteral("rfq_id"), QStringLiteral("models.RFQ"),
                orm::OnDelete::Nothing, QStringLiteral("quotesc_set"))
        .load_with_record()
        .auto_pk(QStringLiteral("_quote_id"), QStringLiteral("id"))
        .interval(QStringLiteral("_expiry"), QStringLiteral("expiry"))
        .default_fn(current_expiry)
        .text(QStringLiteral("_our_ref"), QStringLiteral("our_ref"));
    return b;
}

void QuoteSC::full_clean(const QStringList& exclude, bool validateUnique) {
    // Runs before either path, so the short check also sees converted numbers.
    numbers_from_text();
    RFQ* held = rfq();
    const QVariant ref = held ? held->value(QStringLiteral("_customer_ref")) : QVariant();
    // A null reference does not take the short path, although settle_rfq can match on null; the
    // full check then covers the link too.
    if (held && ref.userType() == QMetaType::QString && !ref.toString().isEmpty()) {
        QStringList ex = exclude;
        ex << QStringLiteral("_rfq");
        check_fields(ex, false, required_references());
        return;
    }
    Commit::full_clean(exclude, validateUnique);
}

void QuoteSC::save() {
    LOG_WARNING(documents_log(), QStringLiteral("Calling save"));
    AVTrans::save();
}

void QuoteSC::remember(SaveState& state) {
    // The RFQ is kept along with the quote because settle_rfq changes its contact during the save.
    Commit::remember(state);
    if (RFQ* held = rfq())
        state.keep(*held);
}

void QuoteSC::save_steps() {
    // Must come first: it may replace the linked RFQ, and the quote has to be stored with the
    // final link.
    settle_rfq();
    Commit::save_steps();
}

void QuoteSC::settle_rfq() {
    RFQ* held = rfq();
    if (!held)
        throw orm::DoesNotExist("QuoteSC has no rfq.");
    // The key is copied first and then the loaded contact, if there is one, so that the RFQ does
    // not go on holding its former contact.
    held->set_value(QStringLiteral("_contact"), value(QStringLiteral("_contact")));
    if (Contact* c = contact())
        held->assign_link(QStringLiteral("_contact"), c);
    // Throws for an empty reference or a bad contact before anything is searched or stored.
    held->full_clean();
    LOG_WARNING(documents_log(), QStringLiteral("Handling RFQ"));
    const QVariant ref = held->value(QStringLiteral("_customer_ref"));
    std::vector<std::unique_ptr<orm::Record>> matches;
    if (Contact* c = held->contact()) {
        orm::QuerySet q = RFQ::objects();
        // An equality test against null finds nothing in SQL, so RFQs without a reference need the
        // isnull filter.
        if (orm::is_null(ref))
            q.filter(QStringLiteral("_customer_ref__isnull"), true);
        else
            q.filter(QStringLiteral("_customer_ref"), ref);
        // Contacts are compared by name and not by key, so an RFQ of another contact row with the
        // same name matches too. Descending ids put the newest first.
        q.filter(QStringLiteral("_contact___contact"), c->contact()).order_by({QStringLiteral("-id")});
        matches = q.fetch();
    }
    // A stored RFQ wins even when it is not the newest. With matches 9 and 5, a held 5 is kept,
    // while an RFQ without a key gives way to 9.
    if (held->has_pk())
        for (const auto& m : matches)
            if (orm::same_value(m->pk(), held->pk(), orm::FieldType::ForeignKey))
                return; // the held RFQ is a stored one that matches: kept
    if (!matches.empty()) {
        if (matches.size() > 1)
            LOG_WARNING(documents_log(),
                        QStringLiteral("%1 stored RFQs match the customer reference %2 and the "
                                       "contact; the newest (%3) is linked")
                            .arg(matches.size())
                            .arg(shown_value(ref), matches.front()->pk().toString()));
        auto* found = dynamic_cast<RFQ*>(matches.front().get());
        // The vector gives up its pointer before the shared pointer takes it; otherwise both would
        // delete the record.
        matches.front().release();
        std::shared_ptr<Viewtify> kept(found);
        // Its contact is read by the editor (trans.rfq.contact): loaded now, not on first read.
        found->load_link(QStringLiteral("_contact"));
        assign_owned_link(QStringLiteral("_rfq"), kept);
        set_changed();
        return;
    }
    LOG_WARNING(documents_log(), QStringLiteral("Saving new RFQ"));
    // The held RFQ is not the one saved: only its reference and the quote's contact are carried
    // over, and the other fields take their defaults.
    auto created = std::make_shared<RFQ>();
    created->set_value(QStringLiteral("_customer_ref"), ref);
    created->set_value(QStringLiteral("_contact"), value(QStringLiteral("_contact")));
    // Saved before it is linked, so that it has a key for the quote to store.
    created->save();
    // The new RFQ shows the quote's contact record, not only its key.
    if (Contact* c = contact())
        created->assign_link(QStringLiteral("_contact"), c);
    else
        created->load_link(QStringLiteral("_contact"));
    assign_owned_link(QStringLiteral("_rfq"), created);
    set_changed();
}

QObject* QuoteSC::set_associated_trans(const QString& customer_ref) {
    return link_earlier(RFQ::staticMeta(), QStringLiteral("_customer_ref"), customer_ref,
                        QStringLiteral("_rfq"));
}

QString QuoteSC::repr() const {
    return QStringLiteral("Quote (our reference): ") + shown_value(value(QStringLiteral("_our_ref")));
}

} // namespace object
