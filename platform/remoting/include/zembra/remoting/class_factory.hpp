// Class factories lend the server's service instances, one call at a time, and the registry binds each
// service name of the library to its factory and to the operations that may run before login.
#pragma once

#include "zembra/remoting/library.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::remoting {

/// Makes one new instance of a service class.
using ServiceCreator = std::function<std::unique_ptr<IService>()>;

class ClassFactory {
 public:
  virtual ~ClassFactory() = default;
  /// An instance for one call; releasing the pointer gives it back. Throws a RemoteException when
  /// no instance can be lent.
  virtual std::shared_ptr<IService> acquire() = 0;
};

/// A fresh instance for every call, freed when the call ends.
class PerCallClassFactory final : public ClassFactory {
 public:
  explicit PerCallClassFactory(ServiceCreator creator);
  std::shared_ptr<IService> acquire() override;

 private:
  ServiceCreator creator_;
};

/// A pool of at most `size` instances, made on demand and kept for reuse. When all are lent out the
/// next call is refused at once with the pool-exhausted error; it neither waits nor makes an extra one.
class PooledClassFactory final : public ClassFactory {
 public:
  PooledClassFactory(std::string serviceName, ServiceCreator creator, std::size_t size);
  std::shared_ptr<IService> acquire() override;

  std::size_t size() const;
  std::size_t created() const;  ///< instances made so far
  std::size_t lent() const;     ///< instances serving a call now

 private:
  struct Pool;
  std::shared_ptr<Pool> pool_;  // shared with the leases, so that a lease may outlive the factory
};

/// One service of the library as the server serves it.
struct ServiceRegistration {
  std::shared_ptr<ClassFactory> factory;
  std::set<std::string, std::less<>> anonymousOperations;  ///< operations served without a session

  bool isAnonymous(std::string_view operation) const { return anonymousOperations.contains(operation); }
};

/// The services the server serves, by name. Filled at start-up; read by every call.
class ServiceRegistry {
 public:
  /// Registers (or replaces) the service `serviceName`.
  void add(std::string serviceName, std::shared_ptr<ClassFactory> factory, std::vector<std::string> anonymousOperations = {});
  /// Adds operations to those a service serves before login.
  void allowAnonymous(std::string_view serviceName, std::vector<std::string> operations);
  std::shared_ptr<const ServiceRegistration> find(std::string_view serviceName) const;
  std::vector<std::string> serviceNames() const;

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, std::shared_ptr<const ServiceRegistration>, std::less<>> services_;
};

}  // namespace zembra::remoting
