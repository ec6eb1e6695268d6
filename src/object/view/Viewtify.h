#pragma once
// Viewtify: the Qt side every record shares. A record class derives from its view (a Viewtify
// subclass, first, because of moc) and from orm::Record, and implements record() to return
// itself. The view gives saving with result codes, validation messages, change tracking with
// observers, the dirty check against the database, discarding of edits and the deletion check.
//
// Field-property pattern: each stored attribute "_x" is a Q_PROPERTY "x" whose getter answers
// field("_x") and whose setter calls set_field("_x", value): line feeds of a text become blanks,
// the value is stored without comparison, and set_changed() marks the record, calls the
// observers and emits the record's change signal. A value the field refuses throws
// orm::FieldError and nothing is stored or signalled.
#include "lib/orm/Record.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

namespace object {

class Viewtify : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString tableName READ tableName)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString repr READ repr_text WRITE set_repr)
    Q_PROPERTY(QString compact_repr READ compact_repr WRITE set_compact_repr NOTIFY has_changed_signal)

public:
    Viewtify();
    ~Viewtify() override;

    // The persistent side of this record (the record class answers itself).
    virtual orm::Record& record() = 0;
    virtual const orm::Record& record() const = 0;

    QString table_name() const;
    QString tableName() const { return table_name(); }
    QString label() const;
    QString repr_text() const { return record().repr(); }
    void set_repr(const QString&) {}
    QString compact_repr() const;
    void set_compact_repr(const QString&) {}

    // NEW or UPDATE when saved, INVALID when the check failed (nothing saved), UNIQUE_ERROR when
    // the database refused the row (integrity violation), else the failure's text.
    Q_INVOKABLE QVariant write();
    // The text of the last failed save of write(), or an empty text when it succeeded (nothing is
    // saved again).
    Q_INVOKABLE QString getWriteMessage();
    Q_INVOKABLE bool isDirty();
    Q_INVOKABLE bool isModelSaved() const;
    Q_INVOKABLE void discardChanges();
    // "" when valid; otherwise the message to show. Runs on the calling thread's connection.
    Q_INVOKABLE QString getValidationMessage();

    bool is_valid(bool exclude_children = false);
    // Checks each line (full_clean, then validate_related_trans); the first failure is raised
    // with item_id set to its position from 1 (orm::ValidationError) or passed on as it is.
    void validate_children();

    void set_changed();
    void unset_changed() { m_has_changed = false; }
    bool has_changed() const { return m_has_changed; }
    // An empty callback is kept and skipped; nothing is ever removed.
    void register_changed_callback(std::function<void()> callback);

    // Texts of at most four stored records that depend on this one, then " and N other
    // transactions"; empty when nothing depends on it. When a dependency cannot be checked the
    // list says so, so that the deletion does not go ahead.
    QStringList is_deletable();

    // Documents override these: whether the record has item lines, its lines in display order,
    // and how the stored lines replace the in-memory ones when edits are discarded.
    virtual bool has_items() const { return false; }
    virtual std::vector<Viewtify*> item_views() { return {}; }
    virtual void reload_items() {}
    // The check of a line against its document; lines override it (nothing by default).
    virtual void validate_related_trans() {}
    // Reads values a listed record left in the database (the bytes of an attached file) before
    // they are compared with the stored row.
    virtual void load_deferred() {}

signals:
    void has_changed_signal();

protected:
    // Emits the record's change signal (text_changed of the view level that declares it).
    virtual void emit_changed() = 0;

    QVariant field(const QString& attr) const { return record().value(attr); }
    QString text_field(const QString& attr) const { return record().value(attr).toString(); }
    void set_field(const QString& attr, const QVariant& value);

private:
    bool m_has_changed = false;
    std::vector<std::function<void()>> m_observers;
    QString m_lastWriteError;
};

} // namespace object
