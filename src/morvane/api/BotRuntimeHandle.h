#pragma once
// The control API's handle on a bot of the runtime (Bot) and its part-number provider.
//
// with_search() holds the bot's lock (the one the bot's thread takes while its Puller reads the
// counters and asks the provider for the next link), so a hand-over, removal or append is seen
// whole or not at all; the provider's own lock is taken inside it by each list operation.
//
// The notes of the latest search of each part number come from the bot's Puller: the handle
// wraps its fetch and parse steps (once, before the bot's thread starts), noting when a part
// number's page was asked for, the keys of the offers its page gave, in the order found, or why
// the page failed. An abort or a browser restart leaves the note open (the page is asked again).
#include "morvane/api/BotHandle.h"
#include "morvane/api/PartNumberList.h"
#include "morvane/bot/Bot.h"

#include <QHash>
#include <memory>
#include <mutex>

namespace morvane::api {

class BotRuntimeHandle : public BotHandle {
public:
    // Call before the bot's thread starts (the Puller's steps are wrapped here).
    explicit BotRuntimeHandle(std::shared_ptr<Bot> bot,
                              const PartNumberListFactory& lists = part_number_list);

    const std::shared_ptr<Bot>& bot() const { return m_bot; }

    BotStatus status() const override;
    std::optional<QString> name() const override;
    int state() const override;
    void start() override;
    void pause() override;
    void abort() override;
    bool has_provider() const override;
    bool has_pn_list() const override;
    bool has_puller() const override;
    void with_search(const std::function<void(SearchAccess&)>& fn) override;
    void with_search_shared(const std::function<void(SearchAccess&)>& fn) override;
    std::optional<SearchNote> search_note(const QString& pn) const override;

    struct NoteBook {
        mutable std::mutex mx;
        QHash<QString, SearchNote> notes;
        QString current; // the part number whose page the bot's thread fetches now
    };

private:
    std::shared_ptr<Bot> m_bot;
    std::shared_ptr<PartNumberList> m_list;
    std::shared_ptr<NoteBook> m_book = std::make_shared<NoteBook>();
};

} // namespace morvane::api
