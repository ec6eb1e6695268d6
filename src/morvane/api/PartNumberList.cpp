#include "morvane/api/PartNumberList.h"

#include "plugin/providers/Zerar.h"

namespace morvane::api {

namespace {

class MarketList : public PartNumberList {
public:
    explicit MarketList(std::shared_ptr<plugin::providers::AviationMarket> m) : m_market(std::move(m)) {}
    QStringList list() const override { return m_market->pn_list(); }
    void set_list(const QStringList& list) override { m_market->set_pn_list(list); }
    void append(const QString& pn) override { m_market->append_pns({pn}); }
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
