#include "object/view/model_list/ModelList.h"

#include "constants.h"
#include "lib/orm/Query.h"
#include "logger/Logger.h"
#include "object/view/Viewtify.h"
#include "object/view/av_item/AVItemView.h"
#include "object/view/av_trans/AVTransView.h"
#include "object/view/model_list/UserFilters.h"
#include "utils/Worker.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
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

// The links a document page shows beyond those loaded with each record: the company of the
// document's contact (the Company column of the history tables). A record's references load
// with it, their own references do not.
QStringList page_links(const orm::ModelMeta& meta) {
    const orm::Field* contact = meta.find(QStringLiteral("_contact"));
    if (!contact || !contact->is_relation())
        return {};
    const orm::Field* company = orm::target_of(*contact).find(QStringLiteral("_company"));
    if (!company || !company->is_relation())
        return {};
    return {QStringLiteral("_contact___company")};
}

// The links a page of lines shows: each line's document, with what a document page holds of its
// own (its references, the company of its contact), so that the line tables' columns
// ("trans.date", "trans.contact.company.company", "trans.rfq.customer_ref") read from memory.
// Lines read from their document's own list hold that document already and get nothing.
QStringList line_page_links(const orm::ModelMeta& meta) {
    const QString trans = QStringLiteral("_trans");
    const orm::Field* field = meta.find(trans);
    if (!field || !field->is_relation())
        return {};
    const orm::ModelMeta& document = orm::target_of(*field);
    QStringList links{trans};
    for (const orm::Field* f : document.fields())
        if (f->is_relation() && f->load_with_record)
            links << trans + QStringLiteral("__") + f->attr;
    for (const QString& link : page_links(document))
        links << trans + QStringLiteral("__") + link;
    return links;
}

} // namespace

// What a read on the worker hands its result back through: the built reads wait here, under the
// mutex, until the list's own queued call takes them on the list's thread. The queued call
// carries no data, so the hand-over is ordered by this mutex alone, where every thread checker
// sees it.
struct ModelList::Channel {
    std::mutex mx;
    ModelList* list = nullptr; // null once the list is gone
    std::vector<std::function<void(ModelList*)>> built;
};

namespace {

// The reads whose query is still being built. The application waits for them when it ends, so
// that no worker still builds a query while the record classes and the layer's tables go away.
struct Building {
    std::mutex mx;
    std::condition_variable done;
    int count = 0;
};

Building& building() {
    static Building* b = new Building; // never destroyed: workers may still use it at exit
    return *b;
}

void wait_for_building_reads() {
    Building& b = building();
    std::unique_lock<std::mutex> lock(b.mx);
    if (!b.done.wait_for(lock, std::chrono::seconds(5), [&] { return b.count == 0; }))
        std::fprintf(stderr, "%d record list reads were still being built at exit\n", b.count);
}

void begin_building() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (QCoreApplication::instance())
            qAddPostRoutine(wait_for_building_reads);
    });
    std::lock_guard<std::mutex> lock(building().mx);
    ++building().count;
}

