#include "morvane/api/Offers.h"

#include "morvane/obj/target/Model.h"
#include "morvane/state.h"

#include <QHash>

namespace morvane::api {

namespace {

std::vector<RecordPtr> space_records(const QString& space) {
    const std::shared_ptr<State> st = state_ptr();
    if (!st->space_list().contains(space))
        return {};
    auto snap = st->get_space(space);
    return snap ? std::move(*snap) : std::vector<RecordPtr>{};
}

} // namespace

QString record_pn(const ScrapedRecord& record) {
    nlohmann::ordered_json pn;
    if (const auto* m = dynamic_cast<const Model*>(&record))
        pn = m->field("_pn"); // one field, not the whole dictionary
    else
        pn = record.convert_to_dict().value("pn", nlohmann::ordered_json());
    return pn.is_string() ? QString::fromStdString(pn.get_ref<const std::string&>()) : QString();
}

SpaceIndex::SpaceIndex(const QString& space) : m_records(space_records(space)) {
    for (const RecordPtr& r : m_records)
        m_byPn[record_pn(*r)].push_back(r);
}

const std::vector<RecordPtr>& SpaceIndex::by_pn(const QString& pn) const {
    const auto it = m_byPn.constFind(pn);
    return it == m_byPn.constEnd() ? m_none : it.value();
}

RecordPtr SpaceIndex::by_key(const QString& key) const {
    if (!m_keyed) {
        for (const RecordPtr& r : m_records)
            m_byKey.insert(r->pk(), r);
        m_keyed = true;
    }
    return m_byKey.value(key);
}

std::vector<RecordPtr> offers_for_pn(const QString& space, const QString& pn) {
    std::vector<RecordPtr> out;
    for (const RecordPtr& r : space_records(space))
        if (record_pn(*r) == pn)
            out.push_back(r);
    return out;
}

std::vector<RecordPtr> offers_by_keys(const QString& space, const QStringList& keys) {
    if (keys.isEmpty())
        return {};
    QHash<QString, RecordPtr> byKey;
    for (const QString& k : keys)
        byKey.insert(k, nullptr);
    for (const RecordPtr& r : space_records(space)) {
        const auto it = byKey.find(r->pk());
        if (it != byKey.end() && !it.value())
            it.value() = r;
    }
    std::vector<RecordPtr> out;
    for (const QString& k : keys)
        if (const RecordPtr r = byKey.value(k))
            out.push_back(r);
    return out;
}

std::optional<QDateTime> updated_at_utc(const ScrapedRecord& record) {
    const auto text = record.updated_at();
    if (!text || text->isEmpty())
        return std::nullopt;
    QDateTime t = QDateTime::fromString(*text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid())
        t = QDateTime::fromString(*text, Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    t.setTimeSpec(Qt::UTC);
    return t;
}

QString iso_utc(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

} // namespace morvane::api
