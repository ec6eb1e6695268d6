#pragma once
// ItemsTable: what a document and its views need of the table model that shows the document's
// lines (the models library supplies it; the records never name the model class). The table is
// made through the maker the user interface installs at start-up (set_items_table_maker); a
// process that installs none has documents without a line table (items_table() is null).
#include "object/view/model_list/List.h"
#include "object/view/model_list/RecordKind.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>

namespace object {

class ItemsTable : public virtual BoundModel {
public:
    using Observer = std::function<void()>;

    ~ItemsTable() override;

    // The table as the Qt object QML binds to.
    virtual QObject* table_object() = 0;
    // The callback registered on every line the table holds (the document's change notice).
    virtual const Observer& line_observer() const = 0;
    // Brings the lines into the order of their `order` values and numbers them 1..n.
    virtual void sort_by_order_attr() = 0;
    // Sets the attribute `header` of the line at row `index` and announces the row; false for a
    // row outside the table.
    virtual bool set_data_by_header(int index, const QVariant& value, const QString& header) = 0;
    // Removes the row; with `stage` the key of a stored line stays staged (deleted when the
    // document is saved). Answers [true] or [false, reason]; catches every error.
    virtual QVariantList removeItemByIndex(int row_index, bool stage = false) = 0;
    // Removes every row and stages the keys of the stored lines.
    virtual void clear_rows() = 0;
};

// Makes the line table of a document: `observer` is called for every change of a line,
// `line_class` is the class of the lines, the table is a child of `parent`.
using ItemsTableMaker =
    std::function<ItemsTable*(ItemsTable::Observer observer, RecordKind line_class, QObject* parent)>;

// Installs the maker every later document uses (replacing the one before; an empty one: none).
void set_items_table_maker(ItemsTableMaker maker);
// A new line table through the installed maker; null when none is installed.
ItemsTable* make_items_table(ItemsTable::Observer observer, const RecordKind& line_class, QObject* parent);

} // namespace object
