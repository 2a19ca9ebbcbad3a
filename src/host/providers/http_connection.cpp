/*
 * Sends one HTTP/1.1 POST per exchange over TCP or TLS and keeps idle connections for reuse.
 * ConnectionPool::exchange takes a connection and races its round trip against a deadline timer.
 * When a reused connection proves stale, it tries once more on a new connection, and it returns a
 * connection to the pool only after a complete answer. A round trip never throws: failures land in
 * an Outcome, which exchange_before and exchange turn into operation_aborted, DeadlineReached or
 * TransportError. Each Connection is bound to one executor and refers to the pool's BaseUrl, so
 * the pool must outlive it.
 */
#include "host/providers/http_connection.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <optional>

namespace orvane::model_http {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;
using boost::system::error_code;

// Caps the response body at 64 MiB; a longer body makes the read fail, and the failure is reported
// as a cut connection.
constexpr std::uint64_t kBodyLimit = 64u * 1024u * 1024u;

bool is_ip_literal(const std::string& host) {
  error_code ec;
  // IP literals skip SNI in open, because server name indication carries host names only.
  asio::ip::make_address(host, ec);
  return !ec;
}

// What one exchange on one connection gave; never an exception, so that the watchdog racing
// it is cancelled as soon as it ends.
struct Outcome {
  std::optional<HttpResponse> response;
  std::string failure;
  // Stays true except after a certificate refusal during the TLS handshake.
  bool retryable = true;
  // The server had closed the (reused) connection before answering anything.
  bool stale = false;
  std::exception_ptr exception;
};

class Connection {
 public:
  Connection(asio::any_io_executor executor, ssl::context& context, const BaseUrl& url)
      : executor_(executor), url_(url), resolver_(executor), stream_(executor, context) {}

  const asio::any_io_executor& executor() const { return executor_; }
  bool is_open() const { return stream_.next_layer().is_open(); }
  bool keep_alive() const { return keep_alive_; }

  // Stops whatever is pending: the resolver and every socket operation complete at once.
  void close() {
    // Errors from shutdown and close are ignored. Afterwards is_open is false, so acquire discards
    // the connection and release does not keep it.
    resolver_.cancel();
    error_code ignored;
    stream_.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.next_layer().close(ignored);
  }

  asio::awaitable<Outcome> round_trip(const HttpRequest& request) {
    Outcome outcome;
    try {
      // Read before opening, so a connection opened for this exchange is never marked stale.
      const bool reused = is_open();
      // When open fails, the outcome has a failure and no response, and the request is never
      // written.
      if (!reused && !co_await open(outcome)) co_return outcome;
      co_await send_and_receive(request, reused, outcome);
    } catch (...) {
      outcome.exception = std::current_exception();
    }
    co_return outcome;
  }

 private:
  std::string where() const { return url_.host + ":" + url_.port; }

  asio::awaitable<bool> open(Outcome& outcome) {
    error_code ec;
    const auto endpoints = co_await resolver_.async_resolve(
        url_.host, url_.port, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      outcome.failure = "Impossible de trouver l'adresse de " + url_.host + " : " + ec.message();
      co_return false;
    }
    co_await asio::async_connect(stream_.next_layer(), endpoints,
                                 asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      outcome.failure = "Impossible de se connecter à " + where() + " : " + ec.message();
      co_return false;
    }
    // A failure to set TCP_NODELAY is ignored; the later steps overwrite ec.
    stream_.next_layer().set_option(tcp::no_delay(true), ec);
    if (!url_.tls) co_return true;

    if (!is_ip_literal(url_.host) &&
        SSL_set_tlsext_host_name(stream_.native_handle(), url_.host.c_str()) != 1) {
      outcome.failure = "Impossible de préparer la connexion TLS à " + url_.host;
      co_return false;
    }
    // The callback runs during the handshake and records the reason for any refusal in
    // certificate_refusal_.
    stream_.set_verify_mode(ssl::verify_peer);
    stream_.set_verify_callback([this](bool preverified, ssl::verify_context& context) {
      return verify_certificate(preverified, context);
    });
    co_await stream_.async_handshake(ssl::stream_base::client,
                                     asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // A refused certificate makes the failure final (not retryable) and replaces OpenSSL's
      // message with the recorded reason; other handshake errors stay retryable.
      outcome.retryable = certificate_refusal_.empty();
      outcome.failure = "La connexion TLS à " + where() + " a échoué : " +
                        (certificate_refusal_.empty() ? ec.message() : certificate_refusal_);
      // Closed so that a failed TLS session is never reused or kept idle.
      close();
      co_return false;
    }
    co_return true;
  }

