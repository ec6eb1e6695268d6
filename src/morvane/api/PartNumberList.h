#pragma once
// What a bot handle needs of a part-number provider: its list and cursor (which the provider
// guards with its own lock) and the part number it searches now. part_number_list() finds it for
// the aviation providers; a provider that does not search part numbers has none.
#include "morvane/obj/Provider.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace morvane::api {

class PartNumberList {
public:
    virtual ~PartNumberList() = default;
    virtual QStringList list() const = 0;
    // Runs fn on the list as the provider holds it, under the provider's lock: nothing is copied
    // (fn must be short and keep nothing of it).
    virtual void read_list(const std::function<void(const QStringList&)>& fn) const { fn(list()); }
    // Whether the list holds pn, and its length (the provider answers both from its index).
    virtual bool holds(const QString& pn) const { return list().contains(pn); }
    virtual int size() const { return int(list().size()); }
    virtual void set_list(const QStringList& list) = 0; // the cursor goes back to 0
    virtual void append(const QString& pn) = 0;
    virtual QString remove_at(int index) = 0; // std::out_of_range outside the list
    virtual int cursor() const = 0;
    virtual void set_cursor(int position) = 0;
    // The part number of the page being searched (set when the bot asked for its link).
    virtual QString current() const = 0;
};

using PartNumberListFactory =
    std::function<std::shared_ptr<PartNumberList>(const std::shared_ptr<Provider>&)>;

// The list of an AviationMarket provider, or null for any other provider.
std::shared_ptr<PartNumberList> part_number_list(const std::shared_ptr<Provider>& provider);

} // namespace morvane::api
