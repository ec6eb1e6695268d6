#pragma once
// How the back end makes document records (QuoteSC, RFQ, POSC, OPOSC, InvoiceSC, CustInvoiceSC,
// ProformaInvoiceSC, Batch: the kinds of the record-kind table whose view is a document view) by
// class name. Each class has its maker; tests may register their own in its place (an empty maker
// removes it, and make_document then answers null and logs why).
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
