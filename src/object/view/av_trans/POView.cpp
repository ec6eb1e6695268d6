/*
 * Sets POItem as the line type, keeps the quote as a link under "_quote" and repeats the
 * kind-change hook as text_changed_p.
 */
#include "object/view/av_trans/POView.h"

#include "object/models/POItem.h"
#include "object/models/QuoteSC.h"

namespace object {

POView::POView() {
    init_items(record_kind<POItem>());
}

POView::~POView() = default;

void POView::emit_kind_changed() {
    emit text_changed_p();
}

void POView::setQuote(QObject* quote) {
    write_guarded("quote", [&] {
        // Linked first: if this throws, set_changed is not reached.
        assign_link(QStringLiteral("_quote"), quote);
        set_changed();
    });
}

QuoteSC* POView::quote() {
    return qobject_cast<QuoteSC*>(load_link(QStringLiteral("_quote")));
}

} // namespace object
