#pragma once
// AVTransView: the Qt side every document shares (RFQ, quote, orders, invoices, the batch of new
// stock lines): date, contact, lines, remarks and comments, the document's line list `items`
// (a ModelList) with its table model `items_model` (an ItemsTable), and the copy rules by which a
// new document starts as a copy of another one.
//
// Property pattern: a property `x` reads the record's `_x` (or, on a kind without that field, a
// value held in memory only); its write stores the value and calls set_changed(), which marks the
// document, calls its observers and emits the change signal of every level in turn: text_changed,
// then text_changed_r (RFQ) or text_changed_c and the kind's own (text_changed_q, text_changed_p,
// text_changed_i), then has_changed_signal; one emission per level, each delivered before the next.
//
// Links (contact, parties, the document answered) are QObject* properties. Their READ answers the
// record held in memory for the link's key: the one written, the one loaded by load_link() or
// load_links(), or the one a list's prefetch attached; null for an empty link and sends no query.
// load_link() reads a link that is not held from the database: null for an empty or missing row;
// any other database error is logged and reads null.
//
// Each concrete view builds its line model and list at the end of its constructor with the
// document's set_changed as the table's observer, so a change, insertion or removal of a line marks
// the document changed.
#include "object/view/Viewtify.h"
#include "object/view/model_list/ItemsTable.h"
#include "object/view/model_list/RecordKind.h"

#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <map>
#include <memory>
#include <vector>

namespace object {

class AVItemView;
class Contact;
class List;
class ModelList;

class AVTransView : public Viewtify {
    Q_OBJECT
    Q_PROPERTY(QString date READ date WRITE setDate NOTIFY text_changed)
    Q_PROPERTY(QObject* contact READ contact_object WRITE setContact NOTIFY text_changed)
    Q_PROPERTY(QVariant items READ items_value WRITE setItems NOTIFY text_changed)
    Q_PROPERTY(QObject* items_model READ items_model NOTIFY text_changed)
    Q_PROPERTY(int items_count READ items_count NOTIFY text_changed)
    Q_PROPERTY(QString remarks READ remarks WRITE setRemarks NOTIFY text_changed)
    Q_PROPERTY(QString comments READ comments WRITE setComments NOTIFY text_changed)

public:
    AVTransView();
    ~AVTransView() override;

    // "dd-mm-yyyy"; the empty text when the document holds no readable date.
    QString date() const;
    // A typed date in any common form (month before day; the shown dd-mm-yyyy day first); the
    // time of day is dropped. A text that is no date is refused with a warning, nothing changes.
    void setDate(const QString& value);
    QObject* contact_object() const { return link_object(QStringLiteral("_contact")); }
    // Anything but a Contact (or null) is refused with a warning.
    void setContact(QObject* contact);
    // The contact for code (loaded when not held); null when there is none.
    Contact* contact();

    // The line list, as an object.
    QVariant items_value() const;
    // Appends one new line per line record given (a line list, one line, or a sequence of them),
    // each a copy of the given line, in order, then marks the document changed once: the given
    // lines are never moved out of their documents. Existing lines stay.
    void setItems(const QVariant& value);
    QObject* items_model() const;
    int items_count() const;
    QString remarks() const { return text_attr(QStringLiteral("_remarks")); }
    void setRemarks(const QString& value);
    QString comments() const { return text_attr(QStringLiteral("_comments")); }
    void setComments(const QString& value);

    ModelList* items() const { return m_items; }
    ItemsTable* items_table() const { return m_itemsModel; }

    // The document's stored field names without their leading "_", in field order.
    QStringList get_attributes() const;
    // Copies the fields this document and `target` both have (not the keys, the date, the parent
    // link or the lines), each through this document's property, then one new line per line of
    // `target` (copy_items). Errors reach the caller; what was copied before stays.
    void copy(AVTransView& target, bool as_reply = false);
    // The same for QML; errors are logged.
    Q_INVOKABLE void copy(QObject* target);
    // Appends one new line of this document's line class per given line, a copy of it (keys,
    // document and offer links are not copied), then marks the document changed once.
    void copy_items(const std::vector<AVItemView*>& items_list, bool as_reply = false);
    void copy_items(const List& items_list, bool as_reply = false);

    bool has_items() const override { return m_items != nullptr; }
    std::vector<Viewtify*> item_views() override;
    // The stored lines replace the ones in memory (a model reset); staged removals are dropped.
    void reload_items() override;

    // ---- Links ----
    QObject* link_object(const QString& attr) const;
    QObject* load_link(const QString& attr);
    // Loads every link of the document that is not held yet.
    void load_links();

    // The attribute held in memory: the field, or a value kept for a kind without the field.
    QVariant attr_value(const QString& attr) const;
    bool has_field(const QString& attr) const;

signals:
    void text_changed();

protected:
    // text_changed, then the signal of each derived level (emit_level_changed), then
    // has_changed_signal: one emission per level, each after the one before has been delivered.
    void emit_changed() override;
    virtual void emit_level_changed() {}
    vx::log::Logger& view_log() const override;

    // Builds the line table (observer: this document's set_changed) and the line list.
    void init_items(RecordKind line_class);
    // The text of an attribute; a null text when it holds no value.
    QString text_attr(const QString& attr) const;
    // Stores without marking: the field, or the in-memory value of a kind without it.
    void store_attr(const QString& attr, const QVariant& value);
    // The standard text write: (sanitised) value stored, then set_changed.
    void write_text(const char* property, const QString& attr, const QString& value, bool sanitise);
    // The value of `name` for copy(): links loaded when they are not held, else the property.
    QVariant copy_value(const QString& name);

public:
    // Links `obj` (a record of the reference's class, or null) under `attr`; FieldError for
    // anything else. Keeps the object as the link's record while the key stays (sharing its
    // ownership when it has one). Marks nothing.
    void assign_link(const QString& attr, QObject* obj);
    // Links a record the document keeps alive itself.
    void assign_owned_link(const QString& attr, const std::shared_ptr<Viewtify>& record);

    struct HeldLink {
        QPointer<QObject> object;
        std::shared_ptr<Viewtify> owned;
        QVariant key;
    };
    // While a pause is held, changes of the lines mark the document without signalling; when the
    // last pause ends, one set_changed reports them (a save renumbering every line signals once).
    class LinePause {
    public:
        explicit LinePause(AVTransView& doc);
        ~LinePause();
        LinePause(const LinePause&) = delete;
        LinePause& operator=(const LinePause&) = delete;

    private:
        QPointer<AVTransView> m_doc;
    };

    // The held links, for a save that puts them back after a failure.
    std::map<QString, HeldLink> held_links() const { return m_links; }
    void restore_links(std::map<QString, HeldLink> links) { m_links = std::move(links); }

private:
    void line_changed();

    ItemsTable* m_itemsModel = nullptr;
    ModelList* m_items = nullptr;
    std::map<QString, HeldLink> m_links;
    int m_linePauses = 0;
    bool m_lineChangedInPause = false;
};

vx::log::Logger& avtrans_log();

} // namespace object
