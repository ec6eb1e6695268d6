#pragma once
// A provider's part-number list, the one interface to it: the list and cursor (which the
// provider guards with its own lock) and the part number it searches now. A provider that
// searches part numbers is also a PartNumberHolder; the control API finds its list through that
// interface alone (BotHandle's SearchAccess hands it out) and knows no site adapter.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace morvane {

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
    // Both for several part numbers in one look (one taking of the provider's lock): held[i]
    // tells whether the list holds pns[i]; answers the list's length. A list with no quicker way
    // asks holds() for each part number in turn, then size().
    virtual int holds_each(const QStringList& pns, std::vector<char>& held) const {
        held.assign(static_cast<size_t>(pns.size()), 0);
        for (int i = 0; i < pns.size(); ++i)
            held[static_cast<size_t>(i)] = holds(pns[i]) ? 1 : 0;
        return size();
    }
    virtual void set_list(const QStringList& list) = 0; // the cursor goes back to 0
    virtual void append(const QString& pn) = 0;
    virtual QString remove_at(int index) = 0; // std::out_of_range outside the list
    virtual int cursor() const = 0;
    virtual void set_cursor(int position) = 0;
    // The part number of the page being searched (set when the bot asked for its link).
    virtual QString current() const = 0;
};

// Implemented by the providers that search part numbers; the list lives as long as its provider.
class PartNumberHolder {
public:
    virtual ~PartNumberHolder() = default;
    virtual PartNumberList& part_numbers() = 0;
};

} // namespace morvane
