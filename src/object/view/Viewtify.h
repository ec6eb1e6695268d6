#pragma once
// Viewtify: the Qt side every record shares. A record class derives from its view (a Viewtify
// subclass) and its persistent record through orm::RecordClass, which implements record(). The
// view gives saving with result codes, validation messages, change tracking with observers, the
// dirty check against the database, discarding of edits and the deletion check.
//
// Ready for QML:
// - every Q_PROPERTY has a NOTIFY signal or is CONSTANT;
// - READ functions answer what the record holds in memory: they send no query and change nothing
//   (values that need a query are loaded with the record, by a list's prefetch, or by a C++
//   accessor before QML reads them);
// - no exception leaves a property WRITE or a slot: every setter runs inside write_guarded(),
//   which logs a refused value on the view's logger and goes no further;
// - objects handed to QML go through hand_to_qml() (QmlHandOver.h).
//
// Field-property pattern: each stored attribute "_x" is a Q_PROPERTY "x" whose getter answers
// field("_x") and whose setter, named setX ("cert_source" -> setCert_source), is
//   void setX(const QString& v) { write_guarded("x", [&] { store_and_mark("_x", v); }); }
// store_and_mark replaces line feeds of a text by blanks, stores the value without comparison and
// calls set_changed(), which marks the record, calls the observers and emits the record's change
// signal. store_field stores a value without marking anything (filling a record, in-memory
// values). A value the field refuses, or an observer that fails, ends the write: logged, not thrown.
#include "lib/orm/Record.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace vx::log {
class Logger;
}

namespace object {

// A value as the views' text properties give it: empty when the field holds none.
inline QString text_of(const QVariant& v) {
    return orm::is_null(v) ? QString() : v.toString();
}

// A record held by shared ownership (the rows of the record lists) can hand out that ownership
// (shared_handle); a record owned otherwise answers null there.
class Viewtify : public QObject, public std::enable_shared_from_this<Viewtify> {
    Q_OBJECT
    Q_PROPERTY(QString tableName READ tableName CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString repr READ repr_text WRITE setRepr NOTIFY has_changed_signal)
    Q_PROPERTY(QString compact_repr READ compact_repr WRITE setCompact_repr NOTIFY has_changed_signal)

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
    // Writing the text forms is accepted and does nothing.
    void setRepr(const QString&) {}
    QString compact_repr() const;
    void setCompact_repr(const QString&) {}

    // NEW or UPDATE when saved, INVALID when the check failed (nothing saved), UNIQUE_ERROR when
    // the database refused the row (integrity violation), else the failure's text.
    Q_INVOKABLE QVariant write();
    // As write(), for a document whose lines were checked already (an import checks each line as
    // it builds it): the lines' own field check is not repeated; the document's check and the
    // lines' checks against their document (a quote line's stock) still run.
    QVariant write_with_lines_checked();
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
    // Whether the last property write was refused (nothing stored, nothing marked).
    bool write_refused() const { return m_lastWriteRefused; }
    // The shared ownership of this record, or null when no shared_ptr<Viewtify> owns it.
    std::shared_ptr<Viewtify> shared_handle() { return weak_from_this().lock(); }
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

signals:
    // Emitted by every set_changed (the notify signal of repr and compact_repr); the company,
    // contact and attached-document views forward it to their own change signal.
    void has_changed_signal();
    // A property write was refused (nothing stored): the field shows the message and the stored
    // value again.
    void refused(const QString& attribute, const QString& message);

protected:
    // Emits the record's change signals. By default has_changed_signal (which the views that
    // forward it turn into their text_changed); a view that does not forward it emits its own
    // signal and then has_changed_signal.
    virtual void emit_changed();
    // The logger on which refused property writes are reported.
    virtual vx::log::Logger& view_log() const;

    QVariant field(const QString& attr) const { return record().value(attr); }
    QString text_field(const QString& attr) const { return record().value(attr).toString(); }
    // Stores a value as it is; marks nothing, emits nothing. Throws orm::FieldError when the
    // field refuses it (nothing stored).
    void store_field(const QString& attr, const QVariant& value);
    // The setter's standard step: line feeds of a text become blanks, the value is stored, then
    // set_changed(). Throws what the field or an observer throws.
    void store_and_mark(const QString& attr, const QVariant& value);

    // Runs one property write. An exception is logged on view_log() at warning level as the
    // property's refusal and goes no further; last_write_refused() is then true until the next
    // write. A setter that refuses a value itself calls refuse_write().
    template <class Fn> void write_guarded(const char* property, Fn&& write) noexcept {
        m_lastWriteRefused = false;
        try {
            write();
        } catch (const std::exception& e) {
            refuse_write(property, QString::fromUtf8(e.what()));
        } catch (...) {
            refuse_write(property, QStringLiteral("unknown error"));
        }
    }
    void refuse_write(const char* property, const QString& reason) noexcept;
    bool last_write_refused() const { return m_lastWriteRefused; }
    void clear_write_refused() { m_lastWriteRefused = false; }

private:
    QVariant write_checked(bool lines_checked);

    bool m_has_changed = false;
    bool m_lastWriteRefused = false;
    bool m_linesChecked = false; // during write_with_lines_checked
    std::vector<std::function<void()>> m_observers;
    QString m_lastWriteError;
};

} // namespace object
