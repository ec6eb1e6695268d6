/*
 * Links the quote to its RFQ, turns the validity from text to duration and back, and fills the
 * lines from stored offers. Both autofills read lines through items() but write cells and remove
 * rows through items_table(), so a row number must mean the same line in both. The setters and
 * autofills run inside write_guarded, and the kind-change hook is repeated as text_changed_q.
 */
#include "object/view/av_trans/QuoteView.h"

#include "logger/Logger.h"
#include "object/models/DocumentRules.h"
#include "object/models/InventoryItem.h"
#include "object/models/QuoteItem.h"
#include "object/models/RFQ.h"
#include "object/view/model_list/ModelList.h"
#include "utils/Utils.h"

namespace object {

QuoteView::QuoteView() {
    init_items(record_kind<QuoteItem>());
}

QuoteView::~QuoteView() = default;

void QuoteView::emit_kind_changed() {
    emit text_changed_q();
}

void QuoteView::setRfq(QObject* rfq) {
    write_guarded("rfq", [&] {
        assign_link(QStringLiteral("_rfq"), rfq);
        set_changed();
    });
}

RFQ* QuoteView::rfq() {
    return qobject_cast<RFQ*>(load_link(QStringLiteral("_rfq")));
}

QString QuoteView::quote_id() const {
    // Null is tested before converting, since a null variant of a number type would read "0"
    // instead of an empty text.
    const QVariant key = attr_value(QStringLiteral("_quote_id"));
    return key.isValid() && !key.isNull() ? key.toString() : QString();
}

QString QuoteView::expiry() const {
    return doc_rules::validity_text(attr_value(QStringLiteral("_expiry")));
}

void QuoteView::setExpiry(const QString& value) {
    write_guarded("expiry", [&] {
        std::optional<orm::Duration> validity;
        try {
            // Only the parsing is caught here: a refused text returns before store_attr and
            // set_changed, so the old validity stays.
            validity = doc_rules::validity_duration(utils::sanitize_value(value));
        } catch (const std::exception& e) {
            refuse_write("expiry", QStringLiteral("Validity refused: ") + QString::fromUtf8(e.what()));
            return;
        }
        // No duration is stored as an invalid variant, which empties the field.
        store_attr(QStringLiteral("_expiry"), validity ? QVariant::fromValue(*validity) : QVariant());
        set_changed();
    });
}

void QuoteView::autoFill() {
    write_guarded("autoFill", [&] {
        ItemsTable* table = items_table();
        ModelList* lines = items();
        if (!table || !lines)
            return;
        const QString cond = QStringLiteral("cond");
        int row = 0;
        // The row advances only past a line that is kept. After a removal the next line moves up
        // into the same row: with rows 0, 1 and 2, removing row 1 makes old row 2 the new row 1,
        // checked next. The size is read again on each pass for the same reason.
        while (row < lines->size()) {
            auto* line = dynamic_cast<QuoteItem*>(lines->at(row).get());
            if (!line) {
                ++row;
                continue;
            }
            const auto offers = line->fetch_inventory_item_list();
            if (!offers) {
                table->set_data_by_header(row, QStringLiteral("NQ"), cond);
                ++row;
                continue;
            }
            bool usable = false;
            for (const auto& offer : *offers)
                usable = usable || offer->is_quotable();
            if (usable) {
                ++row;
                continue;
            }
            // Staged, not deleted: the removal is undone by discarding and stored by saving.
            const QVariantList outcome = table->removeItemByIndex(row, true);
            // The outcome holds a success flag, then the error text. A failed removal must end the
            // loop, as the row would otherwise be tried again forever; the renumbering is then
            // skipped.
            if (outcome.value(0).toBool() != true)
                throw std::runtime_error(outcome.value(1).toString().toStdString());
        }
        for (int i = 0; i < lines->size(); ++i)
            table->set_data_by_header(i, i + 1, QStringLiteral("order"));
    });
}

void QuoteView::autoFillPB() {
    write_guarded("autoFillPB", [&] {
        ItemsTable* table = items_table();
        ModelList* lines = items();
        if (!table || !lines)
            return;
        for (int row = 0; row < lines->size(); ++row) {
            auto* line = dynamic_cast<QuoteItem*>(lines->at(row).get());
            if (!line)
                continue;
            const auto offers = line->fetch_inventory_item_list();
            if (!offers) {
                table->set_data_by_header(row, QStringLiteral("NQ"), QStringLiteral("cond"));
                continue;
            }
            QString oh, ar, ne, ns;
            for (const auto& offer : *offers) {
                const QString c = offer->cond();
                if (c == QLatin1String("AR"))
                    ar = offer->price();
                else if (c == QLatin1String("OH"))
                    oh = offer->price();
                else if (c == QLatin1String("NS"))
                    ns = offer->price();
                else if (c == QLatin1String("NE"))
                    ne = offer->price();
            }
            QString chosen = QStringLiteral("NE");
            // Runs from least to most preferred, each priced condition overwriting the one before.
            // With OH at 100 and NE at 250, the price is set to 100, then 250, and the condition
            // ends as "NE". A condition without a price is passed over; if none has one, the price
            // cell is left alone.
            const std::pair<const QString*, const char*> order[] = {
                {&oh, "OH"}, {&ar, "AR"}, {&ne, "NE"}, {&ns, "NS"}};
            for (const auto& [price, code] : order) {
                if (price->isEmpty())
                    continue;
                table->set_data_by_header(row, *price, QStringLiteral("price"));
                chosen = QString::fromLatin1(code);
            }
            table->set_data_by_header(row, chosen, QStringLiteral("cond"));
        }
    });
}

} // namespace object
