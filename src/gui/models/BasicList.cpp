/*
 * Gives QML its callable methods on top of the base model's operations. Each slot runs the base
 * method inside guard_slot or guard_void_slot under its own name, so the work and its rules are in
 * BasicModel and only the role names are settled here.
 */
#include "gui/models/BasicList.h"

#include "gui/models/SlotGuard.h"
#include "object/view/Viewtify.h"

#include <stdexcept>

namespace gui {

BasicList::BasicList(QString filter_role, QString text_role, RecordKind data_class, List* data,
                     Observer observer_, QObject* parent)
    : BasicModel(data_class, std::move(text_role), std::move(observer_), parent),
      m_filterRole(std::move(filter_role)) {
    // Done in this constructor's body, when the roles are set and calls to virtual functions reach
    // this class.
    bind_initial(data);
}

BasicList::~BasicList() = default;

QHash<int, QByteArray> BasicList::roleNames() const {
    QHash<int, QByteArray> roles;
    roles.insert(Qt::DisplayRole, QByteArrayLiteral("display"));
    if (!text_role().isEmpty())
        roles.insert(TEXT_ROLE_INDEX, text_role().toUtf8());
    if (!m_filterRole.isEmpty()) {
        roles.insert(FILTER_ROLE_INDEX, m_filterRole.toUtf8());
        // Filled as a side effect, although the method is const: the base's filter_role_for calls
        // roleNames() for just this entry.
        filter_role_dict.insert(m_filterRole, FILTER_ROLE_INDEX);
    }
    return roles;
}

void BasicList::userAppendNewRow(QObject* new_model) {
    guard_void_slot("userAppendNewRow", [&] { user_append(new_model); });
}

void BasicList::userAppendNewRow() {
    // A null record makes the base create a new one of the model's own kind.
    guard_void_slot("userAppendNewRow", [&] { user_append(nullptr); });
}

// The second number is the last row to remove, not a count: removeRows(2, 4) takes rows 2, 3 and
// 4. Qt's form with a parent index takes a count.
bool BasicList::removeRows(int position, int end_position) {
    return guard_slot("removeRows", [&] { return remove_rows(position, end_position, true); });
}

QVariant BasicList::getItemAttr(const QModelIndex& i, const QString& attr) const {
    return guard_slot("getItemAttr", [&] { return item_attr(i, attr); });
}

int BasicList::findObject(QObject* target_object) const {
    return guard_slot("findObject", [&] { return find_object(target_object); });
}

QObject* BasicList::getObjectByIntIndex(int i) const {
    return guard_slot(
        "getObjectByIntIndex", [&] { return object_at(i); }, static_cast<QObject*>(nullptr));
}

void BasicList::readAll(int page_, int page_size_, const QVariant& django_filters_param,
                        const QVariantList& user_filters_param, const QString& order_by) {
    guard_void_slot(
        "readAll", [&] { read_page(page_, page_size_, django_filters_param, user_filters_param, order_by); });
}

void BasicList::refresh() {
    guard_void_slot("refresh", [&] { repeat_read(); });
}

void BasicList::refreshIfNeedRefresh() {
    guard_void_slot("refreshIfNeedRefresh", [&] { repeat_read_if_needed(); });
}

} // namespace gui