  // The chain check of OpenSSL, then the host name; remembers why a certificate was refused.
  bool verify_certificate(bool preverified, ssl::verify_context& context) {
    // preverified is OpenSSL's chain result; the error code of the current certificate gives the
    // French reason.
    if (!preverified) {
      const int error = X509_STORE_CTX_get_error(context.native_handle());
      certificate_refusal_ =
          std::string("certificat refusé (") + X509_verify_cert_error_string(error) + ")";
      return false;
    }
    if (!ssl::host_name_verification(url_.host)(preverified, context)) {
      certificate_refusal_ = "le certificat n'est pas celui de " + url_.host;
      return false;
    }
    return true;
  }

  template <typename Stream>
  asio::awaitable<void> exchange_on(Stream& stream, http::request<http::string_body>& message,
                                    bool reused, Outcome& outcome) {
    error_code ec;
    co_await http::async_write(stream, message, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // A write failure on a reused connection is marked stale, so exchange retries it once on a
      // new connection.
      outcome.stale = reused;
      outcome.failure =
          "La connexion à " + where() + " a été coupée pendant l'envoi : " + ec.message();
      co_return;
    }
    http::response_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    co_await http::async_read(stream, buffer_, parser,
                              asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // Once any byte of the answer has been parsed, or the error is of another kind, the failure
      // is not marked stale and is not retried here.
      outcome.stale = reused && !parser.got_some() &&
                      (ec == http::error::end_of_stream || ec == asio::error::connection_reset ||
                       ec == asio::error::eof);
      outcome.failure = "La connexion à " + where() +
                        " a été coupée avant la fin de la réponse : " + ec.message();
      co_return;
    }
    auto& response = parser.get();
    // The last answer's keep-alive decides whether release keeps this connection.
    keep_alive_ = response.keep_alive();
    HttpResponse result;
    result.status = response.result_int();
    result.reason = std::string(response.reason());
    // The Retry-After value is kept as raw text for the caller to read.
    if (const auto found = response.find(http::field::retry_after); found != response.end())
      result.retry_after = std::string(found->value());
    result.body = std::move(response.body());
    outcome.response = std::move(result);
  }

  asio::awaitable<void> send_and_receive(const HttpRequest& request, bool reused,
                                         Outcome& outcome) {
    // 11 is HTTP/1.1, whose connections stay open unless either side asks otherwise.
    http::request<http::string_body> message{http::verb::post, request.target, 11};
    message.set(http::field::host, url_.host_header());
    message.set(http::field::user_agent, "orvane/0.1");
    message.set(http::field::content_type, "application/json");
    // Caller headers are set after the defaults, so they replace a Host, User-Agent or
    // Content-Type of the same name.
    for (const auto& [name, value] : request.headers) message.set(name, value);
    message.keep_alive(true);
    message.body() = request.body;
    message.prepare_payload();
    // Clears bytes left in the buffer by an earlier exchange on this connection.
    buffer_.clear();
    // Without TLS, the plain socket under the ssl stream is used directly.
    if (url_.tls) {
      co_await exchange_on(stream_, message, reused, outcome);
    } else {
      co_await exchange_on(stream_.next_layer(), message, reused, outcome);
    }
  }

  asio::any_io_executor executor_;
  // A reference into the pool's Impl, which must outlive the connection.
  const BaseUrl& url_;
  tcp::resolver resolver_;
  ssl::stream<tcp::socket> stream_;
  boost::beast::flat_buffer buffer_;
  std::string certificate_refusal_;
  bool keep_alive_ = false;
};

struct RaceState {
  // Set by run_exchange as the round trip returns; watch reads it to tell a late wake-up from a
  // real timeout.
  bool finished = false;
  bool timed_out = false;
  bool cancelled = false;
};

asio::awaitable<Outcome> run_exchange(Connection& connection, const HttpRequest& request,
                                      RaceState& state) {
  auto outcome = co_await connection.round_trip(request);
  // Set before returning, so a watchdog that wakes in the same turn does not close a connection
  // that may go back to the pool.
  state.finished = true;
  co_return outcome;
}

// Ends with the deadline or with a cancellation, and then closes the connection so that the
// exchange racing it ends too; does nothing once the exchange has finished.
asio::awaitable<void> watch(Connection& connection, asio::steady_timer& timer, RaceState& state) {
  error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  if (state.finished) co_return;
  (ec ? state.cancelled : state.timed_out) = true;
  connection.close();
}

asio::awaitable<Outcome> exchange_before(Connection& connection, const HttpRequest& request,
                                         std::chrono::steady_clock::time_point deadline) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(connection.executor(), deadline);
  RaceState state;
  auto winner =
      co_await (run_exchange(connection, request, state) || watch(connection, timer, state));
  // The exchange may notice a cancellation before the watchdog does.
  const auto cancellation = co_await asio::this_coro::cancellation_state;
  // Cancellation takes precedence over the deadline, and both take precedence over any outcome the
  // exchange managed to return.
  if (state.cancelled || cancellation.cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);
  // A watchdog win with neither flag set is reported as a deadline too.
  if (state.timed_out || winner.index() != 0)
    throw DeadlineReached("le serveur n'a pas répondu dans le délai imparti");
  co_return std::get<0>(std::move(winner));
}

}  // namespace

