#pragma once
// Commit: the common row (table `commit`) of the six commercial documents: parties (ship-to,
// bill-to, contact), who prepared it, FOB, terms of payment, the three charges, currency, minimum
// order, remarks and comments. A document of one of the six kinds is its `commit` row plus a row
// in the kind's table, joined by `commit_ptr_id`; the kind's own `id` is the record's key and what
// references to it hold. Deleting a document removes both rows.
#include "object/models/AVTrans.h"

#include <QObject>

namespace object {

class Commit : public orm::RecordClass<Commit, void, AVTrans> {
public:
    Commit() = default;
    static orm::ModelBuilder describe();

    // Charges held as text are turned into numbers when they read as one; then the standard
    // check, with the parties (and the document answered, on the kinds that have one) required
    // although their columns accept NULL.
    void full_clean(const QStringList& exclude = {}, bool validateUnique = true) override;
    // Links the earlier document of the chain whose reference equals `reference` and whose
    // contact has this document's contact's name (exact), and answers it; none when this document
    // has no contact. Throws orm::DoesNotExist / orm::MultipleObjectsReturned when not exactly
    // one matches (nothing changes then). On the common row and the supplier order: nothing, none.
    virtual QObject* set_associated_trans(const QString& reference);
    // The display text of the kind's table name ("quote", "po", "invoice" ...).
    QString labels() const;

protected:
    explicit Commit(const orm::ModelMeta& meta) : RecordClass(meta) {}
    // The kind's table: the parent link to `commit`, then the kind's own columns.
    static orm::ModelBuilder describe_kind(const QString& name, const QString& table);
    // References the check requires although their columns accept NULL.
    virtual QStringList required_references() const;
    // The linking step of set_associated_trans for one kind.
    QObject* link_earlier(const orm::ModelMeta& earlier, const QString& referenceAttr,
                          const QString& reference, const QString& linkAttr);
};

} // namespace object
