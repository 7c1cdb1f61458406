#pragma once

// A served demo account set to sell on: the bill and system services over TCP with the demo clerk
// logged in, an attachment of the benchmark's own for its statements and counts, and stock of the
// demo storehouse for every sale a benchmark posts.

#include "bill_client.hpp"
#include "demo_server.hpp"

#include "kv/posting/BillService.hpp"
#include "kv/system/SystemService.hpp"

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/transaction.hpp"

#include <memory>
#include <string>

namespace zembra::bench {

struct SaleServer {
    DemoServer demo;
    std::unique_ptr<fb::Attachment> att;
    std::unique_ptr<::kvLibrary::TkvBillService_Proxy> bills;
    std::unique_ptr<::kvLibrary::TkvSystemService_Proxy> system;

    explicit SaleServer(const std::string& prefix) : demo(prefix) {
        kv::posting::RegisterBillServices();
        kv::system::RegisterSystemService();
        demo.start();
        att = std::make_unique<fb::Attachment>(fb::Attachment::attach(demo.path));
        bills = std::make_unique<::kvLibrary::TkvBillService_Proxy>(*demo.channel);
        system = std::make_unique<::kvLibrary::TkvSystemService_Proxy>(*demo.channel);
        fb::Transaction tr(*att);
        att->executeImmediate(tr, "UPDATE STOCK SET QTY = QTY + 100000000 WHERE STOREHOUSE_ID = " + std::to_string(kDemoStore));
        tr.commit();
    }
};

} // namespace zembra::bench
