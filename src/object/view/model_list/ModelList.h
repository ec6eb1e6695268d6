#pragma once
// ModelList: the record list of one record class, bound to the item model that shows it and,
// for a document's lines, owned by that document (`parent_object`). Beside the staged deletions
// of List it reads pages from the database, keeps lines in their `order` when they are appended,
// saves its records one by one (the batch of new stock lines; a document saves its lines in bulk
// itself), deletes single records for the staged deletions and carries the page's statistics
// (Stats).
//
// A read (read_all) runs in three steps:
//  1. on the list's thread (the GUI thread): the arguments are kept (temp_locals, repeated by
//     refresh()), the list and its model are emptied, the model's `loading` is raised and its
//     error cleared; the read gets the next generation number;
//  2. on the bounded database worker (utils::dbWorker().fire_and_forget_2): only the query is
//     built (build_query): every name, ordering and quick filter is checked against the record
//     class's descriptors and the filter table, nothing is sent; the query is handed back to the
//     list through a mutex and a queued call of the list's own slot (also when no GUI loop is
//     registered), so the hand-over is ordered where a thread checker sees it;
//  3. on the list's thread (add_rows): the page (the window is the statement's LIMIT/OFFSET),
//     the lines of the page's documents in one query, the statistics of a document page, all
//     before anything is shown; then the rows are appended without per-row signals, `loading` is
//     lowered, the model is rebound once and the statistics are published (notifying the proxy).
// A read whose generation is no longer the newest is dropped at steps 3 and on failure, so only
// the newest read's rows, `loading` changes and statistics reach the model. A failed read (an
// unknown lookup, ordering or quick filter, a failed page or line query, a lost connection) is
// logged on "dbmodel" with its arguments, shows no rows, lowers `loading`, sets the model's error
// text and puts the statistics back to their initial mapping (notifying); the next read starts
// afresh. A failed statistics query is a side failure: it is logged, the page and its lines are
// shown, the statistics stay as they were and the model's error text is set.
#include "object/view/model_list/List.h"
#include "object/view/model_list/RecordKind.h"
#include "object/view/model_list/Stats.h"

#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace orm {
class QuerySet;
}

namespace object {

class ModelList : public List, public Stats {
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
    // Whether the list holds the lines of a document (its removals stay staged until the
    // document is saved); a top-level table's list does not.
    bool belongs_to_document() const { return !m_parentObject.isNull(); }
    // Whether records of the class are documents (their lines are prefetched and statistics kept).
    bool is_document_list() const;

    // Appends through List; a line (a record with an `order` field) whose order is no whole number
    // gets the new length as its order, then the list is sorted by order (stable, lines without an
    // order last), as one layout change of the model. With `only_super` the record is only added.
    void append(const RecordRef& record, bool only_super = false) override;
    // Appends each record as append() does, with one sort at the end (many lines at once).
    void append_all(const std::vector<RecordRef>& records);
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

    // Starts a read of one page (see the class comment and ReadArgs); returns at once. Called on
    // another thread than the list's, the read starts on the list's thread.
    virtual void read_all(const ReadArgs& args);
    // Repeats the last read; before the first one it only logs.
    void refresh();
    // Recomputes the statistics of the stored records the list holds (document lists) and
    // publishes them. False (logged, the statistics unchanged) when a query fails or the list
    // holds no documents.
    bool calc_stats();

    // The query of a read (step 2): the search lookups ORed, the "Unknown" placeholder record
    // excluded, each quick filter's conditions ANDed (annotations first), the ordering with "."
    // read as "___" and the key as the last tie-breaker. Throws orm::FieldError for a name the
    // descriptors do not know, UnknownQuickFilter for a filter name; sends nothing.
    static orm::QuerySet build_query(const orm::ModelMeta& meta, const ReadArgs& args);

    // The generation of the newest read (0 before the first).
    quint64 generation() const { return m_generation; }
    // Whether the newest read has not ended yet.
    bool reading() const { return m_reading; }

    std::optional<QVariantMap> temp_locals;

private slots:
    // Takes the reads the worker has built (queued by the worker) and shows or fails them.
    void take_built_reads();

private:
    struct Channel;
    void add_rows(quint64 generation, const orm::QuerySet& query, const ReadArgs& args);
    void read_failed(quint64 generation, const QString& reason, const ReadArgs& args);
    bool is_newest(quint64 generation, const char* step) const;

    RecordKind m_dbModel;
    QPointer<Viewtify> m_parentObject;
    std::shared_ptr<Channel> m_channel;
    quint64 m_generation = 0;
    bool m_reading = false;
};

// How a read's arguments are written in the log ("{'_pn__icontains': 'ab'}", "['today']", "None").
QString describe_read_value(const QVariant& value);

} // namespace object
