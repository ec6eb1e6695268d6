// AviationMarket, the part-number base.
#include "plugin/providers/AviationMarket.h"

#include "logger/Logger.h"
#include "morvane/config/BotConfig.h"
#include "plugin/providers/PageText.h"
#include "plugin/providers/SavedPages.h"

#include <stdexcept>

namespace plugin::providers {

namespace {

vx::log::Logger& framework_log() {
    return vx::log::root_logger();
}

// The base's diagnostics of search_link, for every part-number adapter.
vx::log::Logger& zerar_log() {
    return vx::log::get_logger(QStringLiteral("zerar"));
}

// Being noreturn, it lets callers go on after a failed check without a return of their own.
[[noreturn]] void bad_arg(const QString& adapter, const std::string& why) {
    throw std::invalid_argument(adapter.toStdString() + ": " + why);
}

// Null gives a null text, which credential() treats as not given and so looks in the
// configuration.
QString text_arg(const QString& adapter, const std::string& key, const ProviderJson& v) {
    if (v.is_null())
        return QString();
    if (!v.is_string())
        bad_arg(adapter, "argument '" + key + "' must be a text");
    return QString::fromStdString(v.get<std::string>());
}

} // namespace

QString py_list_repr(const QStringList& list) {
    QStringList items;
    for (const QString& s : list) {
        QString e = s;
        // Backslashes are doubled first; the other way round, the backslash put before a quote
        // would be doubled as well.
        e.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('\''), QStringLiteral("\\'"));
        items << QLatin1Char('\'') + e + QLatin1Char('\'');
    }
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// ---- PnArgs ------------------------------------------------------------------------------------

PnArgs PnArgs::from_kwargs(const QString& adapter, const ProviderJson& kwargs, const QString& defaultPn,
                           const QStringList& extraKeys, ProviderJson* extra) {
    PnArgs a;
    a.pn = defaultPn;
    // Emptied before the early return, so the caller gets an object even when the host has no
    // args.
    if (extra)
        *extra = ProviderJson::object();
    if (kwargs.is_null())
        return a;
    if (!kwargs.is_object())
        bad_arg(adapter, "the host's args must be an object");
    for (auto it = kwargs.begin(); it != kwargs.end(); ++it) {
        const std::string& k = it.key();
        const ProviderJson& v = it.value();
        if (k == "pn") {
            // Null keeps the default part number; a null pn_list, by contrast, is refused as not
            // being an array.
            if (!v.is_null())
                a.pn = text_arg(adapter, k, v);
        } else if (k == "pn_list") {
            if (!v.is_array())
                bad_arg(adapter, "argument 'pn_list' must be an array of texts");
            for (const ProviderJson& e : v) {
                if (!e.is_string())
                    bad_arg(adapter, "argument 'pn_list' must be an array of texts, not holding " + e.dump());
                a.pn_list << QString::fromStdString(e.get<std::string>());
            }
        } else if (k == "username") {
            a.username = text_arg(adapter, k, v);
        } else if (k == "password") {
            a.password = text_arg(adapter, k, v);
        } else if (extraKeys.contains(QString::fromStdString(k)) && extra) {
            (*extra)[k] = v;
        } else {
            bad_arg(adapter, "unexpected argument '" + k + "'");
        }
    }
    return a;
}

// ---- AviationMarket ----------------------------------------------------------------------------

namespace {

// Merges the adapter's choices with the values fixed for part-number bots.
morvane::ProviderOptions base_options(const MarketOptions& o, int listLength) {
    morvane::ProviderOptions p;
    p.login_path = o.login_path;
    p.search_post_getter = o.search_post_getter;
    p.search_action_getter = o.search_action_getter;
    p.captcha = o.captcha;
    p.brute_mode = o.brute_mode;
    p.refresh_when_asleep = o.refresh_when_asleep;
    p.home_page = o.home_page;
    // At least one page, so a bot given a single part number and no list still has a page to
    // search.
    p.max_look_back_page_count = std::max(listLength, 1);
    // The limit is larger than a 32-bit int can hold, so it is cut to the largest int before the
    // cast; casting it directly would give some other number.
    p.loop_back_duplicates = static_cast<int>(
        std::min<long long>(AviationMarket::LOOP_BACK_DUPLICATES, std::numeric_limits<int>::max()));
    p.skip_long_waits = true;
    return p;
}

} // namespace

// The base is built with an empty link getter because the real one needs this object; it is set
// first thing in the body. The list and its counts are filled without the mutex, as no other
// thread can know the object yet.
AviationMarket::AviationMarket(const PnArgs& args, QString search_template, RecordClass data_model_,
                               QString label_, QString host_, QString browser_profile_id_,
                               const MarketOptions& options)
    : morvane::Provider(std::move(data_model_), std::move(label_), std::move(host_),
                        morvane::SearchLinkGetter(), std::move(browser_profile_id_),
                        base_options(options, static_cast<int>(args.pn_list.size()))) {
    search_link_getter = [this](int page) { return ProviderJson(search_link(page).toStdString()); };
    m_pnI = 0;
    m_pnList.clear();
    // A non-empty pn_list wins over pn. With pn alone the list stays empty, and
    // get_item_batch_as_string falls back to m_pn.
    if (!args.pn_list.isEmpty()) {
        m_pnList = args.pn_list;
        m_pn = args.pn_list.front();
    } else {
        m_pn = args.pn;
    }
    count_pns();
    m_pageLimit = std::max(static_cast<int>(args.pn_list.size()), 1);
    search_template_string = std::move(search_template);
    // credential() looks the host up by the base's label member, which is set by now; the
    // parameter label_ has been moved from and must not be used here.
    username = credential(args.username, "username", "Cannot set username for login");
    password = credential(args.password, "password", "Cannot set password for login");
    initiated = false;
}

AviationMarket::~AviationMarket() = default;

// Takes the constructor's value if it is not empty, else the text under the same key in the host's
// args. A host that cannot be looked up, a missing key and a value that is not a text all end in
// the warning and no value, so construction goes on.
std::optional<QString> AviationMarket::credential(const std::optional<QString>& given, const char* key,
                                                  const char* warning) const {
    if (given && !given->isEmpty())
        return given;
    try {
        const ProviderJson args = morvane::config::get_host_args(label);
        auto it = args.find(key);
        if (it != args.end() && it->is_string())
            return QString::fromStdString(it->get<std::string>());
    } catch (const std::exception&) {
    }
    LOG_WARNING(framework_log(), QString::fromLatin1(warning));
    return std::nullopt;
}

// Throws at log-in rather than at construction, so an adapter that never logs in works without
// credentials.
QString AviationMarket::need_username() const {
    if (!username)
        throw std::runtime_error(
            (label + QStringLiteral(": no user name for the log-in (args.username of the "
                                    "host in bot_config.json)"))
                .toStdString());
    return *username;
}

QString AviationMarket::need_password() const {
    if (!password)
        throw std::runtime_error((label + QStringLiteral(": no password for the log-in (args.password of the "
                                                         "host in bot_config.json)"))
                                     .toStdString());
    return *password;
}

// Recounts from scratch: A, B, A gives A twice and B once. It takes no lock itself, because its
// caller set_pn_list already holds m_mx and a std::mutex cannot be locked twice by one thread.
void AviationMarket::count_pns() {
    m_pnCount.clear();
    for (const QString& pn : m_pnList)
        ++m_pnCount[pn];
}

// Answers from the counts, so it relies on every change of m_pnList updating m_pnCount under the
// same lock.
bool AviationMarket::holds_pn(const QString& entry) const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_pnCount.contains(entry);
}

