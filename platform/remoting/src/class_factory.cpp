/*
 * Supplies the service instances that calls run on, either new for each call or from a bounded
 * pool, and keeps the table of services by name. The shared_ptr a caller gets decides what happens
 * at the end: its last release deletes a per-call instance but puts a pooled one back.
 * Registrations are replaced whole and not altered, so one already found stays as it was.
 */
#include "zembra/remoting/class_factory.hpp"

#include "zembra/remoting/runtime_errors.hpp"

#include <stdexcept>

namespace zembra::remoting {

PerCallClassFactory::PerCallClassFactory(ServiceCreator creator) : creator_(std::move(creator)) {
  if (!creator_) throw std::invalid_argument("a class factory needs a creator");
}

std::shared_ptr<IService> PerCallClassFactory::acquire() {
  std::unique_ptr<IService> instance = creator_();
  if (!instance) throw std::runtime_error("the service creator made no instance");
  return std::shared_ptr<IService>(std::move(instance));
}

// Shared by the factory and the instances it lent. The mutex guards idle and both counts; created
// covers idle and lent instances as well as those being made, and does not exceed size.
struct PooledClassFactory::Pool {
  std::string serviceName;
  ServiceCreator creator;
  std::size_t size;
  mutable std::mutex mutex;
  std::vector<std::unique_ptr<IService>> idle;
  std::size_t created = 0;
  std::size_t lent = 0;
};

PooledClassFactory::PooledClassFactory(std::string serviceName, ServiceCreator creator, std::size_t size)
    : pool_(std::make_shared<Pool>()) {
  if (!creator) throw std::invalid_argument("a class factory needs a creator");
  if (size == 0) throw std::invalid_argument("a pool needs room for one instance at least");
  pool_->serviceName = std::move(serviceName);
  pool_->creator = std::move(creator);
  pool_->size = size;
}

std::shared_ptr<IService> PooledClassFactory::acquire() {
  std::unique_ptr<IService> instance;
  {
    std::lock_guard lock(pool_->mutex);
    if (!pool_->idle.empty()) {
      instance = std::move(pool_->idle.back());
      pool_->idle.pop_back();
    } else if (pool_->created >= pool_->size) {
      // A full pool refuses at once and does not wait: with size 2 and both instances lent, a
      // third call gets this exception.
      throw RemoteException(error_class::kPoolExhausted,
                            "The service " + pool_->serviceName + " is busy: all " + std::to_string(pool_->size) +
                                " of its instances are serving other calls. Please try again.");
    } else {
      ++pool_->created;  // the place is taken now; the instance is made outside the lock
    }
    ++pool_->lent;
  }
  if (!instance) {
    try {
      instance = pool_->creator();
      if (!instance) throw std::runtime_error("the service creator made no instance");
    } catch (...) {
      // Gives the reserved place back; otherwise each failed creation would shrink the pool for
      // good.
      std::lock_guard lock(pool_->mutex);
      --pool_->created;
      --pool_->lent;
      throw;
    }
  }
  IService* raw = instance.release();
  // The deleter holds its own reference to the pool, so an instance can come back after the
  // factory is gone. Nothing is reset here: the next call finds the instance's fields as this one
  // left them.
  return std::shared_ptr<IService>(raw, [pool = pool_](IService* returned) {
    std::lock_guard lock(pool->mutex);
    pool->idle.emplace_back(returned);
    --pool->lent;
  });
}

std::size_t PooledClassFactory::size() const { return pool_->size; }

std::size_t PooledClassFactory::created() const {
  std::lock_guard lock(pool_->mutex);
  return pool_->created;
}

std::size_t PooledClassFactory::lent() const {
  std::lock_guard lock(pool_->mutex);
  return pool_->lent;
}

// Replaces an earlier registration of the same name, along with its anonymous operations.
void ServiceRegistry::add(std::string serviceName, std::shared_ptr<ClassFactory> factory, std::vector<std::string> anonymousOperations) {
  if (!factory) throw std::invalid_argument("service " + serviceName + " registered without a class factory");
  auto r = std::make_shared<ServiceRegistration>();
  r->factory = std::move(factory);
  r->anonymousOperations.insert(anonymousOperations.begin(), anonymousOperations.end());
  std::unique_lock lock(mutex_);
  services_[std::move(serviceName)] = std::move(r);
}

void ServiceRegistry::allowAnonymous(std::string_view serviceName, std::vector<std::string> operations) {
  std::unique_lock lock(mutex_);
  auto it = services_.find(serviceName);
  if (it == services_.end()) throw std::invalid_argument("service " + std::string(serviceName) + " is not registered");
  // Changes a copy, because callers of find read the registration without the lock.
  auto r = std::make_shared<ServiceRegistration>(*it->second);
  r->anonymousOperations.insert(operations.begin(), operations.end());
  it->second = std::move(r);
}

// Null when the name is unknown. The result stays valid even if the service is registered anew
// meanwhile.
std::shared_ptr<const ServiceRegistration> ServiceRegistry::find(std::string_view serviceName) const {
  std::shared_lock lock(mutex_);
  auto it = services_.find(serviceName);
  return it == services_.end() ? nullptr : it->second;
}

std::vector<std::string> ServiceRegistry::serviceNames() const {
  std::shared_lock lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, r] : services_) names.push_back(name);
  return names;
}

}  // namespace zembra::remoting
