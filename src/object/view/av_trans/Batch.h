#pragma once
// Batch: a group of new stock lines (InventoryItem) entered together and stored in one go. It has
// no row of its own: its record side is named "batch", has no key and no database table (queries
// of it are refused before anything is sent), its check accepts, and its save stores the lines
// one by one (the staged deletions first; a failed deletion fails the save and stays staged).
// A new batch is marked changed; changes of its lines mark it changed.
#include "lib/orm/RecordClass.h"
#include "object/view/av_trans/AVTransView.h"

namespace object {

class Batch : public orm::RecordClass<Batch, AVTransView> {
    Q_OBJECT
    Q_PROPERTY(QObject* items_model READ items_model NOTIFY text_changed_in)

public:
    Batch();
    ~Batch() override;
    static orm::ModelBuilder describe();

    void full_clean(const QStringList& exclude = {}, bool validateUnique = true) override;
    void save() override;

signals:
    // Nothing emits it: the batch's table model is set once.
    void text_changed_in();
};

} // namespace object