int AviationMarket::pn_list_size() const {
    std::lock_guard<std::mutex> g(m_mx);
    return static_cast<int>(m_pnList.size());
}

// One lock covers all entries and the length, so the answers describe a single state of the list.
// Whatever held contained before is overwritten: for the list A, B, the entries B, C give 1, 0 and
// the result 2.
int AviationMarket::holds_pns(const QStringList& entries, std::vector<char>& held) const {
    held.assign(static_cast<size_t>(entries.size()), 0);
    std::lock_guard<std::mutex> g(m_mx);
    for (int i = 0; i < entries.size(); ++i)
        held[static_cast<size_t>(i)] = m_pnCount.contains(entries[i]) ? 1 : 0;
    return static_cast<int>(m_pnList.size());
}

// fn runs with m_mx held; calling another locking method of this object from it, such as pn(),
// would deadlock.
void AviationMarket::read_pn_list(const std::function<void(const QStringList&)>& fn) const {
    std::lock_guard<std::mutex> g(m_mx);
    fn(m_pnList);
}

// The returned list shares its storage with m_pnList until one of them is changed; MarketNumbers
// therefore copies it before handing it to another thread.
QStringList AviationMarket::pn_list() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_pnList;
}

// List, counts, cursor and page limit change under one lock, so no reader sees a new list with an
// old cursor. The current part number keeps its old value until the next search_link.
void AviationMarket::set_pn_list(const QStringList& list) {
    std::lock_guard<std::mutex> g(m_mx);
    m_pnList = list;
    count_pns();
    m_pnI = 0;
    m_pageLimit = static_cast<int>(list.size());
}

