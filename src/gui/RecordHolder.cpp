/*
 * Turns the plain record pointers QML passes into shared handles kept in a list, and registers the
 * QML types. countChanged is emitted only when the list has really changed, after the change.
 */
#include "gui/RecordHolder.h"

#include "gui/NumberRule.h"

#include "logger/Logger.h"
#include "object/view/Viewtify.h"

#include <QtQml>
#include <algorithm>

namespace gui {

RecordHolder::RecordHolder(QObject* parent) : QObject(parent) {}
RecordHolder::~RecordHolder() = default;

bool RecordHolder::hold(QObject* record) {
    auto* view = dynamic_cast<object::Viewtify*>(record);
    // Null and objects of other types end here, without a log line.
    if (!view)
        return false;
    std::shared_ptr<object::Viewtify> shared = view->shared_handle();
    if (!shared) {
        LOG_WARNING(vx::log::get_logger(QStringLiteral("gui")),
                    QStringLiteral("A window cannot keep a record without shared ownership (%1)")
                        .arg(QString::fromLatin1(record->metaObject()->className())));
        return false;
    }
    // A record is listed once however often it is held, so a single release() lets go of it.
    if (std::find(m_records.begin(), m_records.end(), shared) == m_records.end()) {
        m_records.push_back(std::move(shared));
        emit countChanged();
    }
    return true;
}

void RecordHolder::release(QObject* record) {
    const auto before = m_records.size();
    // Matches by address; an unknown or null record removes nothing.
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                   [record](const auto& held) { return held.get() == record; }),
                    m_records.end());
    if (m_records.size() != before)
        emit countChanged();
}

void RecordHolder::clear() {
    if (m_records.empty())
        return;
    m_records.clear();
    emit countChanged();
}

void registerQmlTypes() {
    // The static initialiser runs once per process, so each new Gui can call this again.
    static const bool registered = [] {
        qmlRegisterType<RecordHolder>("Vandrelix", 1, 0, "RecordHolder");
        qmlRegisterSingletonType<NumberRule>("Vandrelix", 1, 0, "NumberRule", &NumberRule::make);
        return true;
    }();
    (void)registered;
}

} // namespace gui
