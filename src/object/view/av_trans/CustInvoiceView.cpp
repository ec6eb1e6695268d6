/*
 * Adds the order link, the invoice link and the piece count to the commercial document. Both link
 * setters work inside write_guarded and then mark the document changed, and emit_kind_changed
 * supplies the signal that CommitView sends after its own.
 */
#include "object/view/av_trans/CustInvoiceView.h"

#include "object/models/CustInvoiceItem.h"
#include "object/models/POSC.h"
#include "utils/NumberText.h"

#include <cmath>

namespace object {

CustInvoiceView::CustInvoiceView() {
    init_items(record_kind<CustInvoiceItem>());
}

CustInvoiceView::~CustInvoiceView() = default;

void CustInvoiceView::emit_kind_changed() {
    emit text_changed_i();
}

void CustInvoiceView::setPo(QObject* po) {
    write_guarded("po", [&] {
        assign_link(QStringLiteral("_po"), po);
        set_changed();
    });
}

POSC* CustInvoiceView::po() {
    return qobject_cast<POSC*>(load_link(QStringLiteral("_po")));
}

void CustInvoiceView::setInvoice(QObject* invoice) {
    write_guarded("invoice", [&] {
        assign_link(QStringLiteral("_invoice"), invoice);
        set_changed();
    });
}

QString CustInvoiceView::no_of_pieces() const {
    const QVariant v = attr_value(QStringLiteral("_no_of_pieces"));
    if (!v.isValid() || orm::is_null(v))
        return QString();
    if (v.userType() == QMetaType::Double) {
        const double d = v.toDouble();
        // The bound keeps the cast to qlonglong in range. 3.0 reads "3", while 2.5, an infinity or
        // 1e15 goes to float_text.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(qlonglong(d));
        return utils::float_text(d);
    }
    return v.toString();
}

} // namespace object