void AviationMarket::append_pns(const QStringList& entries) {
    std::lock_guard<std::mutex> g(m_mx);
    m_pnList += entries;
    // Only the new entries are counted, so appending does not walk the existing list.
    for (const QString& pn : entries)
        ++m_pnCount[pn];
    m_pageLimit = static_cast<int>(m_pnList.size());
}

// The cursor is not adjusted: with the cursor at 3, removing position 1 makes it point at what was
// entry 4. A caller that wants to stay on the same entry moves it with set_pn_i.
void AviationMarket::remove_pn_at(int position) {
    std::lock_guard<std::mutex> g(m_mx);
    if (position < 0 || position >= m_pnList.size())
        throw std::out_of_range(QStringLiteral("position %1 is outside the part-number list of %2 entries")
                                    .arg(position)
                                    .arg(m_pnList.size())
                                    .toStdString());
    // The count is lowered while the entry can still be read from the list. In A, B, A, the first
    // removal of A leaves a count of 1; the second erases the key, which must go because holds_pn
    // tests only whether the key exists.
    const auto it = m_pnCount.find(m_pnList.at(position));
    if (it != m_pnCount.end() && --it.value() <= 0)
        m_pnCount.erase(it);
    m_pnList.removeAt(position);
    m_pageLimit = static_cast<int>(m_pnList.size());
}

int AviationMarket::index_of_pn(const QString& entry) const {
    std::lock_guard<std::mutex> g(m_mx);
    return static_cast<int>(m_pnList.indexOf(entry));
}

int AviationMarket::pn_i() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_pnI;
}

// Takes any value; the range is checked when search_link uses the position.
void AviationMarket::set_pn_i(int position) {
    std::lock_guard<std::mutex> g(m_mx);
    m_pnI = position;
}

// The number of the last search_link or set_pn, which need not be the entry at the cursor after
// the list or cursor was changed.
QString AviationMarket::pn() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_pn;
}

void AviationMarket::set_pn(const QString& value) {
    std::lock_guard<std::mutex> g(m_mx);
    m_pn = value;
}

int AviationMarket::page_limit() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_pageLimit;
}

// Everything needed from the shared state is copied inside the locked block; logging and building
// the address happen after the lock is released, so other threads do not wait for them.
QString AviationMarket::search_link(std::optional<int> page_no) {
    say(page_no ? QString::number(*page_no) : QString());
    QString current;
    int position = 0;
    QString listText;
    {
        std::lock_guard<std::mutex> g(m_mx);
        if (page_no)
            m_pnI = *page_no;
        position = m_pnI;
        // The whole list as text only when it is logged (lists run to hundreds of entries).
        if (zerar_log().isEnabledFor(vx::log::Level::DEBUG))
            listText = py_list_repr(m_pnList);
        const int n = static_cast<int>(m_pnList.size());
        // With 5 entries, position -1 becomes 4, while -6 becomes -1 and is refused below. In an
        // empty list every position is refused.
        const int at = position < 0 ? position + n : position;
        if (at < 0 || at >= n)
            throw std::out_of_range(
                QStringLiteral("search_link: position %1 is outside the part-number list of %2 entries")
                    .arg(position)
                    .arg(n)
                    .toStdString());
        m_pn = m_pnList.at(at);
        current = m_pn;
    }
    LOG_DEBUG(zerar_log(), QStringLiteral("Self pn list is"));
    LOG_DEBUG(zerar_log(), QString::number(position));
    // Null only when the list was not rendered above: an empty list is rendered as "[]", which is
    // not null and is logged.
    if (!listText.isNull())
        LOG_DEBUG(zerar_log(), listText);
    // Works on a copy, so the template keeps its "{}" for the next call.
    QString link = search_template_string;
    return link.replace(QStringLiteral("{}"), url_part(current));
}

