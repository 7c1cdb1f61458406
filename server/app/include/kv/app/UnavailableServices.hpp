// The services whose own operations this version does not serve yet (generated list).
#pragma once

#include "zembra/remoting/library.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv::app {

class TServerDataModule;

// An instance of the named service's stand-in class, or null when the service is not one of them.
std::unique_ptr<zembra::remoting::IService> CreateNotAvailableService(std::string_view service, TServerDataModule& module);
const std::vector<std::string>& NotAvailableServiceNames();

} // namespace kv::app
