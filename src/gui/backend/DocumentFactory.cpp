#include "gui/backend/DocumentFactory.h"

#include "logger/Logger.h"
#include "object/models/CustInvoiceSC.h"
#include "object/models/InvoiceSC.h"
#include "object/models/OPOSC.h"
#include "object/models/POSC.h"
#include "object/models/ProformaInvoiceSC.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"
#include "object/view/av_trans/Batch.h"

#include <map>
#include <mutex>

namespace gui::backend {

namespace {

std::mutex g_mx;
template <class T> DocumentMaker maker_of() {
    return [] { return std::unique_ptr<QObject>(std::make_unique<T>()); };
}

// The document record classes; tests may put makers of their own in their place.
std::map<QString, DocumentMaker>& makers() {
    static std::map<QString, DocumentMaker> m = {
        {QStringLiteral("RFQ"), maker_of<object::RFQ>()},
        {QStringLiteral("QuoteSC"), maker_of<object::QuoteSC>()},
        {QStringLiteral("POSC"), maker_of<object::POSC>()},
        {QStringLiteral("OPOSC"), maker_of<object::OPOSC>()},
        {QStringLiteral("InvoiceSC"), maker_of<object::InvoiceSC>()},
        {QStringLiteral("CustInvoiceSC"), maker_of<object::CustInvoiceSC>()},
        {QStringLiteral("ProformaInvoiceSC"), maker_of<object::ProformaInvoiceSC>()},
        {QStringLiteral("Batch"), maker_of<object::Batch>()},
    };
    return m;
}

vx::log::Logger& log() {
    return vx::log::get_logger(QStringLiteral("backend"));
}

} // namespace

const QStringList& document_class_names() {
    static const QStringList names = {QStringLiteral("RFQ"),
                                      QStringLiteral("QuoteSC"),
                                      QStringLiteral("POSC"),
                                      QStringLiteral("OPOSC"),
                                      QStringLiteral("InvoiceSC"),
                                      QStringLiteral("CustInvoiceSC"),
                                      QStringLiteral("ProformaInvoiceSC"),
                                      QStringLiteral("Batch")};
    return names;
}

void register_document_maker(const QString& className, DocumentMaker maker) {
    std::lock_guard<std::mutex> g(g_mx);
    if (maker)
        makers()[className] = std::move(maker);
    else
        makers().erase(className);
}

std::unique_ptr<QObject> make_document(const QString& className) {
    DocumentMaker maker;
    {
        std::lock_guard<std::mutex> g(g_mx);
        if (auto it = makers().find(className); it != makers().end())
            maker = it->second;
    }
    if (!maker) {
        LOG_WARNING(log(), QStringLiteral("Cannot create a %1: no such document class").arg(className));
        return nullptr;
    }
    try {
        return maker();
    } catch (const std::exception& e) {
        LOG_ERROR(log(),
                  QStringLiteral("Cannot create a %1: %2").arg(className, QString::fromUtf8(e.what())));
        return nullptr;
    }
}

} // namespace gui::backend