// Only reads the cursor; moving on to the next batch is up to whoever sets it. The count returned
// can be below batch_size when too few entries reach pn_min_length.
std::pair<QString, int> AviationMarket::get_item_batch_as_string(int batch_size, bool with_qty,
                                                                 int pn_min_length) const {
    std::lock_guard<std::mutex> g(m_mx);
    // Also keeps n from being 0 in the modulo operations below. The number comes back without
    // quantity or line end.
    if (m_pnList.isEmpty())
        return {m_pn, 1};
    const int n = static_cast<int>(m_pnList.size());
    const QString qty = with_qty ? QStringLiteral(" 1") : QString();
    QString text;
    int count = 0;
    // With 1000 entries, batch_size 400 and cursor 2 the start is 800, so the batch takes 800 to
    // 999 and then 0 to 199. The product is computed in long long because it can exceed an int.
    int start = static_cast<int>((static_cast<long long>(m_pnI) * batch_size) % n);
    // The remainder keeps the sign of the cursor: -1 * 400 over 1000 entries gives -400, which
    // becomes 600.
    if (start < 0)
        start += n;
    int unusable = 0; // entries passed over since the last line
    // A list shorter than the batch repeats: A, B, C with batch_size 5 gives A, B, C, A, B. The
    // second condition ends the loop when n entries in a row were too short; without it such a
    // list would loop forever.
    while (count < batch_size && unusable < n) {
        // An entry without a space is taken whole. An empty entry gives an empty text, which still
        // counts as a line when pn_min_length is 0.
        const QString item = m_pnList.at(start).split(QLatin1Char(' ')).front();
        start = (start + 1) % n;
        if (item.size() >= pn_min_length) {
            ++count;
            unusable = 0;
            text += item + qty + QLatin1Char('\n');
        } else {
            ++unusable;
        }
    }
    return {text, count};
}

// The reference points into the page passed in, so it must not outlive that page. A post answer
// also ends in "no page fetched"; an adapter that reads one must not come through here.
const vx::html::Document& AviationMarket::document_of(const FetchedPage& page) const {
    if (const auto* doc = std::get_if<vx::html::Document>(&page))
        return *doc;
    if (const auto* refused = std::get_if<morvane::RefusedPage>(&page))
        throw not_understood(QStringLiteral("the page cannot be read: ") + refused->reason);
    throw not_understood(QStringLiteral("no page fetched"));
}

// Calls pn(), which locks m_mx, so it must not be used while that mutex is held.
PageNotUnderstood AviationMarket::not_understood(const QString& what) const {
    return PageNotUnderstood(label, pn(), what);
}

// Throwing, rather than answering an empty list, keeps an adapter without a reader from reporting
// every part number as not found.
std::vector<RecordPtr> AviationMarket::do_parse(const FetchedPage&) {
    throw not_understood(QStringLiteral("the adapter has no page reader"));
}

bool AviationMarket::do_crawl(Scraper&, const RecordPtr&) {
    return true;
}

// Takes the HTML from what was fetched and asks the browser only when the fetch left nothing.
// fromBrowser records whether the browser's view belongs to the saved page; for a post answer it
// stays false, so the browser is not passed on.
void AviationMarket::keep_unread_page(const FetchedPage& page, const QString& pnNow) const {
    QString html;
    // Read once, so the test and the later uses see the same pointer even if another thread
    // attaches a different one.
    Scraper* browser = m_browser.load();
    bool fromBrowser = false;
    if (const auto* doc = std::get_if<vx::html::Document>(&page)) {
        html = doc->outer_html();
        fromBrowser = true;
    } else if (const auto* refused = std::get_if<morvane::RefusedPage>(&page)) {
        html = refused->html;
        fromBrowser = true;
    } else if (const auto* answer = std::get_if<morvane::PostAnswer>(&page)) {
        html = answer->text;
    } else if (browser && browser->driver()) {
        // The page the browser shows, unparsed: one the HTML reader refuses is kept as well.
        try {
            html = browser->current_page_html();
            fromBrowser = true;
        } catch (const std::exception&) {
        }
    }
    // An empty text that did come from the browser is still saved.
    if (html.isEmpty() && !fromBrowser)
        return; // nothing to keep
    QStringList secrets;
    if (password)
        secrets << *password;
    save_unread_page(label, pnNow, html, fromBrowser ? browser : nullptr, secrets);
}

