#include "gui/backend/DocumentFactory.h"

#include "logger/Logger.h"

#include <map>
#include <mutex>

namespace gui::backend {

namespace {

std::mutex g_mx;
std::map<QString, DocumentMaker>& makers() {
    static std::map<QString, DocumentMaker> m;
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
        LOG_WARNING(log(),
                    QStringLiteral("Cannot create a %1: the document records are not part of this build")
                        .arg(className));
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
