// The goods and lookup services over TCP with the generated proxies, on a fresh demo account set;
// every answer is compared with plain SQL on the same database.
#pragma once

#include "server_fixture.hpp"

#include "kv/app/ValueConversion.hpp"
#include "kv/goods/GoodsService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/db/query_text.hpp"

#include <set>
#include <string>
#include <vector>

namespace goodstest {

using namespace kvtest;
namespace kvl = ::kvLibrary;

struct GoodsClient : kvtest::LoggedInChannel {
    explicit GoodsClient(std::uint16_t port, const std::string& user = "0", const std::string& password = "admin")
        : LoggedInChannel(port, user, password), goods(channel), lookup(channel) {}
    kvl::TkvGoodsService_Proxy goods;
    kvl::TkvLookupService_Proxy lookup;
};

class GoodsTest : public ServerTest {
protected:
    void SetUp() override {
        kv::goods::RegisterGoodsServices();
        ServerTest::SetUp();
        admin_ = std::make_unique<GoodsClient>(module_->Port());
    }
    void TearDown() override {
        admin_.reset();
        ServerTest::TearDown();
    }
    std::unique_ptr<GoodsClient> As(const std::string& user) {
        return std::make_unique<GoodsClient>(module_->Port(), user, user == "0" ? "admin" : "123456");
    }

    // The rows of a query as text.
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        fb::Attachment att = Attach();
        return zembra::db::queryRows(att, sql);
    }
    // The first column of a query's rows as numbers.
    std::multiset<std::int64_t> Ids(const std::string& sql) {
        std::multiset<std::int64_t> ids;
        for (const auto& row : Rows(sql)) ids.insert(std::stoll(row.at(0)));
        return ids;
    }
    double Number(const std::string& sql) {
        const std::string v = Scalar(sql);
        return v == "<null>" ? 0.0 : std::stod(v);
    }
    std::int64_t NewId() { return std::stoll(Scalar("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE")); }

    std::unique_ptr<GoodsClient> admin_;
};

// The values of one column over a dataset's rows.
inline std::multiset<std::int64_t> Column(const zembra::data::Dataset& d, const std::string& field) {
    std::multiset<std::int64_t> out;
    auto copy = d;
    for (copy.first(); !copy.eof(); copy.next())
        if (!copy.isNull(field)) out.insert(copy.value(field).asInt64());
    return out;
}

inline std::vector<zembra::data::Dataset> Read(const zembra::remoting::Binary& b) { return zembra::data::readDatasets(b); }

} // namespace goodstest
