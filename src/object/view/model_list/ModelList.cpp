#include "object/view/model_list/ModelList.h"

#include "lib/orm/Query.h"
#include "logger/Logger.h"
#include "object/view/Viewtify.h"
#include "object/view/av_item/AVItemView.h"

#include <algorithm>
#include <stdexcept>

namespace object {

namespace {

const QString kOrder = QStringLiteral("_order");

bool has_order_field(const Viewtify& r) {
    return r.record().meta().find(kOrder) != nullptr;
}

std::optional<qlonglong> whole_number(const QVariant& v) {
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return v.toLongLong();
    case QMetaType::ULongLong:
        return qlonglong(v.toULongLong());
    default:
        return std::nullopt;
    }
}

} // namespace

QVariantMap ModelList::ReadArgs::to_map() const {
    QVariantMap m;
    m.insert(QStringLiteral("prefetch_av_items"), prefetch_av_items);
    m.insert(QStringLiteral("limit"), limit);
    m.insert(QStringLiteral("start"), start);
    m.insert(QStringLiteral("django_filters"), django_filters);
    m.insert(QStringLiteral("user_filters"), user_filters);
    m.insert(QStringLiteral("order_by"), order_by ? QVariant(*order_by) : QVariant());
    return m;
}

ModelList::ReadArgs ModelList::ReadArgs::from_map(const QVariantMap& m) {
    ReadArgs a;
    a.prefetch_av_items = m.value(QStringLiteral("prefetch_av_items"), false).toBool();
    a.limit = m.value(QStringLiteral("limit"), -1).toLongLong();
    a.start = m.value(QStringLiteral("start"), 0).toLongLong();
    a.django_filters = m.value(QStringLiteral("django_filters")).toMap();
    a.user_filters = m.value(QStringLiteral("user_filters")).toStringList();
    const QVariant order = m.value(QStringLiteral("order_by"));
    if (order.isValid() && !order.toString().isEmpty())
        a.order_by = order.toString();
    return a;
}

ModelList::ModelList(RecordKind db_model, BoundModel* items_model, Viewtify* parent_object, QObject* parent)
    : List(items_model, parent), m_dbModel(db_model), m_parentObject(parent_object) {}

ModelList::~ModelList() = default;

void ModelList::append(const RecordRef& record, bool only_super) {
    List::append(record, only_super);
    if (only_super || !record || !has_order_field(*record))
        return;
    if (!whole_number(record->record().value(kOrder))) {
        if (auto* line = dynamic_cast<AVItemView*>(record.get()))
            line->setOrder(size());
        else
            record->record().set_value(kOrder, size());
    }
    sort_by_order();
}

void ModelList::sort_by_order() {
    std::vector<RecordRef> sorted = records();
    std::stable_sort(sorted.begin(), sorted.end(), [](const RecordRef& a, const RecordRef& b) {
        const auto ka = a && has_order_field(*a) ? whole_number(a->record().value(kOrder)) : std::nullopt;
        const auto kb = b && has_order_field(*b) ? whole_number(b->record().value(kOrder)) : std::nullopt;
        if (!ka || !kb)
            return ka.has_value() && !kb.has_value();
        return *ka < *kb;
    });
    reorder(std::move(sorted));
}

void ModelList::delete_staged_or_throw() {
    for (QVariantList pending = delete_stage_ids; !pending.isEmpty();) {
        delete_stage_ids = pending;
        const DeleteOutcome outcome = delete_staged_outcome();
        if (outcome.ok)
            return;
        try {
            std::rethrow_exception(outcome.exception);
        } catch (const orm::DoesNotExist&) {
            LOG_INFO(log(), QStringLiteral("The removed record %1 was deleted already")
                                .arg(pending.value(outcome.failed_index).toString()));
            pending = pending.mid(outcome.failed_index + 1);
        } catch (...) {
            // The key that failed and the ones after it are still to be deleted.
            delete_stage_ids = pending.mid(outcome.failed_index);
            throw;
        }
    }
}

void ModelList::save() {
    delete_staged_or_throw();
    for (const RecordRef& r : records()) {
        if (!r)
            continue;
        orm::Record& rec = r->record();
        if (m_parentObject && rec.meta().find(QStringLiteral("_trans")))
            rec.set_value(QStringLiteral("_trans"), m_parentObject->record().pk());
        rec.save();
    }
}

void ModelList::delete_entry(const QVariant& pk) {
    LOG_WARNING(log(), QStringLiteral("Delete row from list model: %1").arg(m_dbModel.name()));
    try {
        if (!m_dbModel.meta)
            throw std::logic_error("the list has no record class to delete from");
        auto record = orm::QuerySet(*m_dbModel.meta).filter(QStringLiteral("pk"), pk).get();
        record->delete_();
    } catch (const std::exception& e) {
        LOG_EXCEPTION(log(), QStringLiteral("Deleting %1 %2 failed").arg(m_dbModel.name(), pk.toString()));
        LOG_ERROR(log(), QStringLiteral("Item cannot be deleted"));
        LOG_ERROR(log(), QString::fromUtf8(e.what()));
        throw;
    }
}

void ModelList::read_all(const ReadArgs& args) {
    temp_locals = args.to_map();
    LOG_INFO(log(), QStringLiteral("ModelList read_all from model: %1").arg(m_dbModel.name()));
    LOG_INFO(log(), QStringLiteral("Limit: %1").arg(args.limit));
    LOG_INFO(log(), QStringLiteral("Start: %1").arg(args.start));
}

void ModelList::refresh() {
    if (!temp_locals)
        throw std::logic_error("The list has not been read yet, there is nothing to repeat");
    read_all(ReadArgs::from_map(*temp_locals));
}

} // namespace object
