#pragma once
// What the undo tests in QML need from C++: undo stacks, record-like objects with named values,
// line tables of contacts (stored ones with a key, so that removals stage it), the keys a table
// has staged, and what the stacks printed and logged.
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <sstream>
#include <vector>

namespace vx::log {
class MemoryHandler;
}

class UndoFixture : public QObject {
    Q_OBJECT
public:
    explicit UndoFixture(QObject* parent = nullptr);
    ~UndoFixture() override;

    // A new, empty undo stack (owned by the fixture).
    Q_INVOKABLE QObject* newStack();
    // An object whose attributes are the entries of `values` (dynamic properties).
    Q_INVOKABLE QObject* newObject(const QVariantMap& values);
    // An attribute of such an object (or of any object), read and written as C++ does.
    Q_INVOKABLE QVariant value(QObject* obj, const QString& name) const;
    Q_INVOKABLE void setValue(QObject* obj, const QString& name, const QVariant& value);
    // A line table of contacts named `names`; the first `stored` of them carry keys 101, 102...
    Q_INVOKABLE QObject* newTable(const QStringList& names, int stored);
    // Appends a stored contact (with that key) to a table.
    Q_INVOKABLE void appendStored(QObject* table, const QString& name, int key);
    // The contact names of a table's rows, in row order.
    Q_INVOKABLE QStringList rowNames(QObject* table) const;
    // The record at a row of a table (its identity), and the keys the table's list has staged.
    Q_INVOKABLE QObject* rowRecord(QObject* table, int row) const;
    Q_INVOKABLE QVariantList stagedKeys(QObject* table) const;
    // Standard-output lines printed since the last call; log messages since the last call.
    Q_INVOKABLE QStringList printed();
    Q_INVOKABLE QStringList logged();

private:
    std::vector<std::shared_ptr<QObject>> m_records;
    std::ostringstream m_out;
    std::streambuf* m_oldOut = nullptr;
    std::shared_ptr<vx::log::MemoryHandler> m_log;
};
