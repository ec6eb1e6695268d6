/*
 * Ties a scraper, its driver and its logger together by one name. The constructor prepares the
 * logger "<name>.scraper" before it creates the scraper, so messages from the scraper's
 * construction are captured too. Tests then act through scraper and drv and search the captured
 * records by text.
 */
#pragma once
// A scraper over a scripted driver, with every line of its logger captured.
#include "morvane/obj/Scraper.h"
#include "support/ScriptedDriver.h"

#include <gtest/gtest.h>

namespace vxtest {

struct ScraperFixture {
    std::shared_ptr<ScriptedDriver> drv = std::make_shared<ScriptedDriver>();
    std::shared_ptr<vx::log::MemoryHandler> logs = std::make_shared<vx::log::MemoryHandler>();
    std::unique_ptr<morvane::Scraper> scraper;

    explicit ScraperFixture(bool brute = false, const QString& name = QStringLiteral("bot")) {
        vx::log::Logger& lg = vx::log::get_logger(name + QStringLiteral(".scraper"));
        lg.setLevel(vx::log::Level::DEBUG);
        // Loggers are shared by name, so a handler from an earlier fixture of the same name could
        // still be attached.
        lg.clearHandlers();
        lg.addHandler(logs);
        morvane::ScraperOptions o;
        o.name = name;
        o.driver = drv;
        o.brute_mode = brute;
        scraper = std::make_unique<morvane::Scraper>(o);
    }
    ~ScraperFixture() { scraper.reset(); }

    // Counts records, not occurrences: a message containing the text twice adds 1.
    int lines_with(const QString& text) const {
        int n = 0;
        for (const auto& r : logs->records())
            if (r.message.contains(text))
                ++n;
        return n;
    }
    bool logged(const QString& text) const { return lines_with(text) > 0; }
    QString all_text() const {
        QString out;
        for (const auto& r : logs->records())
            out += r.message + QLatin1Char('\n') + r.trace + QLatin1Char('\n');
        return out;
    }
};

} // namespace vxtest