void end_building() {
    Building& b = building();
    std::lock_guard<std::mutex> lock(b.mx);
    --b.count;
    b.done.notify_all();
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
    : List(items_model, parent), m_dbModel(db_model), m_parentObject(parent_object),
      m_channel(std::make_shared<Channel>()) {
    m_channel->list = this;
}

ModelList::~ModelList() {
    // A read still on the worker posts nothing once the list is gone.
    std::lock_guard<std::mutex> lock(m_channel->mx);
    m_channel->list = nullptr;
}

namespace {

// A line whose order is no whole number gets `order`; answers whether the record is a line.
bool number_line(const RecordRef& record, int order) {
    if (!record || !has_order_field(*record))
        return false;
    if (!whole_number(record->record().value(kOrder))) {
        if (auto* line = dynamic_cast<AVItemView*>(record.get()))
            line->setOrder(order);
        else
            record->record().set_value(kOrder, order);
    }
    return true;
}

} // namespace

void ModelList::append(const RecordRef& record, bool only_super) {
    List::append(record, only_super);
    if (!only_super && number_line(record, size()))
        sort_by_order();
}

void ModelList::append_all(const std::vector<RecordRef>& records) {
    // Numbered as their rows will be, then announced as one insertion: a view of the table takes
    // in a thousand lines at once, not a thousand times one.
    bool lines = false;
    int row = size();
    for (const RecordRef& record : records)
        lines = number_line(record, ++row) || lines;
    List::append_records(records);
    if (lines)
        sort_by_order();
}

void ModelList::sort_by_order() {
    std::vector<RecordRef> sorted = records();
    const auto before = [](const RecordRef& a, const RecordRef& b) {
        const auto ka = a && has_order_field(*a) ? whole_number(a->record().value(kOrder)) : std::nullopt;
        const auto kb = b && has_order_field(*b) ? whole_number(b->record().value(kOrder)) : std::nullopt;
        if (!ka || !kb)
            return ka.has_value() && !kb.has_value();
        return *ka < *kb;
    };
    // Lines numbered as they came are in order already, and a stable sort would leave them so.
    if (!std::is_sorted(sorted.begin(), sorted.end(), before))
        std::stable_sort(sorted.begin(), sorted.end(), before);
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

bool ModelList::is_document_list() const {
    return m_dbModel.meta && Stats::kind_of(*m_dbModel.meta).has_value();
}

// ---- Reading pages ----

QString describe_read_value(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return value.userType() == QMetaType::QString ? QStringLiteral("''") : QStringLiteral("None");
    switch (value.userType()) {
    case QMetaType::QString:
        return QLatin1Char('\'') + value.toString() + QLatin1Char('\'');
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QVariantMap: {
        const QVariantMap m = value.toMap();
        QStringList parts;
        for (auto it = m.begin(); it != m.end(); ++it)
            parts << QLatin1Char('\'') + it.key() + QStringLiteral("': ") + describe_read_value(it.value());
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList parts;
        for (const QVariant& v : value.toList())
            parts << describe_read_value(v);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    default:
        return value.toString();
    }
}

orm::QuerySet ModelList::build_query(const orm::ModelMeta& meta, const ReadArgs& args) {
    // The quick filters first: their annotations go onto the query before any condition, so the
    // conditions may name them; a later annotation of the same name replaces an earlier one.
    std::vector<QuickAnnotation> annotations;
    std::vector<orm::Conditions> quick;
    for (const QString& name : args.user_filters) {
        QuickFilter f = UserFilters::call(name);
        if (f.annotation) {
            auto same = std::find_if(annotations.begin(), annotations.end(),
                                     [&](const QuickAnnotation& a) { return a.name == f.annotation->name; });
            if (same != annotations.end())
                *same = *f.annotation;
            else
                annotations.push_back(*f.annotation);
        }
        quick.push_back(std::move(f.conditions));
    }
    orm::QuerySet q(meta);
    for (const QuickAnnotation& a : annotations)
        q.annotate(a.name, a.expr, a.type);
    orm::Conditions search;
    for (auto it = args.django_filters.begin(); it != args.django_filters.end(); ++it)
        search.emplace_back(it.key(), it.value());
    q.filter(orm::any_of(search));
    q.exclude(meta.find(QStringLiteral("id")) ? QStringLiteral("id") : QStringLiteral("pk"),
              constants::UNKNOWN_KEY);
    for (const orm::Conditions& c : quick)
        q.filter(orm::all_of(c));
    if (args.order_by && !args.order_by->isEmpty()) {
        QString order = *args.order_by;
        order.replace(QLatin1Char('.'), QStringLiteral("___"));
        q.order_by(QStringList{order});
    }
    return q;
}

void ModelList::read_all(const ReadArgs& args) {
    if (QThread::currentThread() != thread()) {
        // The list and its model change on their own thread only.
        utils::post_to(this, [this, args] { read_all(args); });
        return;
    }
    temp_locals = args.to_map();
    const quint64 generation = ++m_generation;
    m_reading = true;
    LOG_INFO(log(), QStringLiteral("ModelList read_all from model: %1").arg(m_dbModel.name()));
    LOG_INFO(log(), QStringLiteral("Django Filters: %1").arg(describe_read_value(args.django_filters)));
    LOG_INFO(log(), QStringLiteral("User Filters: %1").arg(describe_read_value(args.user_filters)));
    LOG_INFO(log(), QStringLiteral("Order by: %1")
                        .arg(args.order_by ? describe_read_value(*args.order_by) : QStringLiteral("None")));
    LOG_INFO(log(), QStringLiteral("Limit: %1").arg(args.limit));
    LOG_INFO(log(), QStringLiteral("Start: %1").arg(args.start));
    clear();
    if (BoundModel* model = items_model()) {
        model->set_read_error(QString());
        model->set_loading(true);
    }
    if (!m_dbModel.meta) {
        read_failed(generation, QStringLiteral("the list has no record class to read"), args);
        return;
    }
    auto build =
        utils::dbWorker().fire_and_forget_2([](QObject* /*event_loop*/, std::shared_ptr<Channel> channel,
                                               const orm::ModelMeta* meta, ReadArgs a, quint64 gen) {
            struct End {
                ~End() { end_building(); }
            } end;
            std::function<void(ModelList*)> deliver;
            try {
                const orm::QuerySet query = build_query(*meta, a);
                deliver = [query, a, gen](ModelList* list) { list->add_rows(gen, query, a); };
            } catch (const std::exception& e) {
                deliver = [reason = QString::fromUtf8(e.what()), a, gen](ModelList* list) {
                    list->read_failed(gen, reason, a);
                };
            }
            const std::lock_guard<std::mutex> lock(channel->mx);
            if (ModelList* list = channel->list) {
                channel->built.push_back(std::move(deliver));
                // The call carries nothing but the list; the built read itself crosses under the
                // channel's mutex.
                utils::post_to(list, [list] { list->take_built_reads(); });
            }
        });
    begin_building();
    try {
        build(m_channel, m_dbModel.meta, args, generation);
    } catch (...) {
        end_building();
        throw;
    }
}

void ModelList::take_built_reads() {
    std::vector<std::function<void(ModelList*)>> built;
    {
        const std::lock_guard<std::mutex> lock(m_channel->mx);
        built.swap(m_channel->built);
    }
    for (const auto& deliver : built) {
        try {
            deliver(this);
        } catch (const std::exception& e) {
            LOG_EXCEPTION(log(), QStringLiteral("Showing a read of %1 failed: %2")
                                     .arg(m_dbModel.name(), QString::fromUtf8(e.what())));
        } catch (...) {
            LOG_ERROR(log(), QStringLiteral("Showing a read of %1 failed").arg(m_dbModel.name()));
        }
    }
}

bool ModelList::is_newest(quint64 generation, const char* step) const {
    if (generation == m_generation)
        return true;
    LOG_DEBUG(
        log(),
        QStringLiteral("Dropped the %1 of an older read of %2").arg(QLatin1String(step), m_dbModel.name()));
    return false;
}

namespace {

std::vector<RecordRef> shared_records(std::vector<std::unique_ptr<orm::Record>> fetched) {
    std::vector<RecordRef> out;
    out.reserve(fetched.size());
    for (auto& r : fetched) {
        auto* view = dynamic_cast<Viewtify*>(r.get());
        if (!view)
            throw std::logic_error("a record of the list's class has no Qt side");
        r.release();
        out.emplace_back(view);
    }
    return out;
}

// A document's lines as loaded with its page: they replace its line list, each with the line
// table's observer, in one reset of the table.
void place_lines(Viewtify& document, std::vector<RecordRef> lines) {
    auto* doc = dynamic_cast<AVTransView*>(&document);
    if (!doc || !doc->items())
        return;
    ModelList* list = doc->items();
    ItemsTable* table = doc->items_table();
    auto fill = [&] {
        list->clear_raw();
        for (const RecordRef& line : lines) {
            if (table)
                line->register_changed_callback(table->line_observer());
            list->append(line, true);
        }
    };
    if (table)
        table->reset_rows(list, fill);
    else
        fill();
}

} // namespace

void ModelList::add_rows(quint64 generation, const orm::QuerySet& query, const ReadArgs& args) {
    if (!is_newest(generation, "rows"))
        return;
    std::vector<RecordRef> rows;
    std::vector<std::vector<RecordRef>> lines;
    qint64 lineCount = 0;
    QVariantMap stats;
    const bool documents = is_document_list();
    try {
        orm::QuerySet page = query;
        page.offset(args.start).limit(args.limit < 0 ? -1 : args.limit);
        if (documents)
            page.prefetch_related(page_links(*m_dbModel.meta));
        else if (!belongs_to_document())
            page.prefetch_related(line_page_links(*m_dbModel.meta));
        rows = shared_records(page.fetch());
        if (documents && args.prefetch_av_items && !rows.empty()) {
            std::vector<QVariant> keys;
            keys.reserve(rows.size());
            for (const RecordRef& r : rows)
                keys.push_back(r->record().pk());
            auto loaded = orm::related_records(*m_dbModel.meta, QStringLiteral("av_items"), keys,
                                               {QStringLiteral("_order")});
            lines.resize(rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                auto it = loaded.find(keys[i].toString());
                if (it == loaded.end())
                    continue;
                lines[i] = shared_records(std::move(it->second));
                lineCount += qint64(lines[i].size());
            }
        }
    } catch (const std::exception& e) {
        read_failed(generation, QString::fromUtf8(e.what()), args);
        return;
    }
    // The statistics are a side query: when they fail the page is still shown, the statistics
    // stay as they were and the model carries the error.
    QString statsError;
    if (documents) {
        try {
            stats = Stats::compute_stats(*m_dbModel.meta, rows, lineCount);
        } catch (const std::exception& e) {
            statsError = QString::fromUtf8(e.what());
            LOG_ERROR(log(), QStringLiteral("The statistics of %1 could not be computed: %2")
                                 .arg(m_dbModel.name(), statsError));
        }
    }
    // Everything is read: the page is shown at once, `loading` lowered first.
    for (std::size_t i = 0; i < lines.size(); ++i)
        place_lines(*rows[i], std::move(lines[i]));
    m_reading = false;
    auto fill = [&] {
        clear_raw();
        for (const RecordRef& r : rows)
            List::append(r, true);
    };
    if (BoundModel* model = items_model()) {
        model->set_read_error(statsError);
        model->set_loading(false);
        model->reset_rows(this, fill);
    } else {
        fill();
    }
    if (documents && statsError.isEmpty())
        publish_stats(std::move(stats));
}

void ModelList::read_failed(quint64 generation, const QString& reason, const ReadArgs& args) {
    if (!is_newest(generation, "failure"))
        return;
    LOG_ERROR(log(),
              QStringLiteral("Reading %1 failed: %2 (Django Filters: %3, User Filters: %4, Order by: %5, "
                             "Limit: %6, Start: %7)")
                  .arg(m_dbModel.name(), reason, describe_read_value(args.django_filters),
                       describe_read_value(args.user_filters),
                       args.order_by ? describe_read_value(*args.order_by) : QStringLiteral("None"))
                  .arg(args.limit)
                  .arg(args.start));
    clear();
    m_reading = false;
    if (BoundModel* model = items_model()) {
        model->set_read_error(reason);
        model->set_loading(false);
    }
    reset_stats(true);
}

void ModelList::refresh() {
    if (!temp_locals) {
        LOG_WARNING(log(),
                    QStringLiteral("Nothing to refresh: %1 has not been read yet").arg(m_dbModel.name()));
        return;
    }
    read_all(ReadArgs::from_map(*temp_locals));
}

bool ModelList::calc_stats() {
    if (!is_document_list()) {
        LOG_INFO(log(), QStringLiteral("%1 keeps no statistics").arg(m_dbModel.name()));
        return false;
    }
    std::vector<RecordRef> stored;
    qint64 lineCount = 0;
    for (const RecordRef& r : records()) {
        if (!r || !r->record().has_pk())
            continue;
        stored.push_back(r);
        if (auto* doc = dynamic_cast<AVTransView*>(r.get()))
            lineCount += doc->items() ? doc->items()->size() : 0;
    }
    try {
        publish_stats(Stats::compute_stats(*m_dbModel.meta, stored, lineCount));
        return true;
    } catch (const std::exception& e) {
        LOG_ERROR(log(), QStringLiteral("The statistics of %1 could not be computed: %2")
                             .arg(m_dbModel.name(), QString::fromUtf8(e.what())));
        return false;
    }
}

} // namespace object
