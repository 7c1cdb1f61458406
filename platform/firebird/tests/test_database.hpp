#pragma once

#include "zembra/db/temp_database.hpp"
#include "zembra/fb/fb.hpp"

#include <gtest/gtest.h>
#include <ibase.h>

namespace zembra::fb::test {

// A fresh, empty database in a temporary folder, attached.
class DatabaseTest : public ::testing::Test {
protected:
    DatabaseTest() : temp_(db::TempDatabase::Options{.demo = false, .steps = false}), att(temp_.attach()) {}

    // Runs DDL in its own committed transaction.
    void ddl(std::string_view sql) { att.executeImmediate(sql); }

    std::string path() const { return temp_.path(); }
    const std::filesystem::path& folder() const { return temp_.folder(); }

private:
    db::TempDatabase temp_;

protected:
    Attachment att;
};

} // namespace zembra::fb::test
