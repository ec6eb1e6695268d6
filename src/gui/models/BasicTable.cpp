/*
 * Turns the records of one class into a table for QML, one column per form property of that class.
 * The constructor fixes the columns first and binds the list last, because roles, headers and
 * column count are derived from the columns. The slots wrap the core model's operations in guards
 * and pass their arguments on. The table also keeps weak pointers to sibling lists showing the
 * same record class, and flags them for a new read before a user append.
 */
#include "gui/models/BasicTable.h"

#include "gui/models/BasicList.h"
#include "gui/models/SlotGuard.h"
#include "object/view/Viewtify.h"
#include "object/view/model_list/ModelList.h"
#include "utils/Utils.h"

#include <QHash>
#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace gui {

namespace {

// The columns of a record class, computed once per class (they cannot change while the program
// runs; documents loaded by the page build one table each, on any thread).
QStringList columns_of(const QMetaObject* cls) {
    // The lock covers lookup, insertion and the copy returned, since another thread's insert may
    // rehash the table and invalidate the iterator.
    static std::mutex mx;
    static QHash<const QMetaObject*, QStringList> cache;
    std::lock_guard<std::mutex> lock(mx);
    auto it = cache.constFind(cls);
    if (it == cache.constEnd())
        it = cache.insert(cls, utils::get_form_properties(cls));
    return it.value();
}

} // namespace

BasicTable::BasicTable(Observer observer_, RecordKind data_class, QString text_role, List* data,
                       QObject* parent)
    : BasicModel(data_class, std::move(text_role), std::move(observer_), parent) {
    if (data_class.qt)
        m_headers = columns_of(data_class.qt);
    // Thrown before bind_initial, so a refused table never gets attached to a list.
    if (m_headers.size() > MAX_HEADER_COUNT)
        throw std::length_error("No way this is working, max header count is smaller than my header");
    bind_initial(data);
}

BasicTable::~BasicTable() = default;

// Signals on every call, even when the flag keeps its value.
void BasicTable::setLoading(bool loading) {
    m_loading = loading;
    emit changed_signal_b();
}

QString BasicTable::dataType() const {
    return data_class().name();
}

// Column i gets role 298 + i, so the third column gets 300. Each call also fills filter_role_dict,
// so a key can be looked up there only after this has run; repeated calls write the same pairs.
// The text role is left out of that dictionary.
QHash<int, QByteArray> BasicTable::roleNames() const {
    QHash<int, QByteArray> roles;
    roles.insert(Qt::DisplayRole, QByteArrayLiteral("display"));
    if (!text_role().isEmpty())
        roles.insert(TEXT_ROLE_INDEX, text_role().toUtf8());
    for (int i = 0; i < m_headers.size(); ++i) {
        roles.insert(TEXT_ROLE_INDEX + 1 + i, m_headers[i].toUtf8());
        filter_role_dict.insert(m_headers[i], TEXT_ROLE_INDEX + 1 + i);
    }
    return roles;
}

QVariant BasicTable::headerData(int section, Qt::Orientation, int role) const {
    if (role != Qt::DisplayRole || section < 0 || section >= m_headers.size())
        return {};
    return m_headers[section].toUpper();
}

// A valid parent is a cell, and cells of a table have no children.
int BasicTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVector<int> BasicTable::all_roles() const {
    return roleNames().keys().toVector();
}

BasicList* BasicTable::init_sibling_list(int count) {
    auto* list = new BasicList(QString(), text_role(), RecordKind{}, nullptr, {}, this);
    auto* records = new object::ModelList(data_class(), list, nullptr, list);
    object::ModelList::ReadArgs args;
    args.limit = count;
    records->read_all(args);
    // The first read bypasses read_page, so its arguments are stored by hand; without them
    // repeat_read would only log. Page 0 starts at record 0, and the huge page size means a later
    // refresh is no longer held to `count`. That number exceeds 32 bits, hence qlonglong.
    QVariantMap kept;
    kept.insert(QStringLiteral("page"), 0);
    kept.insert(QStringLiteral("page_size"), qlonglong(9999999999LL));
    list->temp_locals = kept;
    m_siblings.emplace_back(list);
    return list;
}

