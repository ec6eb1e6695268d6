#pragma once
// The part-information rows of the line tooltips, kept per part number (the text exactly as the
// caller passed it) until a forced rebuild replaces them or the bot-engine search, which stores
// offers from its own thread, removes them. Every operation holds one lock, so a removal never
// falls between the test for an entry and its fetch. No size limit.
//
// The rows are built, read and dropped on the GUI thread only: a removal from another thread
// takes the entry out of the map and leaves its rows to the next find or store, which drops them.
// A QVariant's shared data is counted inside Qt, so the rows are never released on one thread
// while a copy handed out by find is read on another.
#include <QString>
#include <QVariantList>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace gui::backend {

class PnInfoCache {
public:
    // The rows kept for the part number, or none.
    std::optional<QVariantList> find(const QString& pn) const;
    // Keeps (or replaces) the rows of the part number.
    void store(const QString& pn, const QVariantList& rows);
    // Forgets the part number's rows (nothing when none are kept). Any thread.
    void remove(const QString& pn);
    bool contains(const QString& pn) const;
    std::size_t size() const;

private:
    // Drops the rows removed by other threads; with the lock held.
    void drop_removed() const;

    mutable std::mutex m_mx;
    std::map<QString, QVariantList> m_rows;
    mutable std::vector<QVariantList> m_removed;
};

} // namespace gui::backend
