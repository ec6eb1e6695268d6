/*
 * Shows a line's documents to Qt views and QML as a flat three-column table that owns its rows.
 * Stored and unsaved documents sit in the same vector and are told apart by has_pk(), which
 * decides what a refill keeps, what a removal deletes from the database and what unsaved()
 * reports. Changes to the vector happen between the model's begin and end calls, so attached views
 * stay in step.
 */
#include "object/view/av_item/ItemDocumentTable.h"

#include "logger/Logger.h"
#include "object/models/ItemDocument.h"
#include "object/view/QmlHandOver.h"
#include "object/view/av_item/AVItemView.h"

namespace object {

ItemDocumentTable::ItemDocumentTable(QObject* parent) : QAbstractTableModel(parent) {}

// The documents are both owned by m_rows and children of the table. The vector is destroyed before
// the QObject base, and a deleted child leaves its parent's list, so no document is deleted twice.
ItemDocumentTable::~ItemDocumentTable() = default;

int ItemDocumentTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ItemDocumentTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant ItemDocumentTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    ItemDocument* doc = m_rows[std::size_t(index.row())].get();
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            return doc->name();
        case 1:
            return doc->type();
        default:
            // The size is shown in decimal megabytes: 2500000 gives 2.5.
            return doc->size() / 1000000.0;
        }
    case NameRole:
        return doc->name();
    case TypeRole:
        return doc->type();
    case DataRole:
        return doc->data();
    case OriginalNameRole:
        return doc->value(QStringLiteral("_original_name"));
    case RecordRole:
        return QVariant::fromValue(static_cast<QObject*>(doc));
    default:
        return {};
    }
}

QVariant ItemDocumentTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0:
        return QStringLiteral("Name");
    case 1:
        return QStringLiteral("Type");
    case 2:
        return QStringLiteral("File Size (Megabytes)");
    default:
        return {};
    }
}

QHash<int, QByteArray> ItemDocumentTable::roleNames() const {
    return {
        {Qt::DisplayRole, "display"},        {NameRole, "name"},    {TypeRole, "type"}, {DataRole, "data"},
        {OriginalNameRole, "original_name"}, {RecordRole, "record"}};
}

void ItemDocumentTable::clear() {
    // An empty table would announce the range 0 to -1, which beginRemoveRows does not accept.
    if (m_rows.empty())
        return;
    beginRemoveRows({}, 0, rowCount() - 1);
    m_rows.clear();
    endRemoveRows();
}

void ItemDocumentTable::append(std::unique_ptr<ItemDocument> document) {
    const int row = rowCount();
    beginInsertRows({}, row, row);
    // Parented so that QML, which gets the documents from get() and the record role, never takes
    // them over; the table still owns and deletes them.
    document->setParent(this);
    hand_to_qml(document.get());
    m_rows.push_back(std::move(document));
    endInsertRows();
}

// Puts the fresh records first and the unsaved ones after them: two stored rows and one unsaved,
// refilled with three records, give four rows. Old stored rows are deleted when the vectors are
// exchanged, so pointers to them from get() must not be kept across a refill.
void ItemDocumentTable::replace_stored(std::vector<std::unique_ptr<ItemDocument>> stored) {
    beginResetModel();
    std::vector<std::unique_ptr<ItemDocument>> rows;
    rows.reserve(stored.size() + m_rows.size());
    for (auto& doc : stored) {
        doc->setParent(this);
        hand_to_qml(doc.get());
        rows.push_back(std::move(doc));
    }
    for (auto& doc : m_rows)
        if (!doc->has_pk())
            rows.push_back(std::move(doc));
    m_rows = std::move(rows);
    endResetModel();
}

// The answer starts with true or false, and a failure adds the reason as second element.
QVariantList ItemDocumentTable::removeItemByIndex(int row, bool) {
    if (row < 0 || row >= rowCount())
        return {false, QStringLiteral("There is no row %1").arg(row)};
    ItemDocument* doc = m_rows[std::size_t(row)].get();
    // The record is deleted in the database before the row goes, so a failed deletion leaves the
    // row in place. A document without a key is just dropped.
    if (doc->has_pk()) {
        try {
            doc->delete_();
        } catch (const std::exception& e) {
            const QString reason = QString::fromUtf8(e.what());
            LOG_ERROR(avitem_log(), QStringLiteral("%1 cannot be deleted: %2").arg(doc->repr(), reason));
            return {false, reason};
        }
    }
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
    return {true};
}

// The pointers are borrowed, in row order, and hold while their rows stay in the table.
std::vector<ItemDocument*> ItemDocumentTable::unsaved() const {
    std::vector<ItemDocument*> out;
    for (const auto& doc : m_rows)
        if (!doc->has_pk())
            out.push_back(doc.get());
    return out;
}

QObject* ItemDocumentTable::get(int row) const {
    if (row < 0 || row >= rowCount())
        return nullptr;
    return m_rows[std::size_t(row)].get();
}

} // namespace object
