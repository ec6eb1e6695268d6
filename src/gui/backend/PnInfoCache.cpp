#include "gui/backend/PnInfoCache.h"

namespace gui::backend {

std::optional<QVariantList> PnInfoCache::find(const QString& pn) const {
    std::lock_guard<std::mutex> g(m_mx);
    const auto it = m_rows.find(pn);
    if (it == m_rows.end())
        return std::nullopt;
    return it->second;
}

void PnInfoCache::store(const QString& pn, const QVariantList& rows) {
    std::lock_guard<std::mutex> g(m_mx);
    m_rows[pn] = rows;
}

void PnInfoCache::remove(const QString& pn) {
    std::lock_guard<std::mutex> g(m_mx);
    m_rows.erase(pn);
}

bool PnInfoCache::contains(const QString& pn) const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_rows.count(pn) > 0;
}

std::size_t PnInfoCache::size() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_rows.size();
}

} // namespace gui::backend
