#pragma once
// AVTrans: the persistent side every document shares (RFQ and the commercial documents on
// Commit): its date column, the checks with references that the database lets be empty but a
// document requires, and saving a document with its lines.
//
// A document's save is one database transaction (joined as a savepoint when the caller already
// holds one): the document's own rows, the quote's RFQ, the deletions of the lines removed since
// the last save, then every line in bulk, at most two statements on the master table `item` and
// two on the line table, whatever the number of lines; no line is saved one by one (so no
// automatic stock line arises). When any step fails everything rolls back and the objects are as
// before the save: keys and links set during it cleared, the removed lines still staged, the
// document still changed; a later save stores everything once.
//
// A document keeps its business key to itself: a numbered document (a kind with `_our_ref`: quote,
// outbound PO and the three invoices) its number, an RFQ its contact with its customer reference.
// Inside the transaction, under a lock of the kind, a new or changed non-empty key that another
// document of the kind holds fails the save with orm::IntegrityError ("Another quote already has
// the number Q-008"), so of two editors saving one new key at once only one succeeds. A stored
// document whose key is unchanged is not checked: older data may hold duplicates (the database
// has no constraint for them) and such a document must stay savable. Customer orders have no key.
#include "lib/orm/RecordClass.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace vx::log {
class Logger;
}

namespace object {

class AVTransView;

class AVTrans : public orm::Record {
public:
    void save() override;

    // Writes the lines (records of one line class, in this order) with set-wise statements:
    // master rows with a key (the line's master key, else its link) upserted by key, the others
    // inserted, each line linked to master row i; then, in one transaction, stored lines upserted
    // by their own key (their link kept) and new lines inserted. Nothing for no lines.
    static void multi_inheritance_table_bulk_insert_av_item(const std::vector<orm::Record*>& data);

protected:
    explicit AVTrans(const orm::ModelMeta& meta) : Record(meta) {}

    // The date column of every document: the current local date and time on a new record.
    static void declare_date(orm::ModelBuilder& b);

    // What a failed save puts back.
    class SaveState {
    public:
        // Keeps every field value of the record.
        void keep(orm::Record& r);
        void on_restore(std::function<void()> step) { m_steps.push_back(std::move(step)); }
        void restore();

    private:
        std::vector<std::pair<orm::Record*, std::vector<QVariant>>> m_values;
        std::vector<std::function<void()>> m_steps;
    };
    virtual void remember(SaveState& state);
    // The steps inside the save's transaction: the document rows, the staged deletions, the
    // lines (a quote finds its RFQ first).
    virtual void save_steps();

    // The standard check, then "This field cannot be null." for each attribute of `required`
    // that holds no value although its column accepts NULL (references emptied by a deletion).
    // An empty contact reference (contact, ship to, bill to) is told instead what to do: no
    // contact chosen, or the one chosen (a mail's new sender) not stored, then how to add and
    // choose one (the first such field in full, the others in short).
    void check_fields(const QStringList& exclude, bool validateUnique, const QStringList& required);
    // Turns the texts held in floating-number fields into numbers when they read as one.
    void numbers_from_text();
    // The business-key check (see the header comment); inside the transaction.
    void check_business_key();

    AVTransView* view();
};

vx::log::Logger& documents_log();

} // namespace object
