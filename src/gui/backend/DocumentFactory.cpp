/*
 * Creates document records by class name, using a table of maker functions first filled from the
 * record kinds. make_document() looks up a maker and runs it, while register_document_maker() can
 * add, replace or remove one; both reach the table under the same mutex. The list of class names
 * comes straight from the kinds, so registered makers do not change it.
 */
#include "gui/backend/DocumentFactory.h"

#include "gui/backend/BackendLog.h"
#include "lib/orm/ModelMeta.h"
#include "lib/orm/Record.h"
#include "logger/Logger.h"
#include "object/view/av_trans/AVTransView.h"
#include "object/view/model_list/RecordKinds.h"

#include <map>
#include <mutex>

namespace gui::backend {

namespace {

std::mutex g_mx;

// The kinds whose records are documents (their view is a document view), from the kind table.
std::vector<const object::KindFacts*> document_kinds() {
    std::vector<const object::KindFacts*> out;
    for (const object::KindFacts& k : object::record_kinds())
        if (k.view && k.view->inherits(&object::AVTransView::staticMetaObject))
            out.push_back(&k);
    return out;
}

DocumentMaker maker_of(const orm::ModelMeta* meta) {
    return [meta] {
        std::unique_ptr<orm::Record> record = meta->create();
        auto* object = dynamic_cast<QObject*>(record.get());
        if (!object)
            throw std::logic_error("a document class without a Qt side");
        // Released only after the cast has succeeded: on the throw above the unique_ptr still
        // frees the record. From here the same object is owned through its QObject side.
        record.release();
        return std::unique_ptr<QObject>(object);
    };
}

// The document record classes; tests may put makers of their own in their place.
std::map<QString, DocumentMaker>& makers() {
    static std::map<QString, DocumentMaker> m = [] {
        std::map<QString, DocumentMaker> out;
        for (const object::KindFacts* k : document_kinds())
            out.emplace(k->record.name(), maker_of(k->record.meta));
        return out;
    }();
    return m;
}

} // namespace

const QStringList& document_class_names() {
    static const QStringList names = [] {
        QStringList out;
        for (const object::KindFacts* k : document_kinds())
            out << k->record.name();
        return out;
    }();
    return names;
}

// An empty maker removes the entry, after which make_document() warns and answers null for that
// name.
void register_document_maker(const QString& className, DocumentMaker maker) {
    std::lock_guard<std::mutex> g(g_mx);
    if (maker)
        makers()[className] = std::move(maker);
    else
        makers().erase(className);
}

std::unique_ptr<QObject> make_document(const QString& className) {
    // The maker is copied out and run after the lock is gone. One that registers another maker
    // would otherwise block on the mutex its own thread holds.
    DocumentMaker maker;
    {
        std::lock_guard<std::mutex> g(g_mx);
        if (auto it = makers().find(className); it != makers().end())
            maker = it->second;
    }
    if (!maker) {
        LOG_WARNING(backend_log(),
                    QStringLiteral("Cannot create a %1: no such document class").arg(className));
        return nullptr;
    }
    // A std::exception from the maker becomes a log entry and null, so callers must check the
    // result; an exception of another type passes through.
    try {
        return maker();
    } catch (const std::exception& e) {
        LOG_ERROR(backend_log(),
                  QStringLiteral("Cannot create a %1: %2").arg(className, QString::fromUtf8(e.what())));
        return nullptr;
    }
}

} // namespace gui::backend
