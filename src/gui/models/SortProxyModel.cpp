/*
 * Stands between QML and a record model: a row number from the view is turned into a source row by
 * source_row, and the source or its ModelList then does the work. attach ties proxy, source and
 * list together once, in the constructor. Later calls reach the source through source(), which
 * answers null once the source's Qt model is destroyed, so the getters fall back to empty values.
 * changed_signal tells the views to read the shared properties again. set_filter reports a bad key
 * by throwing, and the guards of the slots that call it turn that into a log entry.
 */
#include "gui/models/SortProxyModel.h"

#include "gui/models/BasicList.h"
#include "gui/models/BasicTable.h"
#include "gui/models/SlotGuard.h"
#include "object/view/Viewtify.h"
#include "object/view/model_list/ModelList.h"
#include "utils/Utils.h"

#include <QRegularExpression>
#include <stdexcept>

namespace gui {

namespace {

// Goes by the stored type, not by whether the value converts: the text "12" and the double 3.0 are
// not whole numbers here, while a flag is one and compares as 0 or 1.
bool whole_number(const QVariant& v) {
    switch (v.userType()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

} // namespace

SortProxyModel::SortProxyModel(RecordModel* source, QObject* parent) : QSortFilterProxyModel(parent) {
    attach(source);
}

SortProxyModel::SortProxyModel(RecordKind record_class, const QString& text_role, QObject* parent)
    : QSortFilterProxyModel(parent) {
    // The model comes first because the list is built on its pointer, and attach comes last
    // because it refuses a source without a ModelList. m_ownList is declared after m_ownSource in
    // the class, so it is destroyed before the model it points to; keep that order.
    m_ownSource = std::make_unique<BasicList>(QString(), text_role);
    m_ownList = std::make_unique<object::ModelList>(record_class, m_ownSource.get());
    attach(m_ownSource.get());
}

SortProxyModel::~SortProxyModel() {
    // The callback given to the list in attach captures this proxy, so it is withdrawn before the
    // proxy goes; a source that outlives the proxy would otherwise call into a destroyed object.
    if (object::ModelList* list = _data())
        list->set_calc_stats_signal(nullptr, {});
    // An own source is still alive here, as members are destroyed only after this body; the base
    // class therefore lets go of it first.
    setSourceModel(nullptr);
}

void SortProxyModel::attach(RecordModel* source) {
    if (!source)
        throw std::invalid_argument("a proxy needs a source model");
    // Both checks stand before the first assignment, so a refused source leaves no member set and
    // no signal connected.
    auto* list = dynamic_cast<object::ModelList*>(source->get_items());
    if (!list)
        throw std::invalid_argument("the source of a proxy must be bound to a record list");
    m_source = source;
    m_sourceModel = source->qt_model();
    setSourceModel(source->qt_model());
    list->set_calc_stats_signal(this, [this] { emit changed_signal(); });
    // changed_signal_b is declared separately by each class, not by RecordModel, so the concrete
    // type has to be found before connecting. A source of another type is accepted but relays no
    // such signal.
    if (auto* table = qobject_cast<BasicTable*>(source->qt_model()))
        connect(table, &BasicTable::changed_signal_b, this, &SortProxyModel::changed_signal);
    else if (auto* pick = qobject_cast<BasicList*>(source->qt_model()))
        connect(pick, &BasicList::changed_signal_b, this, &SortProxyModel::changed_signal);
}

RecordModel* SortProxyModel::source() const {
    // m_source is a plain pointer that cannot tell when its object is gone. The QPointer beside it
    // turns null when the Qt model is destroyed and so decides whether m_source may still be used.
    return m_sourceModel ? m_source : nullptr;
}

object::ModelList* SortProxyModel::_data() const {
    RecordModel* s = source();
    return s ? dynamic_cast<object::ModelList*>(s->get_items()) : nullptr;
}

void SortProxyModel::set_data_manager(List* a) {
    if (RecordModel* s = source())
        s->set_data_manager(a);
}

void SortProxyModel::clear_local() {
    if (RecordModel* s = source())
        s->clear_local();
}

QVariant SortProxyModel::headers() const {
    RecordModel* s = source();
    // Only a table source has column headers to offer; a pick list gives an invalid QVariant.
    if (!s || !qobject_cast<BasicTable*>(m_sourceModel.data()))
        return {};
    return s->headers();
}

QVariant SortProxyModel::stats() const {
    object::ModelList* list = _data();
    return list ? QVariant(list->stats()) : QVariant();
}

bool SortProxyModel::loading() const {
    RecordModel* s = source();
    return s && s->loading();
}

void SortProxyModel::setLoading(bool loading) {
    if (RecordModel* s = source())
        s->set_loading(loading);
}

QString SortProxyModel::dataType() const {
    RecordModel* s = source();
    return s ? s->data_type() : QString();
}

QString SortProxyModel::error() const {
    RecordModel* s = source();
    return s ? s->read_error() : QString();
}

// With a filter that hides source rows 0 and 1, proxy row 0 gives 2. A row outside the proxy gives
// an invalid index and so -1, which callers must test before they touch the source.
int SortProxyModel::source_row(int row, const QModelIndex& parent) const {
    const QModelIndex proxy = index(row, 0, parent);
    if (!proxy.isValid())
        return -1;
    const QModelIndex src = mapToSource(proxy);
    return src.isValid() ? src.row() : -1;
}

// ---- Qt virtuals ----

bool SortProxyModel::insertRows(int, int, const QModelIndex&) {
    return false;
}

bool SortProxyModel::lessThan(const QModelIndex& source_left, const QModelIndex& source_right) const {
    try {
        RecordModel* s = source();
        if (sort_header.isEmpty() || !s)
            return QSortFilterProxyModel::lessThan(source_left, source_right);
        // The comparison uses the records themselves, not the values the model publishes under a
        // role, so sort_header may name an attribute that has no column.
        QObject* left = s->object_at(source_left.row());
        QObject* right = s->object_at(source_right.row());
        if (!left || !right)
            return true;
        const QVariant first = utils::rgetattr(left, sort_header);
        const QVariant second = utils::rgetattr(right, sort_header);
        // Greater-than puts the larger value first under Qt's ascending order: for 10 and 9 the
        // answer is true, so 10 precedes 9. Numbers are compared as numbers, since as texts "9"
        // would come before "10" in this order.
        if (whole_number(first) && whole_number(second))
            return first.toLongLong() > second.toLongLong();
        if (first.userType() == QMetaType::QString && second.userType() == QMetaType::QString)
            return first.toString().toLower() > second.toString().toLower();
        return true;
    } catch (const std::exception& e) {
        // rgetattr can throw for a path the record lacks. The error is stopped here because
        // lessThan is called from inside Qt's sorting, and it is logged at debug level since one
        // sort may repeat it for many pairs.
        LOG_DEBUG(models_log(),
                  QStringLiteral("No comparison along %1: %2").arg(sort_header, QString::fromUtf8(e.what())));
        return true;
    }
}

QVariant SortProxyModel::data(const QModelIndex& index, int role) const {
    return QSortFilterProxyModel::data(index, role);
}

int SortProxyModel::rowCount(const QModelIndex& parent) const {
    return QSortFilterProxyModel::rowCount(parent);
}

// ---- Slots ----

void SortProxyModel::set_filter(const QString& pattern, const QString& key) {
    RecordModel* s = source();
    if (!s)
        throw std::logic_error("the proxy has no source");
    // The role is looked up before the filter is touched, so an unknown key leaves the previous
    // role and pattern in force.
    const int role = s->filter_role_for(key);
    if (role < 0)
        throw std::invalid_argument((key.isEmpty()
                                         ? QStringLiteral("the source publishes no role to filter on")
                                         : QStringLiteral("the source publishes no role named '%1'").arg(key))
                                        .toStdString());
    setFilterRole(role);
    setFilterRegularExpression(QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
}

void SortProxyModel::filter_data(const QString& value, const QString& key) {
    guard_void_slot("filter_data", [&] { set_filter(value.trimmed(), key); });
}

void SortProxyModel::filter_data_strict(const QString& value, const QString& key) {
    // " AB " becomes "^AB$", which accepts "ab" but not "ab1". An empty value becomes "^$" and
    // keeps only rows with an empty value, whereas filter_data with an empty value shows every
    // row.
    guard_void_slot("filter_data_strict",
                    [&] { set_filter(QLatin1Char('^') + value.trimmed() + QLatin1Char('$'), key); });
}

QObject* SortProxyModel::getItemByIndex(int row_index, const QModelIndex& parent) {
    return guard_slot(
        "getItemByIndex",
        [&]() -> QObject* {
            const int row = source_row(row_index, parent);
            RecordModel* s = source();
            return row >= 0 && s ? s->object_at(row) : nullptr;
        },
        static_cast<QObject*>(nullptr));
}

QVariantList SortProxyModel::removeItemByIndex(int row_index, bool stage, const QModelIndex& parent) {
    return guard_slot(
        "removeItemByIndex",
        [&]() -> QVariantList {
            // Mapped once and used for both the dependency check and the removal, so the two
            // cannot concern different records.
            const int row = source_row(row_index, parent);
            RecordModel* s = source();
            if (row < 0 || !s)
                return {false, QStringLiteral("Row %1 is not in the list").arg(row_index)};
            auto* record = dynamic_cast<object::Viewtify*>(s->object_at(row));
            if (!record)
                return {false, QStringLiteral("Row %1 holds no record").arg(row_index)};
            // A refusal carries the list of dependants as its second element, where the other
            // refusals in this method carry a single text; callers have to handle both forms.
            const QStringList dependants = record->is_deletable();
            if (!dependants.isEmpty())
                return {false, dependants};
            return s->remove_item_by_index(row, stage);
        },
        QVariantList{false, QStringLiteral("The row could not be removed")});
}

QVariant SortProxyModel::getItemAttr(const QModelIndex& i, const QString& attr) const {
    return guard_slot("getItemAttr", [&]() -> QVariant {
        RecordModel* s = source();
        // mapToSource accepts only indexes of this proxy, so an index taken from the source or
        // from another model is turned away first.
        if (!s || !i.isValid() || i.model() != this)
            return {};
        return s->item_attr(mapToSource(i), attr);
    });
}

void SortProxyModel::customSort(const QString& col_role, int order) {
    guard_void_slot("customSort", [&] {
        RecordModel* s = source();
        if (!s)
            return;
        QString role = col_role;
        // "part.pn" in descending order becomes "-_part___pn". Any order value other than
        // Qt::DescendingOrder is read as ascending.
        role.replace(QLatin1Char('.'), QStringLiteral("___"));
        const QString ordering =
            (order == Qt::DescendingOrder ? QStringLiteral("-") : QString()) + QLatin1Char('_') + role;
        s->read_page(0, 100, QVariant(), QVariantList(), ordering);
    });
}

void SortProxyModel::updateEntry(int rowIndex) {
    guard_void_slot("updateEntry", [&] {
        const int row = source_row(rowIndex);
        if (RecordModel* s = source(); s && row >= 0)
            s->announce_row(row);
    });
}

int SortProxyModel::findObject(QObject* target_object) const {
    return guard_slot("findObject", [&] {
        RecordModel* s = source();
        if (!s || !target_object)
            return 0;
        const int row = s->find_object(target_object);
        // A record the source does not hold and one that the filter hides both end in an invalid
        // index here, and so in the same answer.
        const QModelIndex shown = mapFromSource(m_sourceModel->index(row, 0));
        return shown.isValid() ? shown.row() : 0;
    });
}

void SortProxyModel::readAll(int page, int page_size, const QVariant& django_filters,
                             const QVariantList& user_filters, const QString& order) {
    guard_void_slot("readAll", [&] {
        if (RecordModel* s = source())
            s->read_page(page, page_size, django_filters, user_filters, order);
        emit changed_signal();
    });
}

void SortProxyModel::userAppendNewRow(QObject* new_model) {
    guard_void_slot("userAppendNewRow", [&] {
        if (RecordModel* s = source())
            s->user_append(new_model);
        emit changed_signal();
    });
}

void SortProxyModel::userAppendNewRow() {
    userAppendNewRow(nullptr);
}

void SortProxyModel::refresh() {
    guard_void_slot("refresh", [&] {
        object::ModelList* list = _data();
        // temp_locals serves as the sign that a read has taken place. The test must come before
        // clear_local, or the rows would be removed with no read to repeat.
        if (!list || !list->temp_locals) {
            LOG_WARNING(models_log(), QStringLiteral("Nothing to refresh: the list has not been read yet"));
            return;
        }
        clear_local();
        list->refresh();
    });
}

void SortProxyModel::refreshIfNeedRefresh() {
    guard_void_slot("refreshIfNeedRefresh", [&] {
        if (RecordModel* s = source())
            s->repeat_read_if_needed();
    });
}

void SortProxyModel::calc_stats() {
    guard_void_slot("calc_stats", [&] {
        // The figures are not returned: the list publishes them through the callback set in
        // attach, which emits changed_signal so that views read stats again.
        if (object::ModelList* list = _data())
            list->calc_stats();
    });
}

} // namespace gui
