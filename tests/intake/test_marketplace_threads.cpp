// The marketplace mail's customer stored from two threads at once: mails naming one new company
// make one company row, and each address one contact of it. Runs in the ThreadSanitizer build too.
#include "gui/backend/intake/MarketplaceCustomer.h"
#include "lib/orm/Query.h"
#include "object/ItemTestFixture.h"
#include "object/models/Customer.h"

#include <atomic>
#include <latch>
#include <thread>

namespace intake = gui::backend::intake;

namespace {

// Only the company and the address vary, so two calls with one company describe the same buyer and
// differ at most in the e-mail.
QMap<QString, QString> details(const QString& company, const QString& email) {
    return {{"company", company},         {"city", "Springfield"},   {"country", "Freedonia"},
            {"address", "1 Runway Road"}, {"contact", "Dana Buyer"}, {"email", email},
            {"phone", "+1 555 0100"},     {"rfq #", "987"}};
}

// The value is bound as $1 and the first column of the one row is read as int, so a statement
// passed here must cast its count, as both callers do with ::int.
int count_of(const char* sql, const QString& value) {
    return orm::exec1(sql, {value.toStdString()})[0].as<int>();
}

class PageIntakeMarketplaceThreads : public itemtest::ItemDbTest {};

} // namespace

TEST_F(PageIntakeMarketplaceThreads, TwoThreadsNamingOneNewCompanyMakeOneRow) {
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        int contacts;
    };
    const std::vector<Case> cases = {
        {"two addresses", "one@skyline.example.com", "two@skyline.example.com", 2},
        {"the same mail twice", "same@skyline.example.com", "same@skyline.example.com", 1},
    };
    constexpr int rounds = 6;
    for (const Case& c : cases)
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
            // The contact count and the round make the name new each time: "Race 2 0 Aero Example"
            // in the first case, "Race 1 0 Aero Example" in the second. A name used before would
            // already have its row, and the threads would no longer compete to create it.
            const QString company = QStringLiteral("Race %1 %2 Aero Example").arg(c.contacts).arg(round);
            std::atomic<int> failures{0};
            std::latch start(2);
            // Addresses are looked up across companies: each round has its own.
            auto work = [&](const char* email) {
                try {
                    const QMap<QString, QString> d =
                        details(company, QStringLiteral("r%1.").arg(round) + QString::fromLatin1(email));
                    // The details are built before the wait, so both threads leave the latch with
                    // nothing but the store left to do and their stores overlap as closely as
                    // possible.
                    start.arrive_and_wait();
                    (void)intake::store_marketplace_customer(intake::MarketplaceMail{d, {}});
                } catch (...) {
                    // An exception that leaves a thread's function ends the whole process, so it
                    // is counted here and judged after the joins.
                    ++failures;
                }
                orm::close_connection();
            };
            std::thread a(work, c.first), b(work, c.second);
            // Both joins come before the checks: the threads use the company, the latch and the
            // counter by reference, and the row counts mean something only once both stores have
            // ended.
            a.join();
            b.join();
            EXPECT_EQ(failures.load(), 0);
            EXPECT_EQ(count_of("SELECT count(*)::int FROM company WHERE company = $1", company), 1);
            EXPECT_EQ(count_of("SELECT count(*)::int FROM contact c JOIN company m ON m.id = c.company_id "
                               "WHERE m.company = $1",
                               company),
                      c.contacts);
        }
}
