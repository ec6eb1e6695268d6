#pragma once
// The seam through which the back end makes document records (RFQ, QuoteSC, POSC, OPOSC,
// InvoiceSC, CustInvoiceSC, ProformaInvoiceSC, Batch). The document record classes register a
// maker for their class name; until one is registered, make() answers null and logs why.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace gui::backend {

using DocumentMaker = std::function<std::unique_ptr<QObject>()>;

// The class names the back end asks for.
const QStringList& document_class_names();
// Registers (or, with an empty maker, removes) the maker of a class.
void register_document_maker(const QString& className, DocumentMaker maker);
// A new, unsaved record of the class, or null (logged on "backend") when none is registered or
// the maker failed.
std::unique_ptr<QObject> make_document(const QString& className);

} // namespace gui::backend
