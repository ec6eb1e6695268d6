#pragma once
// The base of every site adapter that searches part numbers one page each: the bot's part-number
// list with its cursor, the batch text of multi-line search forms, the page reader that answers
// the not-found placeholder for a page without offers, the detail step, the credentials taken
// from the host's arguments, and the runtime options of part-number bots (as many pages as the
// list has entries, no practical limit on duplicates, no back-off).
//
// Pages: parse() hands the fetched page to the adapter's do_parse(). Offers are answered as
// they are; no offers gives one placeholder (host and supplier the label, price 0.01, location
// "Not found (Vandrelix)", the part number). A page the reader cannot make sense of (its
// do_parse throws) is no empty result: parse() saves the page (SavedPages.h) and throws
// PageNotUnderstood, which the runtime logs as a pull error. The user's abort passes unchanged.
//
// Threads: the bot's thread runs the hooks; the control API replaces, extends and shortens the
// list and reads the cursor from its own threads. List, cursor, current part number and page
// limit are kept under one mutex; search_link and the batch builder read the list under it.
#include "morvane/obj/PartNumberList.h"
#include "morvane/obj/Provider.h"
#include "plugin/providers/PageNotUnderstood.h"

#include <limits>

#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace plugin::providers {

using morvane::FetchedPage;
using morvane::ProviderJson;
using morvane::RecordClass;
using morvane::RecordPtr;
using morvane::Scraper;

inline const QString NOT_FOUND_LOCATION = QStringLiteral("Not found (Vandrelix)");

// The constructor arguments of a part-number adapter, as a host's "args" give them.
struct PnArgs {
    QString pn;
    QStringList pn_list;
    QString username;
    QString password;

    // Reads the keys pn, pn_list, username, password (and the extra keys the caller lists,
    // handed back in `extra`) of a host's args. Throws std::invalid_argument naming the adapter
    // and the key for any other key, a pn_list that is not an array of texts, or a pn, username
    // or password that is not a text (null counts as not given).
    static PnArgs from_kwargs(const QString& adapter, const ProviderJson& kwargs, const QString& defaultPn,
                              const QStringList& extraKeys = {}, ProviderJson* extra = nullptr);
};

// The provider options a part-number adapter may give; the other three are the base's.
struct MarketOptions {
    QString login_path;
    ProviderJson search_post_getter;   // null: none
    ProviderJson search_action_getter; // null: none
    bool captcha = true;
    bool brute_mode = false;
    bool refresh_when_asleep = false;
    QString home_page;
};

class AviationMarket : public morvane::Provider, public morvane::PartNumberHolder {
public:
    // The base's runtime options.
    static constexpr long long LOOP_BACK_DUPLICATES = 9999999999LL;

    AviationMarket(const PnArgs& args, QString search_template_string, RecordClass data_model, QString label,
                   QString host, QString browser_profile_id, const MarketOptions& options = {});
    ~AviationMarket() override;

    // ---- the part-number list (any thread) ----
    QStringList pn_list() const;
    // Runs fn on the list itself, under the provider's lock (fn must be short and copy nothing
    // it keeps): a reader that only looks needs no copy.
    void read_pn_list(const std::function<void(const QStringList&)>& fn) const;
    // Replaces the list; the cursor goes back to 0 and the page limit becomes its length.
    void set_pn_list(const QStringList& list);
    // Appends entries, or removes the one at a position; the cursor stays.
    void append_pns(const QStringList& entries);
    // Throws std::out_of_range naming position and length.
    void remove_pn_at(int position);
    // The first position of an entry; -1 when it is not in the list.
    int index_of_pn(const QString& entry) const;
    // Whether the list holds the entry, and its length, without walking or copying it.
    bool holds_pn(const QString& entry) const;
    int pn_list_size() const;
    // Both for several entries in one look: held[i] tells whether the list holds entries[i];
    // answers the list's length.
    int holds_pns(const QStringList& entries, std::vector<char>& held) const;
    int pn_i() const;
    // Moves the cursor alone (the control API, when an entry before it is removed).
    void set_pn_i(int position);
    QString pn() const;
    void set_pn(const QString& pn);
    // How many pages the runtime searches: the larger of the list's length and 1 after
    // construction, the list's length after a change.
    int page_limit() const;

