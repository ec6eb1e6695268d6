#include "gui/backend/UndoStack.h"

#include "gui/backend/BackendLog.h"
#include "gui/backend/Validators.h"
#include "gui/models/BasicModel.h"
#include "lib/orm/Values.h"
#include "logger/Boundary.h"
#include "logger/Logger.h"
#include "object/view/Viewtify.h"
#include "object/view/model_list/List.h"

#include <QDate>
#include <QDateTime>
#include <QQuickItem>
#include <iostream>
#include <stdexcept>

namespace gui::backend {

namespace {

// The shared ownership of a record an old value points at, so that it outlives the entry's wait.
void keep_record_of(const QVariant& value, UndoCommand& command) {
    if (!value.canConvert<QObject*>())
        return;
    if (auto* record = dynamic_cast<object::Viewtify*>(value.value<QObject*>()))
        if (auto held = record->shared_handle())
            command.keep.push_back(std::move(held));
}

void call_update_index(const QPointer<QObject>& item) {
    if (!QMetaObject::invokeMethod(item.data(), "updateIndex", Q_ARG(QVariant, QVariant())))
        throw std::runtime_error("The drop-down has no updateIndex");
}

// An entry that sets the control's property `name` back to `old` (the entry's one argument pair).
UndoCommand property_command(UndoCommand::Kind kind, QObject* control, const char* name,
                             const QVariant& old) {
    QPointer<QObject> item(control);
    UndoCommand command;
    command.kind = kind;
    command.target = item;
    command.restore = [item, name, old] { item->setProperty(name, old); };
    command.args = {QString::fromLatin1(name), old};
    return command;
}

// The table model behind a table or list object, with its record list.
RecordModel& record_model(QObject* table) {
    auto* model = dynamic_cast<RecordModel*>(table);
    if (!model)
        throw std::invalid_argument("The object is no record table");
    if (!model->get_items())
        throw std::invalid_argument("The table has no record list");
    return *model;
}

bool insert_record(QObject* table, const object::RecordRef& record, int index) {
    if (auto* t = dynamic_cast<BasicModel<QAbstractTableModel>*>(table))
        return t->insertRows(record, index, 1);
    if (auto* l = dynamic_cast<BasicModel<QAbstractListModel>*>(table))
        return l->insertRows(record, index, 1);
    return false;
}

bool remove_unstaged(QObject* table, int index) {
    if (auto* t = dynamic_cast<BasicModel<QAbstractTableModel>*>(table))
        return t->remove_rows(index, index, false);
    if (auto* l = dynamic_cast<BasicModel<QAbstractListModel>*>(table))
        return l->remove_rows(index, index, false);
    return false;
}

// A date as a picker's `selectedDate` takes it: a text is read as "dd-MM-yyyy" (else ISO).
QVariant date_value(const QVariant& value) {
    if (value.userType() != QMetaType::QString)
        return value;
    const QString text = value.toString();
    QDate date = QDate::fromString(text, QStringLiteral("dd-MM-yyyy"));
    if (!date.isValid())
        date = QDate::fromString(text, Qt::ISODate);
    return date.isValid() ? QVariant(QDateTime(date, QTime(0, 0))) : value;
}

} // namespace

UndoStack::UndoStack(QObject* parent, bool init) : QObject(parent) {
    if (init)
        init_undo_stack();
}

UndoStack::~UndoStack() = default;

void UndoStack::init_undo_stack() {
    say(QStringLiteral("initiating undu_stack"));
    emit text_changed_us();
}

void UndoStack::push(UndoCommand command) {
    m_stack.push_back(std::move(command));
    emit text_changed_us();
}

UndoCommand UndoStack::pop() {
    UndoCommand command = std::move(m_stack.back());
    m_stack.pop_back();
    emit text_changed_us();
    return command;
}

void UndoStack::apply(UndoCommand& command) {
    if (!command.key_in_object.isEmpty()) {
        if (!command.model_object) {
            LOG_WARNING(avtrans_log(),
                        QStringLiteral("Undo: the object of %1 is gone, its value is not written back")
                            .arg(command.key_in_object));
        } else {
            const QByteArray key = command.key_in_object.toUtf8();
            command.model_object->setProperty(key.constData(), command.old_value);
        }
    }
    if (!command.target) {
        LOG_WARNING(avtrans_log(),
                    QStringLiteral("Undo: the control that recorded the change is gone, skipped"));
        return;
    }
    command.restore();
}

void UndoStack::undo() {
    avtrans_guarded("undo", [&] {
        if (m_stack.empty())
            return;
        UndoCommand command = pop();
        apply(command);
    });
}

void UndoStack::record_drop_down(QObject* drop_down_item, QObject* model_object,
                                 const QString& key_in_object) {
    say(QStringLiteral("Pushing to undo stack"));
    QPointer<QObject> item(drop_down_item);
    try {
        if (!model_object)
            throw AttributeError(
                QStringLiteral("'NoneType' object has no attribute '%1'").arg(key_in_object).toStdString());
        const QVariant old = get_attribute(*model_object, key_in_object);
        UndoCommand command;
        command.kind = UndoCommand::Kind::DropDown;
        command.target = item;
        command.restore = [item] { call_update_index(item); };
        command.args = {QVariant()};
        command.model_object = model_object;
        command.key_in_object = key_in_object;
        command.old_value = old;
        keep_record_of(old, command);
        if (auto* record = dynamic_cast<object::Viewtify*>(model_object))
            if (auto held = record->shared_handle())
                command.keep.push_back(std::move(held));
        push(std::move(command));
        return;
    } catch (const std::exception& e) {
        say(QString::fromUtf8(e.what()));
    }
    say(QStringLiteral("Item is changing from tables model, the table will add the model and key"));
    UndoCommand resync;
    resync.kind = UndoCommand::Kind::DropDown;
    resync.target = item;
    resync.restore = [item] { call_update_index(item); };
    resync.args = {QVariant()};
    push(std::move(resync));
}

void UndoStack::record_text_field(QObject* text_field_item, const QString& old_value) {
    say(QStringLiteral("Pushing to undo stack"));
    if (!m_stack.empty() && m_stack.back().kind == UndoCommand::Kind::TextField && text_field_item &&
        m_stack.back().target == text_field_item) {
        say(QStringLiteral("Text field reediting doesnt change undo stack value"));
        return;
    }
    UndoCommand command = property_command(UndoCommand::Kind::TextField, text_field_item, "text", old_value);
    // A field that reads its text when it is committed is handed the restored text at once.
    QPointer<QObject> item(text_field_item);
    command.restore = [item, old_value] {
        item->setProperty("text", old_value);
        if (item->metaObject()->indexOfMethod("commitText()") >= 0)
            QMetaObject::invokeMethod(item.data(), "commitText");
    };
    push(std::move(command));
}

void UndoStack::record_date(QObject* select_date_item, QObject* model_object, const QString& key_in_object) {
    say(QStringLiteral("Adding to stack"));
    if (!model_object)
        throw AttributeError(
            QStringLiteral("'NoneType' object has no attribute '%1'").arg(key_in_object).toStdString());
    const QVariant old = get_attribute(*model_object, key_in_object);
    UndoCommand command = property_command(UndoCommand::Kind::Date, select_date_item, "selectedDate", old);
    // The picker shows a date: a "dd-MM-yyyy" text of the document is handed over as that date.
    // A picker that follows its document (resync()) reads the written-back date itself.
    QPointer<QObject> item(select_date_item);
    command.restore = [item, old] {
        if (item->metaObject()->indexOfMethod("resync()") >= 0) {
            QMetaObject::invokeMethod(item.data(), "resync");
            return;
        }
        item->setProperty("selectedDate", date_value(old));
    };
    command.model_object = model_object;
    command.key_in_object = key_in_object;
    command.old_value = old;
    if (auto* record = dynamic_cast<object::Viewtify*>(model_object))
        if (auto held = record->shared_handle())
            command.keep.push_back(std::move(held));
    push(std::move(command));
}

void UndoStack::record_delete_item(QObject* table, int index) {
    RecordModel& model = record_model(table);
    object::List* list = model.get_items();
    const object::RecordRef record = list->at(index);
    QPointer<QObject> target(table);
    UndoCommand command;
    command.kind = UndoCommand::Kind::DeleteRow;
    command.target = target;
    command.args = {QVariant::fromValue<QObject*>(record.get()), index, 1};
    command.keep.push_back(record);
    command.restore = [target, record, index] {
        if (!insert_record(target.data(), record, index))
            throw std::out_of_range(
                QStringLiteral("The line cannot go back to row %1").arg(index).toStdString());
        // The removal staged the line's key for deletion: back in the table, it is kept.
        if (object::List* items = dynamic_cast<RecordModel*>(target.data())->get_items()) {
            const QVariant key = record->record().pk();
            for (int i = 0; i < items->delete_stage_ids.size(); ++i)
                if (!orm::is_null(key) && items->delete_stage_ids.at(i).toString() == key.toString()) {
                    items->delete_stage_ids.removeAt(i);
                    break;
                }
        }
    };
    push(std::move(command));
}

void UndoStack::record_add_item(QObject* table, int index) {
    record_model(table);
    QPointer<QObject> target(table);
    UndoCommand command;
    command.kind = UndoCommand::Kind::AddRow;
    command.target = target;
    command.args = {index, index, QVariant(), false};
    command.restore = [target, index] {
        if (!remove_unstaged(target.data(), index))
            throw std::out_of_range(QStringLiteral("Row %1 is not in the table").arg(index).toStdString());
    };
    push(std::move(command));
}

void UndoStack::undoStackSelectDropDownIndex(QQuickItem* drop_down_item, QObject* model_object,
                                             const QString& key_in_object) {
    avtrans_guarded("undoStackSelectDropDownIndex",
                    [&] { record_drop_down(drop_down_item, model_object, key_in_object); });
}

void UndoStack::undoStackSetTextFieldText(QQuickItem* text_field_item, const QString& old_value) {
    avtrans_guarded("undoStackSetTextFieldText", [&] { record_text_field(text_field_item, old_value); });
}

void UndoStack::undoStackSelectDate(QQuickItem* select_date_item, QObject* model_object,
                                    const QString& key_in_object) {
    avtrans_guarded("undoStackSelectDate",
                    [&] { record_date(select_date_item, model_object, key_in_object); });
}

void UndoStack::undoStackDeleteItem(QObject* table, int index) {
    avtrans_guarded("undoStackDeleteItem", [&] { record_delete_item(table, index); });
}

void UndoStack::undoStackAddItem(QObject* table, int index) {
    avtrans_guarded("undoStackAddItem", [&] { record_add_item(table, index); });
}

} // namespace gui::backend
