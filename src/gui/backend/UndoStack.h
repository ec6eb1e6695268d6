#pragma once
// UndoStack: the undo history of one open document editor (TransView derives from it), so every
// editor tab has its own. The editor's QML calls a recorder slot before each user change; undo()
// takes the newest entry off the stack and puts the old state back. There is no redo and no limit;
// the stack only shrinks through undo().
//
// An entry (UndoCommand) holds what puts the old state back: an optional write-back of one
// attribute of a model object (done first, also when the old value is empty), then `restore`, a
// call on the control or table that recorded it. Controls and tables are held through QPointer: a
// control destroyed meanwhile (its tab row gone) is skipped and logged, never called. Records the
// entry needs again (a removed line, a previous contact) are kept alive by the entry.
//
// Recorders and their diagnostic lines on standard output:
//   undoStackSelectDropDownIndex  "Pushing to undo stack"; restore: the drop-down's updateIndex()
//                                  after writing the old value back; an unreadable attribute
//                                  prints the error and "Item is changing from tables model, the
//                                  table will add the model and key" and records a bare re-sync
//   undoStackSetTextFieldText      "Pushing to undo stack"; restore: the field's `text`, then its
//                                  commitText() when it has one (a field that reads its text when
//                                  it is committed). Further edits of the field whose entry is on
//                                  top keep that entry (one undo restores the text before the first
//                                  edit) and print "Text field reediting doesnt change undo stack
//                                  value"
//   undoStackSelectDate            "Adding to stack"; writes the old date back into the document,
//                                  then the picker's resync() when it has one (it follows its
//                                  document again), else sets its `selectedDate` to the old date
//                                  (a "dd-MM-yyyy" text handed over as a date)
//   undoStackDeleteItem            re-inserts the very record at its row and takes its key off the
//                                  table's staged deletions
//   undoStackAddItem               removes the added row without staging its key; the keys staged
//                                  meanwhile stay staged
// text_changed_us (the notify signal of undoExists) is emitted once at construction and after
// every push and every pop. GUI thread only; every slot catches and logs its errors.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

class QQuickItem;

namespace object {
class Viewtify;
}

namespace gui::backend {

struct UndoCommand {
    enum class Kind { DropDown, TextField, Date, DeleteRow, AddRow };
    Kind kind = Kind::TextField;
    // The control or table the entry calls, and the call.
    QPointer<QObject> target;
    std::function<void()> restore;
    QVariantList args; // the call's fixed arguments, as recorded
    // The write-back done before restore (none when model_object is empty).
    QPointer<QObject> model_object;
    QString key_in_object;
    QVariant old_value;
    // Records the entry keeps alive (a removed line, the object an old value points at).
    std::vector<std::shared_ptr<object::Viewtify>> keep;
};

class UndoStack : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool undoExists READ undoExists NOTIFY text_changed_us)

public:
    // `init` false leaves the start (its diagnostic line and first signal) to init_undo_stack(),
    // for an owner that sets itself up first.
    explicit UndoStack(QObject* parent = nullptr, bool init = true);
    ~UndoStack() override;

    bool undoExists() const { return !m_stack.empty(); }
    const std::vector<UndoCommand>& undo_stack() const { return m_stack; }

    Q_INVOKABLE void undo();
    Q_INVOKABLE void undoStackSelectDropDownIndex(QQuickItem* drop_down_item, QObject* model_object,
                                                  const QString& key_in_object);
    Q_INVOKABLE void undoStackSetTextFieldText(QQuickItem* text_field_item, const QString& old_value);
    Q_INVOKABLE void undoStackSelectDate(QQuickItem* select_date_item, QObject* model_object,
                                         const QString& key_in_object);
    Q_INVOKABLE void undoStackDeleteItem(QObject* table, int index);
    Q_INVOKABLE void undoStackAddItem(QObject* table, int index);

    // The same recorders for any object (QML items are what the editor passes).
    void record_drop_down(QObject* drop_down_item, QObject* model_object, const QString& key_in_object);
    void record_text_field(QObject* text_field_item, const QString& old_value);
    void record_date(QObject* select_date_item, QObject* model_object, const QString& key_in_object);
    void record_delete_item(QObject* table, int index);
    void record_add_item(QObject* table, int index);

signals:
    void text_changed_us();

protected:
    // Prints "initiating undu_stack" and emits text_changed_us.
    void init_undo_stack();

private:
    void push(UndoCommand command);
    UndoCommand pop();
    void apply(UndoCommand& command);

    std::vector<UndoCommand> m_stack;
};

} // namespace gui::backend
