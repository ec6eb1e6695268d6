#pragma once
// The tabs and batches opened from pages the browser posted, counted for the intake server's
// IntakeGate. The intake's receivers name each one they open (opened(host, record): the editor
// tab or batch pop-up and the document or batch it shows). One holds its place while its host
// and its record exist and the record is unsaved (a document: it has no key yet; a batch: it has
// changes not yet stored); saving it, or closing or destroying the host, frees the place for good.
// A save sends no signal, so the places are looked at once a second while any is held, and at
// once when a host or record goes; while the status says busy, too.
//
// While the gate is full and it has refused a post, status() is its busy text (the status bar
// shows it); it empties again once a place frees. GUI thread only.
#include "utils/IntakeGate.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace gui::backend::intake {

class IntakePlaces {
public:
    // `context`: the GUI-thread object the checks run on; `changed`: called whenever status() or
    // the count changes.
    IntakePlaces(QObject* context, std::function<void()> changed);
    ~IntakePlaces();

    const std::shared_ptr<utils::IntakeGate>& gate() const { return m_gate; }

    // A receiver opened `host` showing `record` for a posted page. A record named twice is
    // counted once (the later host replaces the earlier one).
    void opened(QObject* host, QObject* record);
    // The gate refused a post (its text): the status says so while the gate stays full.
    void refused(const QString& text);
    // Drops the places that are free now and tells the gate how many are held.
    void recount();

    int held() const { return int(m_places.size()); }
    const QString& status() const { return m_status; }

private:
    struct Place {
        QPointer<QObject> host;
        QPointer<QObject> record;
        bool hosted = false; // a host was named: its end frees the place
    };
    bool holds(const Place& p) const;

    QObject* m_context;
    std::function<void()> m_changed;
    std::shared_ptr<utils::IntakeGate> m_gate = std::make_shared<utils::IntakeGate>();
    std::vector<Place> m_places;
    QTimer m_check;
    QString m_status;
};

} // namespace gui::backend::intake
