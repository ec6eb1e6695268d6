/*
 * Captures what the ORM logs on the "django.db.backends" logger in a memory handler, then checks
 * that a statement appears with its SQL text and the count of its bound values, but without the
 * value itself.
 */
#include "lib/orm/Connection.h"
#include "logger/Logger.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

// With debug logging on, each statement is logged with its duration, never with its values.
TEST(StatementLog, SqlIsLoggedWithoutItsBoundValues) {
    VX_REQUIRE_PG();
    vxtest::TestDatabase db;
    orm::configure(QStringLiteral("default"), db.conninfo());
    auto& log = vx::log::get_logger(QStringLiteral("django.db.backends"));
    const auto before = log.level();
    log.setLevel(vx::log::Level::DEBUG);
    auto mem = std::make_shared<vx::log::MemoryHandler>();
    log.addHandler(mem);
    const std::string secret = "s3cret-value-4711";
    orm::exec("SELECT $1::text AS v", {secret});
    // The handler stays attached while the level rises, so the missing line for SELECT 2 is due to
    // the level and not to a removed handler.
    log.setLevel(vx::log::Level::WARNING);
    orm::exec("SELECT 2");
    log.removeHandler(mem);
    log.setLevel(before);
    orm::unconfigure_all();

    const auto lines = mem->lines();
    ASSERT_EQ(lines.size(), 1u) << "only statements made while debug logging is on are logged";
    EXPECT_TRUE(lines[0].contains(QStringLiteral("SELECT $1::text AS v"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("args=(1 bound values)"))) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains(QString::fromStdString(secret)));
}
