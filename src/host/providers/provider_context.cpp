#include "host/providers/provider_context.hpp"

#include "host/providers/http_connection.hpp"

namespace orvane {

ProviderContext::ProviderContext() = default;
ProviderContext::~ProviderContext() = default;

std::shared_ptr<model_http::ConnectionPool> ProviderContext::connection_pool(
    const model_http::BaseUrl& url, const std::string& ca_file) {
  // NUL cannot occur in a host, port or path, so the key cannot be forged by joining.
  std::string key =
      std::string(url.tls ? "https" : "http") + '\0' + url.host + '\0' + url.port + '\0' + ca_file;
  if (const auto found = pools_.find(key); found != pools_.end()) return found->second;
  auto pool = std::make_shared<model_http::ConnectionPool>(url, ca_file);
  pools_.emplace(std::move(key), pool);
  return pool;
}

std::unique_ptr<AIProvider> ProviderContext::wrap(std::unique_ptr<AIProvider> provider) const {
  for (const auto& layer : layers_) provider = layer(std::move(provider));
  return provider;
}

}  // namespace orvane