struct ConnectionPool::Impl {
  Impl(BaseUrl base_url, const std::string& ca_file)
      : url(std::move(base_url)), context(ssl::context::tls_client) {
    // A plain-HTTP URL loads no certificate authorities, so a bad ca_file is not reported for it.
    if (!url.tls) return;
    // Refuses any protocol older than TLS 1.2; the call's result is not checked.
    SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
    error_code ec;
    if (ca_file.empty()) {
      context.set_default_verify_paths(ec);
    } else {
      context.load_verify_file(ca_file, ec);
    }
    // A CA file that cannot be loaded fails at construction, before any connection is made.
    if (ec)
      throw std::invalid_argument(
          "ca_file: cannot load the certificate authorities" +
          (ca_file.empty() ? std::string(" of the system") : " from \"" + ca_file + "\"") + ": " +
          ec.message());
  }

  // The connection used last (the likeliest to be still open), or a new one.
  std::unique_ptr<Connection> acquire(const asio::any_io_executor& executor) {
    // Searched newest first. Connections that are closed or bound to another executor are
    // destroyed while searching.
    while (!idle.empty()) {
      auto connection = std::move(idle.back());
      idle.pop_back();
      // The executor must match, because the resolver, socket and timer of a Connection are bound
      // to the executor it was made with.
      if (connection->is_open() && connection->executor() == executor) return connection;
    }
    return std::make_unique<Connection>(executor, context, url);
  }

  // After a kept connection turned out closed by the server, the others kept as long are
  // likely closed too: they are dropped and a new connection is made.
  std::unique_ptr<Connection> acquire_new(const asio::any_io_executor& executor) {
    // Every idle connection is destroyed, not only the stale one.
    idle.clear();
    return std::make_unique<Connection>(executor, context, url);
  }

  void release(std::unique_ptr<Connection> connection) {
    // Keeps at most kMaxIdleConnections, and only connections still open whose last answer allowed
    // keep-alive; the rest are destroyed here.
    if (idle.size() < kMaxIdleConnections && connection->is_open() && connection->keep_alive())
      idle.push_back(std::move(connection));
  }

  const BaseUrl url;
  ssl::context context;
  std::vector<std::unique_ptr<Connection>> idle;
};

ConnectionPool::ConnectionPool(BaseUrl url, const std::string& ca_file)
    : impl_(std::make_unique<Impl>(std::move(url), ca_file)) {}

ConnectionPool::~ConnectionPool() = default;

asio::awaitable<HttpResponse> ConnectionPool::exchange(
    HttpRequest request, std::chrono::steady_clock::time_point deadline) {
  // Uses the executor of the calling coroutine, so the connection's operations resume on the
  // caller's executor.
  auto connection = impl_->acquire(co_await asio::this_coro::executor);
  auto outcome = co_await exchange_before(*connection, request, deadline);
  // Only one retry. The stale connection is destroyed when it is replaced, and the second outcome
  // is used whatever it is, even if stale again.
  if (outcome.stale) {
    connection = impl_->acquire_new(connection->executor());
    outcome = co_await exchange_before(*connection, request, deadline);
  }
  // On any failure the connection is not released; it is destroyed when this frame ends.
  if (outcome.exception) std::rethrow_exception(outcome.exception);
  if (!outcome.response) throw TransportError(outcome.failure, outcome.retryable);
  auto response = std::move(*outcome.response);
  // Any complete answer counts here, whatever its HTTP status; release still checks keep-alive and
  // the idle limit.
  impl_->release(std::move(connection));
  co_return response;
}

}  // namespace orvane::model_http