// Forgets the list without destroying it, and drops entries whose list is already gone.
void BasicTable::delete_sibling_list(BasicList* sibling) {
    m_siblings.erase(std::remove_if(m_siblings.begin(), m_siblings.end(),
                                    [&](const QPointer<BasicList>& p) { return p.data() == sibling || !p; }),
                     m_siblings.end());
}

std::vector<BasicList*> BasicTable::sibling_list() const {
    std::vector<BasicList*> out;
    for (const auto& p : m_siblings)
        if (p)
            out.push_back(p.data());
    return out;
}

void BasicTable::before_user_append() {
    for (BasicList* s : sibling_list())
        s->need_refresh = true;
}

void BasicTable::userAppendNewRow(QObject* new_model) {
    guard_void_slot("userAppendNewRow", [&] { user_append(new_model); });
}

void BasicTable::userAppendNewRow() {
    guard_void_slot("userAppendNewRow", [&] { user_append(nullptr); });
}

void BasicTable::sortByOrderAttr() {
    guard_void_slot("sortByOrderAttr", [&] {
        sort_by_order_attr();
        const int rows = rowCount();
        // The layout change covers only the moves; renumbering also alters cell values, so every
        // cell is announced. With 3 rows and 4 columns the range is (0,0) to (2,3). An empty table
        // has no valid corner to announce.
        if (rows > 0 && !m_headers.isEmpty())
            emit dataChanged(index(0, 0), index(rows - 1, int(m_headers.size()) - 1), all_roles());
    });
}

// One value per record, in row order; empty when no list is bound.
QVariantList BasicTable::dataByAttr(const QString& attr) const {
    return guard_slot("dataByAttr", [&] {
        QVariantList out;
        if (List* list = get_items())
            for (const RecordRef& r : *list)
                out << attribute_of(r.get(), attr);
        return out;
    });
}

void BasicTable::updateEntry(int rowIndex) {
    guard_void_slot("updateEntry", [&] { announce_row(rowIndex); });
}

QVariantList BasicTable::removeItemByIndex(int row_index, bool stage) {
    return guard_slot(
        "removeItemByIndex", [&] { return remove_item_by_index(row_index, stage); },
        QVariantList{false, QStringLiteral("The row could not be removed")});
}

// The second argument is an inclusive last row, not Qt's count: (2, 4) removes three rows.
bool BasicTable::removeRows(int position, int end_position) {
    return guard_slot("removeRows", [&] { return remove_rows(position, end_position, true); });
}

QVariant BasicTable::getItemAttr(const QModelIndex& i, const QString& attr) const {
    return guard_slot("getItemAttr", [&] { return item_attr(i, attr); });
}

int BasicTable::findObject(QObject* target_object) const {
    return guard_slot("findObject", [&] { return find_object(target_object); });
}

QObject* BasicTable::getObjectByIntIndex(int i) const {
    return guard_slot(
        "getObjectByIntIndex", [&] { return object_at(i); }, static_cast<QObject*>(nullptr));
}

void BasicTable::readAll(int page_, int page_size_, const QVariant& django_filters_param,
                         const QVariantList& user_filters_param, const QString& order_by) {
    guard_void_slot(
        "readAll", [&] { read_page(page_, page_size_, django_filters_param, user_filters_param, order_by); });
}

void BasicTable::refresh() {
    guard_void_slot("refresh", [&] { repeat_read(); });
}

void BasicTable::refreshIfNeedRefresh() {
    guard_void_slot("refreshIfNeedRefresh", [&] { repeat_read_if_needed(); });
}

// Lets the object layer create line tables through a callback. It must run before the first such
// table is requested. Tables made here start with no text role and no list, so rows appear only
// once one is bound.
void install_items_table_maker() {
    object::set_items_table_maker(
        [](BasicTable::Observer observer, RecordKind line_class, QObject* parent) -> object::ItemsTable* {
            return new BasicTable(std::move(observer), line_class, QString(), nullptr, parent);
        });
}

} // namespace gui
