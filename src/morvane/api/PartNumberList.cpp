#include "morvane/api/PartNumberList.h"

#include "plugin/providers/AviationMarket.h"

namespace morvane::api {

namespace {

// A copy that shares no storage with the original: lists go between request threads and the
// bot's thread, and a Qt list or text shared by reference counting alone is not handed over
// safely (Qt 5 decides in place or copy with a relaxed read of the count).
QStringList unshared(const QStringList& list) {
    QStringList out;
    out.reserve(list.size());
    for (const QString& pn : list)
        out.append(QString(pn.constData(), pn.size()));
    return out;
}

class MarketList : public PartNumberList {
public:
    explicit MarketList(std::shared_ptr<plugin::providers::AviationMarket> m) : m_market(std::move(m)) {}
    QStringList list() const override { return unshared(m_market->pn_list()); }
    void read_list(const std::function<void(const QStringList&)>& fn) const override {
        m_market->read_pn_list(fn);
    }
    bool holds(const QString& pn) const override { return m_market->holds_pn(pn); }
    int size() const override { return m_market->pn_list_size(); }
    void set_list(const QStringList& list) override { m_market->set_pn_list(unshared(list)); }
    void append(const QString& pn) override { m_market->append_pns({QString(pn.constData(), pn.size())}); }
    QString remove_at(int index) override {
        const QStringList now = m_market->pn_list();
        if (index < 0 || index >= now.size())
            throw std::out_of_range("pop index out of range");
        const QString removed = now.at(index);
        m_market->remove_pn_at(index);
        return removed;
    }
    int cursor() const override { return m_market->pn_i(); }
    void set_cursor(int position) override { m_market->set_pn_i(position); }
    QString current() const override { return m_market->pn(); }

private:
    std::shared_ptr<plugin::providers::AviationMarket> m_market;
};

} // namespace

std::shared_ptr<PartNumberList> part_number_list(const std::shared_ptr<Provider>& provider) {
    if (auto m = std::dynamic_pointer_cast<plugin::providers::AviationMarket>(provider))
        return std::make_shared<MarketList>(std::move(m));
    return nullptr;
}

} // namespace morvane::api
