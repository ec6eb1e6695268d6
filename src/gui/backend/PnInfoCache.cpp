/*
 * Keeps rows by part number behind one mutex and splits a removal in two: remove parks the rows in
 * m_removed, and the next find or store releases them.
 */
#include "gui/backend/PnInfoCache.h"

namespace gui::backend {

// Const because find calls it, which is why m_removed is mutable.
void PnInfoCache::drop_removed() const {
    m_removed.clear();
}

std::optional<QVariantList> PnInfoCache::find(const QString& pn) const {
    std::lock_guard<std::mutex> g(m_mx);
    drop_removed();
    const auto it = m_rows.find(pn);
    if (it == m_rows.end())
        return std::nullopt;
    // The copy is made before the lock is released, so a later removal cannot disturb it.
    return it->second;
}

void PnInfoCache::store(const QString& pn, const QVariantList& rows) {
    std::lock_guard<std::mutex> g(m_mx);
    drop_removed();
    m_rows[pn] = rows;
}

void PnInfoCache::remove(const QString& pn) {
    std::lock_guard<std::mutex> g(m_mx);
    const auto it = m_rows.find(pn);
    if (it == m_rows.end())
        return;
    // Moved, not copied: no count of the rows' shared data changes on this thread.
    m_removed.push_back(std::move(it->second));
    m_rows.erase(it);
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
