#include "morvane/api/Offers.h"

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

std::vector<RecordPtr> offers_for_pn(const QString& space, const QString& pn) {
    const std::string want = pn.toStdString();
    std::vector<RecordPtr> out;
    for (const RecordPtr& r : space_records(space)) {
        const auto d = r->convert_to_dict();
        const auto it = d.find("pn");
        if (it != d.end() && it->is_string() && it->get_ref<const std::string&>() == want)
            out.push_back(r);
    }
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
