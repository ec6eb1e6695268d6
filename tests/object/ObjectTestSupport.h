#pragma once
// Fixture of the data-model tests: a fresh database per test, the record layer pointed at it,
// the default settings taken from a file the test writes, and the log lines of the process.
#include "lib/orm/Connection.h"
#include "logger/Logger.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace objtest {

class ObjectDbTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void sql(const std::string& statement);
    int sql_int(const std::string& query);
    std::string sql_text(const std::string& query);
    // Every log line written since SetUp (all loggers).
    std::vector<QString> log_lines() const { return m_log->lines(); }
    bool logged(const QString& text) const;
    // Writes the default settings file (YAML) the store falls back to.
    void write_defaults(const QByteArray& yaml);

    std::unique_ptr<vxtest::TestDatabase> m_db;
    QTemporaryDir m_dir;
    std::shared_ptr<vx::log::MemoryHandler> m_log;
};

} // namespace objtest
