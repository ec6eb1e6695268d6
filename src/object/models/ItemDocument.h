#pragma once
// A file kept with one stock line (table `document`): display name, type, the file's bytes and
// the name of the file they came from. Documents go when their stock line is deleted.
//
// Listing a line's documents reads their names, types and sizes only; a listed document reads
// its bytes when they are asked for (file_bytes), before it is checked or saved, and before it is
// compared with its stored row.
#include "lib/orm/RecordClass.h"
#include "object/view/document/DocumentView.h"

#include <QByteArray>
#include <QVariant>
#include <memory>
#include <vector>

namespace object {

class ItemDocument : public orm::RecordClass<ItemDocument, DocumentView> {
    Q_OBJECT
    Q_PROPERTY(bool waitsForItem READ waits_for_item CONSTANT)

public:
    ItemDocument() = default;
    static orm::ModelBuilder describe();

    // "Document: <type> <name>".
    QString repr() const override;

    qint64 size() const override;
    // Whether the bytes are still in the database only (a listed document).
    bool data_deferred() const { return is_deferred(QStringLiteral("_data")); }
    // The file's bytes, read from the database on first use for a listed document. A row that
    // cannot be read (gone, no connection) is logged and gives no bytes.
    Q_INVOKABLE QByteArray file_bytes();
    // Reads the bytes of a listed document now (no effect otherwise); saving, checking and the
    // dirty check do it first.
    void load_data();

    // The documents of a stock line (by the line's own key), without their bytes, in key order.
    static std::vector<std::unique_ptr<ItemDocument>> list_for_item(const QVariant& itemKey);

    // A document made for a stock line that was never stored waits for that line: the line's
    // first save stores it with the line's key. Until then its own check refuses it with a
    // message saying so (a save of its own could only fail on the missing key).
    void set_waits_for_item(bool waits) { m_waitsForItem = waits; }
    bool waits_for_item() const { return m_waitsForItem; }
    void full_clean(const QStringList& exclude = {}, bool validateUnique = true) override;

private:
    bool m_waitsForItem = false;
};

} // namespace object
