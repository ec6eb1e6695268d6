#pragma once
// ModelList: the record list of one record class, bound to the item model that shows it and,
// for a document's lines, owned by that document (`parent_object`). Beside the staged deletions
// of List it keeps lines in their `order` when they are appended, saves its records one by one
// (the batch of new stock lines; a document saves its lines in bulk itself) and deletes single
// records for the staged deletions.
//
// Reading pages from the database is read_all(); this build keeps the arguments of a read
// (`temp_locals`, repeated by refresh()) and leaves the query to the database-backed lists that
// build on this class.
#include "object/view/model_list/List.h"
#include "object/view/model_list/RecordKind.h"

#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace object {

class ModelList : public List {
    Q_OBJECT

public:
    // The arguments of a read (see read_all).
    struct ReadArgs {
        bool prefetch_av_items = false;
        qint64 limit = -1; // rows of the page; -1: every row from `start`
        qint64 start = 0;
        QVariantMap django_filters; // lookup -> operand, any one holds
        QStringList user_filters;   // quick-filter names, all hold
        std::optional<QString> order_by;
        QVariantMap to_map() const;
        static ReadArgs from_map(const QVariantMap& map);
    };

    explicit ModelList(RecordKind db_model, BoundModel* items_model = nullptr,
                       Viewtify* parent_object = nullptr, QObject* parent = nullptr);
    ~ModelList() override;

    const RecordKind& db_model() const { return m_dbModel; }
    // The document whose lines these are (not owned), or null.
    Viewtify* parent_object() const { return m_parentObject.data(); }

    // Appends through List; a line (a record with an `order` field) whose order is no whole number
    // gets the new length as its order, then the list is sorted by order (stable, lines without an
    // order last), as one layout change of the model. With `only_super` the record is only added.
    void append(const RecordRef& record, bool only_super = false) override;
    // Stable sort by `order` (lines without an order last); records without the field keep their place.
    void sort_by_order();

    // Deletes the staged records, then saves each record by itself in list order (a line gets the
    // owning document as its document first). A failed deletion fails the save (see
    // delete_staged_or_throw); the first record whose save fails ends the loop with its error (the
    // records before it stay saved).
    void save();
    // Deletes the staged records; a record whose row is gone already counts as deleted. Another
    // failure is thrown with the key that failed and the later ones still staged.
    void delete_staged_or_throw();
    // Fetches the record of `db_model` with that key and deletes it with its own delete (a line's
    // master row stays). Every failure is logged ("Item cannot be deleted") and thrown on.
    void delete_entry(const QVariant& pk) override;

    // Starts a read of one page (see ReadArgs). Keeps the arguments in temp_locals.
    virtual void read_all(const ReadArgs& args);
    // Repeats the last read; std::logic_error before the first one.
    void refresh();

    std::optional<QVariantMap> temp_locals;

private:
    RecordKind m_dbModel;
    QPointer<Viewtify> m_parentObject;
};

} // namespace object