std::optional<std::vector<RecordPtr>> AviationMarket::parse(const FetchedPage& page) {
    // Taken once at the start, so the saved page, a wrapped error and the placeholder name the
    // same part number even if another thread changes it while the page is read.
    const QString pnNow = pn();
    std::vector<RecordPtr> res;
    if (std::holds_alternative<morvane::RefusedPage>(page)) {
        // Whatever the reader would do with it, the page is not understood.
        keep_unread_page(page, pnNow);
        document_of(page); // throws with the reason
    }
    try {
        res = do_parse(page);
    } catch (const PageNotUnderstood&) {
        // The error already names label, number and reason, so it is rethrown unchanged instead of
        // being wrapped like the errors below.
        keep_unread_page(page, pnNow);
        throw;
    } catch (const std::exception& e) {
        // Other standard exceptions become PageNotUnderstood, so the caller sees one type for an
        // unreadable page. Anything not derived from std::exception passes both handlers.
        LOG_EXCEPTION(framework_log(), QString::fromUtf8(e.what()));
        keep_unread_page(page, pnNow);
        throw PageNotUnderstood(label, pnNow, QString::fromUtf8(e.what()));
    }
    // Reached only when the reader finished without an error, so the placeholder stands for a page
    // that was read and held no offers. crawl() recognises it by its location.
    if (res.empty())
        res.push_back(make_record(ProviderJson{{"host", label.toStdString()},
                                               {"price", 0.01},
                                               {"supplier", label.toStdString()},
                                               {"location", NOT_FOUND_LOCATION.toStdString()},
                                               {"pn", pnNow.toStdString()}}));
    return res;
}

std::optional<bool> AviationMarket::crawl(Scraper& page, const RecordPtr& ad) {
    seen(page);
    // The placeholder has no product page to visit. If the record cannot be converted, d stays
    // null, the test fails and the detail step goes ahead.
    if (ad) {
        ProviderJson d;
        try {
            d = ad->convert_to_dict();
        } catch (const std::exception&) {
        }
        if (d.is_object() && d.contains("location") && d["location"] == NOT_FOUND_LOCATION.toStdString())
            return true;
    }
    if (!has_detail_step())
        return true;
    try {
        // A null record is passed on as it is; AJW, for one, throws on it, which gives false here.
        return do_crawl(page, ad);
    } catch (const std::exception& e) {
        LOG_EXCEPTION(framework_log(), QString::fromUtf8(e.what()));
        LOG_INFO(framework_log(), QStringLiteral("Returning false"));
        return false;
    }
}

namespace {

// A copy that shares no storage with the original: lists go between request threads and the
// bot's thread, and a Qt list or text shared by reference counting alone is not handed over
// safely (Qt 5 decides in place or copy with a relaxed read of the count).
QStringList unshared(const QStringList& list) {
    QStringList out;
    out.reserve(list.size());
    // Building the text from pointer and length copies the characters; appending pn itself would
    // only raise its reference count.
    for (const QString& pn : list)
        out.append(QString(pn.constData(), pn.size()));
    return out;
}

// Forwards the control API's list operations to the market. Each call takes the market's lock on
// its own, so two calls in a row may see different lists; read_list and holds_each exist to look
// at one state. The market owns this object through m_numbers, so the reference lasts as long as
// it is needed.
class MarketNumbers final : public morvane::PartNumberList {
public:
    explicit MarketNumbers(AviationMarket& market) : m_market(market) {}
    QStringList list() const override { return unshared(m_market.pn_list()); }
    void read_list(const std::function<void(const QStringList&)>& fn) const override {
        m_market.read_pn_list(fn);
    }
    bool holds(const QString& pn) const override { return m_market.holds_pn(pn); }
    int size() const override { return m_market.pn_list_size(); }
    int holds_each(const QStringList& pns, std::vector<char>& held) const override {
        return m_market.holds_pns(pns, held);
    }
    // Copied on the way in as well, so the bot's list shares no storage with the request thread's.
    void set_list(const QStringList& list) override { m_market.set_pn_list(unshared(list)); }
    void append(const QString& pn) override { m_market.append_pns({QString(pn.constData(), pn.size())}); }
    QString remove_at(int index) override {
        // Works on a copy of the list so that the removed text can still be returned after the
        // entry is gone.
        const QStringList now = m_market.pn_list();
        if (index < 0 || index >= now.size())
            throw std::out_of_range("pop index out of range");
        const QString removed = now.at(index);
        m_market.remove_pn_at(index);
        return removed;
    }
    int cursor() const override { return m_market.pn_i(); }
    void set_cursor(int position) override { m_market.set_pn_i(position); }
    QString current() const override { return m_market.pn(); }

private:
    AviationMarket& m_market;
};

} // namespace

// Runs while the market is still being constructed, so it may only store the reference and not
// call into the market.
std::unique_ptr<morvane::PartNumberList> AviationMarket::numbers_of(AviationMarket& market) {
    return std::make_unique<MarketNumbers>(market);
}

} // namespace plugin::providers
