#include "gui/backend/intake/IntakePlaces.h"

#include "object/view/Viewtify.h"
#include "object/view/av_trans/AVTransView.h"

#include <QObject>
#include <algorithm>

namespace gui::backend::intake {

IntakePlaces::IntakePlaces(QObject* context, std::function<void()> changed)
    : m_context(context), m_changed(std::move(changed)) {
    m_check.setInterval(1000);
    QObject::connect(&m_check, &QTimer::timeout, context, [this] { recount(); });
}

IntakePlaces::~IntakePlaces() = default;

bool IntakePlaces::holds(const Place& p) const {
    if (!p.record || (p.hosted && !p.host))
        return false;
    auto* record = dynamic_cast<object::Viewtify*>(p.record.data());
    if (!record)
        return true;
    if (record->isModelSaved())
        return false;
    // A batch has no row of its own: it is saved once its lines are stored and nothing is left
    // to store.
    auto* doc = dynamic_cast<object::AVTransView*>(record);
    return !(doc && doc->table_name() == QLatin1String("batch") && !record->isDirty());
}

void IntakePlaces::opened(QObject* host, QObject* record) {
    if (!record)
        return;
    auto same = std::find_if(m_places.begin(), m_places.end(),
                             [record](const Place& p) { return p.record == record; });
    if (same != m_places.end()) {
        same->host = host;
        same->hosted = host != nullptr;
    } else {
        m_places.push_back(Place{host, record, host != nullptr});
    }
    // Queued: by the time the check runs, the object is gone.
    for (QObject* o : {host, record})
        if (o)
            QObject::connect(
                o, &QObject::destroyed, m_context, [this] { recount(); }, Qt::QueuedConnection);
    recount();
}

void IntakePlaces::refused(const QString& text) {
    // Only while the gate is still full: a place freed since the refusal is not reported busy.
    if (!m_gate->full() || m_status == text)
        return;
    m_status = text;
    // The check clears it once a place frees, also one freed by a post that opened nothing.
    if (!m_check.isActive())
        m_check.start();
    if (m_changed)
        m_changed();
}

void IntakePlaces::recount() {
    const int before = int(m_places.size());
    m_places.erase(
        std::remove_if(m_places.begin(), m_places.end(), [this](const Place& p) { return !holds(p); }),
        m_places.end());
    m_gate->set_open(int(m_places.size()));
    bool changed = before != int(m_places.size());
    if (!m_status.isEmpty() && !m_gate->full()) {
        m_status.clear();
        changed = true;
    }
    if (m_places.empty() && m_status.isEmpty())
        m_check.stop();
    else if (!m_check.isActive())
        m_check.start();
    if (changed && m_changed)
        m_changed();
}

} // namespace gui::backend::intake
