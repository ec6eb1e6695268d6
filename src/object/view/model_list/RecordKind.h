#pragma once
// The record class of a list or table: its Qt side (whose writable properties are a table's
// columns and whose class name is the table's data type) and its descriptor table (what new rows
// are made of and what a list's staged deletions fetch). A table of plain Qt objects has only the
// first; a model without a record class has neither.
#include <QMetaObject>
#include <QString>
#include <memory>

namespace orm {
class ModelMeta;
}

namespace object {

class Viewtify;

struct RecordKind {
    const QMetaObject* qt = nullptr;
    const orm::ModelMeta* meta = nullptr;

    bool valid() const { return qt != nullptr; }
    // The class name without its namespace ("object::QuoteItem" -> "QuoteItem"); empty without a class.
    QString name() const;
    // A new record of the class with its defaults; null when the class has no descriptor table or
    // its records have no Qt side. Throws what the record's defaults throw.
    std::shared_ptr<Viewtify> create() const;
};

template <class T> RecordKind record_kind() {
    return RecordKind{&T::staticMetaObject, &T::staticMeta()};
}

} // namespace object
