/*
 * Builds live back-end objects for QML tests of undo and lets them be read back, while capturing
 * what the process prints and logs. The constructor swaps the buffer of std::cout and adds a log
 * handler, and the destructor undoes both, so output belongs to the fixture for its whole life.
 * Stacks, objects and tables get the fixture as QObject parent and are marked CppOwnership, so
 * QML's collector leaves them alone and they go with the fixture. The table methods take a plain
 * QObject and cast it; another type or null gives an empty result or no action.
 */
#include "UndoFixture.h"

#include "gui/backend/UndoStack.h"
#include "gui/models/BasicTable.h"
#include "logger/Logger.h"
#include "object/models/Customer.h"
#include "object/view/model_list/List.h"

#include <QQmlEngine>
#include <iostream>

// m_out must stay declared before m_oldOut, since this initialiser already uses its buffer.
UndoFixture::UndoFixture(QObject* parent)
    : QObject(parent), m_oldOut(std::cout.rdbuf(m_out.rdbuf())),
      m_log(std::make_shared<vx::log::MemoryHandler>()) {
    vx::log::root_logger().addHandler(m_log);
}

// The buffer goes back before m_out is destroyed; otherwise a later write to std::cout would reach
// a dead buffer.
UndoFixture::~UndoFixture() {
    vx::log::root_logger().removeHandler(m_log);
    std::cout.rdbuf(m_oldOut);
}

QObject* UndoFixture::newStack() {
    auto* stack = new gui::backend::UndoStack(this);
    QQmlEngine::setObjectOwnership(stack, QQmlEngine::CppOwnership);
    return stack;
}

QObject* UndoFixture::newObject(const QVariantMap& values) {
    auto* obj = new QObject(this);
    for (auto it = values.begin(); it != values.end(); ++it)
        obj->setProperty(it.key().toUtf8().constData(), it.value());
    QQmlEngine::setObjectOwnership(obj, QQmlEngine::CppOwnership);
    return obj;
}

QVariant UndoFixture::value(QObject* obj, const QString& name) const {
    return obj ? obj->property(name.toUtf8().constData()) : QVariant();
}

void UndoFixture::setValue(QObject* obj, const QString& name, const QVariant& value) {
    if (obj)
        obj->setProperty(name.toUtf8().constData(), value);
}

QObject* UndoFixture::newTable(const QStringList& names, int stored) {
    auto* table = new gui::BasicTable({}, object::record_kind<object::Contact>(), QStringLiteral("contact"),
                                      nullptr, this);
    // A plain record list: its removals stay staged, as a document's lines do.
    auto* list = new object::List(table, table);
    // With three names and stored = 2, the first two rows get keys 101 and 102 and the third gets
    // none.
    for (int i = 0; i < names.size(); ++i) {
        auto contact = std::make_shared<object::Contact>();
        contact->setContact(names[i]);
        if (i < stored)
            contact->set_pk(101 + i);
        list->append(contact);
    }
    QQmlEngine::setObjectOwnership(table, QQmlEngine::CppOwnership);
    return table;
}

void UndoFixture::appendStored(QObject* table, const QString& name, int key) {
    auto* model = dynamic_cast<gui::BasicTable*>(table);
    if (!model || !model->get_items())
        return;
    auto contact = std::make_shared<object::Contact>();
    contact->setContact(name);
    contact->set_pk(key);
    model->get_items()->append(contact);
}

QStringList UndoFixture::rowNames(QObject* table) const {
    QStringList out;
    auto* model = dynamic_cast<gui::BasicTable*>(table);
    if (model && model->get_items())
        for (const object::RecordRef& r : *model->get_items())
            out << r->property("contact").toString();
    return out;
}

QObject* UndoFixture::rowRecord(QObject* table, int row) const {
    auto* model = dynamic_cast<gui::BasicTable*>(table);
    if (!model || !model->get_items() || row < 0 || row >= model->get_items()->size())
        return nullptr;
    QObject* record = model->get_items()->at(row).get();
    QQmlEngine::setObjectOwnership(record, QQmlEngine::CppOwnership);
    return record;
}

QVariantList UndoFixture::stagedKeys(QObject* table) const {
    auto* model = dynamic_cast<gui::BasicTable*>(table);
    return model && model->get_items() ? model->get_items()->delete_stage_ids : QVariantList();
}

QStringList UndoFixture::printed() {
    const QString text = QString::fromStdString(m_out.str());
    m_out.str({});
    // Printed text of "a\nb\n" splits into "a", "b" and an empty tail, which is dropped; an
    // unfinished last line is kept, and no output gives an empty list.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList UndoFixture::logged() {
    QStringList out;
    for (const vx::log::Record& r : m_log->records())
        out << r.message;
    m_log->clear();
    return out;
}