    QString search_template_string;
    std::optional<QString> username; // none: no user name in the args or the configuration
    std::optional<QString> password;
    bool initiated = false;

    // The search address of the entry at page_no (negative positions count from the end); moves
    // the cursor there and sets pn. Without a page number the cursor stays. A position outside
    // the list throws std::out_of_range naming position and length.
    QString search_link(std::optional<int> page_no = std::nullopt);
    // The batch text of the current page: batch_size lines of part numbers (the first word of
    // each entry at least pn_min_length long, taken cyclically from (pn_i * batch_size) mod n),
    // each followed by " 1" when with_qty, each ended by "\n"; with its count. An empty list
    // gives (pn, 1). A full turn over the list without a usable entry ends the text early.
    std::pair<QString, int> get_item_batch_as_string(int batch_size = 400, bool with_qty = true,
                                                     int pn_min_length = 0) const;

    std::optional<std::vector<RecordPtr>> parse(const FetchedPage& page) override;
    // True for the placeholder and for adapters without a detail step; else do_crawl's answer,
    // false when it fails. The user's abort passes.
    std::optional<bool> crawl(Scraper& page, const RecordPtr& ad) override;

    // The scraper of the bot, for the screenshot of an unread page (the registry gives it; the
    // hooks that receive it remember it too).
    void attach_browser(Scraper* browser) { m_browser.store(browser); }
    Scraper* attached_browser() const { return m_browser.load(); }

    // The credential or an error naming it and the configuration member (for log-in steps).
    QString need_username() const;
    QString need_password() const;

protected:
    // The adapter's reader; it throws (PageNotUnderstood or another error) when the page cannot
    // be read. The base has none.
    virtual std::vector<RecordPtr> do_parse(const FetchedPage& page);
    virtual bool has_detail_step() const { return false; }
    virtual bool do_crawl(Scraper& page, const RecordPtr& ad);

    // The fetched page as a document; PageNotUnderstood with the HTML reader's reason for a page
    // it refused, "no page fetched" otherwise.
    const vx::html::Document& document_of(const FetchedPage& page) const;
    // A PageNotUnderstood of this adapter for the current part number.
    PageNotUnderstood not_understood(const QString& what) const;
    // Remembers the scraper a hook received.
    void seen(Scraper& page) { m_browser.store(&page); }
    // A new record of the data model from keyword arguments.
    RecordPtr make_record(const ProviderJson& kwargs) const { return _construct_ad_object(kwargs); }
    // Saves a page the adapter could not read, with the browser's screenshot when it has one.
    void keep_unread_page(const FetchedPage& page, const QString& pn) const;

    // The list as the control API handles it (over the pn_list operations above).
    morvane::PartNumberList& part_numbers() override { return *m_numbers; }

private:
    std::optional<QString> credential(const std::optional<QString>& given, const char* key,
                                      const char* warning) const;

    mutable std::mutex m_mx;
    QStringList m_pnList;
    QHash<QString, int> m_pnCount; // entry -> how often m_pnList holds it
    void count_pns();
    int m_pnI = 0;
    QString m_pn;
    int m_pageLimit = 1;
    std::atomic<Scraper*> m_browser{nullptr};
    static std::unique_ptr<morvane::PartNumberList> numbers_of(AviationMarket& market);
    std::unique_ptr<morvane::PartNumberList> m_numbers = numbers_of(*this);
};

// Python's repr of a list of texts: ['A1', 'B2'].
QString py_list_repr(const QStringList& list);

} // namespace plugin::providers
