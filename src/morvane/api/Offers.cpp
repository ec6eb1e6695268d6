/*
 * Looks up stored offers in the shared State by space, then by part number or key. SpaceIndex
 * takes the State pointer once and keeps it for its lifetime, while the free functions take it
 * anew on each call.
 */
#include "morvane/api/Offers.h"

namespace morvane::api {

SpaceIndex::SpaceIndex(const QString& space) : m_space(space), m_state(state_ptr()) {}

std::vector<State::StoredForm> SpaceIndex::by_pn(const QString& pn) const {
    return m_state->get_by_pn(m_space, pn);
}

State::FormsRead SpaceIndex::forms(const QStringList& pns, const QStringList& keys) const {
    return m_state->get_forms(m_space, pns, keys);
}

State::StoredForm SpaceIndex::by_key(const QString& key) const {
    return m_state->get_by_key(m_space, key);
}

std::vector<RecordPtr> offers_for_pn(const QString& space, const QString& pn) {
    std::vector<RecordPtr> out;
    for (const State::StoredForm& f : state_ptr()->get_by_pn(space, pn))
        out.push_back(f.record);
    return out;
}

std::vector<RecordPtr> offers_by_keys(const QString& space, const QStringList& keys) {
    const std::shared_ptr<State> st = state_ptr();
    // May end up shorter than keys, so positions in the two lists need not match.
    std::vector<RecordPtr> out;
    for (const QString& k : keys)
        if (RecordPtr r = st->get_by_key(space, k).record)
            out.push_back(std::move(r));
    return out;
}

std::optional<QDateTime> updated_at_utc(const ScrapedRecord& record) {
    return stored_time_utc(record);
}

QString iso_utc(const QDateTime& t) {
    // Converted to UTC first, which makes the literal Z true; fractions of a second are dropped.
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

} // namespace morvane::api
