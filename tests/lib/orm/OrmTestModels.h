#pragma once
// Plain descriptor tables (no Qt views) for every table of db/schema.sql, declared once per test
// binary, and a fixture that gives each test its own database.
#include "lib/orm/Connection.h"
#include "lib/orm/ModelMeta.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace ormtest {

// Declares the test record classes (idempotent). Names carry the prefix "T".
void declare_models();
const orm::ModelMeta& meta(const char* name);

class OrmDbTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs SQL directly (a separate connection, as the superuser).
    void sql(const std::string& statement);
    std::unique_ptr<vxtest::TestDatabase> m_db;
};

} // namespace ormtest
