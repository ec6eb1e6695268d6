#pragma once
// RecordHolder: what a QML window or pop-up keeps of the records it shows. A record list frees its
// records when it reads again (page, search, sort, refresh); a window that still shows one of them
// takes a share of its ownership here, so the record lives until the window lets go of it (the
// holder is cleared or destroyed with the window). A record without shared ownership (not handed
// out by a list or by the back end's new-record calls) cannot be held and is refused.
//
// In QML (module "Vandrelix" 1.0): RecordHolder { id: holder }; holder.hold(record).
#include <QObject>
#include <memory>
#include <vector>

namespace object {
class Viewtify;
}

namespace gui {

class RecordHolder : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit RecordHolder(QObject* parent = nullptr);
    ~RecordHolder() override;

    // True when the record is held now (also when it was held already); false for null or a
    // record without shared ownership.
    Q_INVOKABLE bool hold(QObject* record);
    Q_INVOKABLE void release(QObject* record);
    Q_INVOKABLE void clear();
    int count() const { return int(m_records.size()); }

signals:
    void countChanged();

private:
    std::vector<std::shared_ptr<object::Viewtify>> m_records;
};

// Registers the QML types of the GUI (once per process; further calls do nothing).
void registerQmlTypes();

} // namespace gui
