/*
 * Carries out the writes, defaults and totals that the commercial documents share. Writers wrap
 * their work in a lambda for write_guarded, change the attribute or link there and then mark the
 * document changed. Charges go in through write_number_text and come out as text from doc_rules,
 * which total parses back before adding them to the line sum. auto_fill and clear fetch the
 * settings through read_defaults before they call the first setter, so a failed read leaves the
 * document untouched.
 */
#include "object/view/av_trans/CommitView.h"

#include "logger/Logger.h"
#include "object/Issue.h"
#include "object/models/DocumentRules.h"
#include "object/models/ItemRules.h"
#include "object/models/ItemSettings.h"
#include "object/view/av_item/AVItemView.h"
#include "object/view/model_list/ModelList.h"
#include "utils/Data.h"

namespace object {

CommitView::CommitView() = default;

// The subclass hook runs on each shared change, so the kind's own properties are announced as
// well, even when a shared field was the one that changed.
void CommitView::emit_level_changed() {
    emit text_changed_c();
    emit_kind_changed();
}

CommitView::~CommitView() = default;

void CommitView::setShip_to(QObject* contact) {
    write_guarded("ship_to", [&] {
        assign_link(QStringLiteral("_ship_to"), contact);
        set_changed();
    });
}

void CommitView::setBill_to(QObject* contact) {
    write_guarded("bill_to", [&] {
        assign_link(QStringLiteral("_bill_to"), contact);
        set_changed();
    });
}

// The ship_to property reads through link_object; this overload goes through load_link and can
// therefore bring in a contact that is not held yet.
QObject* CommitView::ship_to() {
    return load_link(QStringLiteral("_ship_to"));
}

QObject* CommitView::bill_to() {
    return load_link(QStringLiteral("_bill_to"));
}

void CommitView::write_number_text(const char* property, const QString& attr, const QString& text,
                                   const QVariant& empty) {
    write_guarded(property, [&] {
        // The "$" is taken out here just for the emptiness test, so "$ " counts as empty and
        // stores the caller's value for that case (0 for a charge). The number reader below gets
        // the text as it was typed.
        QString plain = text;
        plain.remove(QLatin1Char('$'));
        if (plain.trimmed().isEmpty()) {
            store_and_signal(attr, empty);
            return;
        }
        const std::optional<utils::TypedNumber> number = utils::read_typed_number(text);
        if (!number) {
            refuse_write(property, QStringLiteral("Refused, not a number: ") + text);
            return;
        }
        store_and_signal(attr, number->plain);
    });
}

QString CommitView::misc_charge() const {
    return doc_rules::charge_text(attr_value(QStringLiteral("_misc_charge")));
}

QString CommitView::freight() const {
    return doc_rules::charge_text(attr_value(QStringLiteral("_freight")));
}

QString CommitView::tax() const {
    return doc_rules::charge_text(attr_value(QStringLiteral("_tax")));
}

double CommitView::item_total() const {
    double sum = 0;
    if (ModelList* lines = items()) {
        for (const RecordRef& r : *lines) {
            // The cast gives null for a row that is no AVItemView, and such a row is passed over
            // like an "NQ" one.
            const auto* line = dynamic_cast<const AVItemView*>(r.get());
            if (!line || line->cond() == QLatin1String(NQ))
                continue;
            const QVariant amount = line->line_amt();
            // An amount that holds no double, such as an invalid value, adds nothing. Lines of
            // 10.5 and 2.25 beside an "NQ" line of 4 give 12.75.
            if (amount.userType() == QMetaType::Double)
                sum += amount.toDouble();
        }
    }
    return doc_rules::round_2f(sum);
}

QVariant CommitView::total() const {
    // Reading the charges through their text form treats a stored number and a typed text alike.
    // Lines of 100 with charges "12.5" and "0" give 112.5.
    const auto misc = doc_rules::charge_number(misc_charge());
    const auto freightValue = doc_rules::charge_number(freight());
    if (!misc || !freightValue)
        return {};
    return doc_rules::round_2f(item_total() + *misc + *freightValue);
}

void CommitView::setTotal(const QVariant&) {
    write_guarded("total", [&] { set_changed(); });
}

QVariant CommitView::max_page() const {
    // CommitView does not derive from Issue, so this is a cast across to a sibling base. It
    // succeeds on a class that inherits both, as InvoiceView and CustInvoiceView do.
    if (const auto* issue = dynamic_cast<const Issue*>(this))
        return issue->_max_page_count;
    return {};
}

// If the second key is missing, preparedBy has already been filled, so a caller must use neither
// text when this returns false.
bool CommitView::read_defaults(QString& preparedBy, QString& terms) const {
    try {
        preparedBy = item_settings::current(QStringLiteral("main.default-prepared-by")).toString();
        terms = item_settings::current(QStringLiteral("main.default-terms-of-payment")).toString();
        return true;
    } catch (const std::exception& e) {
        LOG_WARNING(avtrans_log(),
                    QStringLiteral("The defaults cannot be applied, the settings lack them: ") +
                        QString::fromUtf8(e.what()));
        return false;
    }
}

// The value is stored before the change is marked, so whatever reacts to the mark reads the new
// value.
void CommitView::store_and_signal(const QString& attr, const QVariant& value) {
    store_attr(attr, value);
    set_changed();
}

void CommitView::auto_fill() {
    write_guarded("auto_fill", [&] {
        QString preparedBy, terms;
        if (!read_defaults(preparedBy, terms))
            return;
        setPrepared_by(preparedBy);
        setTerms_of_payment(terms);
        setCurrency(QString::fromLatin1(EURO));
    });
}

void CommitView::clear() {
    write_guarded("clear", [&] {
        QString preparedBy, terms;
        if (!read_defaults(preparedBy, terms))
            return;
        setPrepared_by(preparedBy);
        setTerms_of_payment(terms);
        setCurrency(QString::fromLatin1(EURO));
        store_and_signal(QStringLiteral("_our_ref"), QVariant());
        store_and_signal(QStringLiteral("_fob"), QVariant());
        if (has_field(QStringLiteral("_customer_ref")))
            store_and_signal(QStringLiteral("_customer_ref"), QVariant());
        // The whole number 0, as on a new record, makes the charges read "0"; a stored 0.0 would
        // read "0.0".
        store_and_signal(QStringLiteral("_misc_charge"), 0);
        store_and_signal(QStringLiteral("_freight"), 0);
        store_and_signal(QStringLiteral("_tax"), 0);
        // The parties are unlinked; the shared contact records themselves stay as they are.
        assign_link(QStringLiteral("_bill_to"), nullptr);
        set_changed();
        assign_link(QStringLiteral("_ship_to"), nullptr);
        set_changed();
        if (items_table())
            items_table()->clear_rows();
        set_changed();
    });
}

} // namespace object
