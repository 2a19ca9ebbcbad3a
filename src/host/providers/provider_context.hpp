#pragma once
// ProviderContext: what every provider made for one run shares.
//
// The host makes one context per run and hands it in with the configuration
// (AnalysisConfig::provider_context); create_ai_provider then gives every provider it makes for
// that run the same connection pools (one per endpoint), the same usage ledger, and wraps it in
// the run's layers (answer cache, budget, pacing...), so a run-wide policy is written once
// whoever calls the model. Without a context each provider keeps its own pool and counts
// nothing.
//
// Thread-safety: one context is used from one thread (the run's event loop). It must outlive
// the providers made with it (they hold it by shared pointer).

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/providers/ai_provider.hpp"
#include "host/providers/base_url.hpp"
#include "host/providers/model_usage.hpp"

namespace orvane {

namespace model_http {
class ConnectionPool;
}

// Wraps a provider in a decorator; gets the provider built so far, returns its replacement.
using ProviderLayer = std::function<std::unique_ptr<AIProvider>(std::unique_ptr<AIProvider>)>;

class ProviderContext {
 public:
  ProviderContext();
  ProviderContext(const ProviderContext&) = delete;
  ProviderContext& operator=(const ProviderContext&) = delete;
  ~ProviderContext();

  UsageLedger& usage() { return usage_; }
  const UsageLedger& usage() const { return usage_; }

  // The run's pool for `url` with `ca_file`, made on first use. Throws std::invalid_argument
  // naming `ca_file` when that file cannot be loaded.
  std::shared_ptr<model_http::ConnectionPool> connection_pool(const model_http::BaseUrl& url,
                                                              const std::string& ca_file);

  // Layers are applied in the order they were added: the first added wraps the provider
  // itself, the last added is what callers reach first.
  void add_layer(ProviderLayer layer) { layers_.push_back(std::move(layer)); }
  std::unique_ptr<AIProvider> wrap(std::unique_ptr<AIProvider> provider) const;

 private:
  UsageLedger usage_;
  std::map<std::string, std::shared_ptr<model_http::ConnectionPool>> pools_;
  std::vector<ProviderLayer> layers_;
};

}  // namespace orvane
