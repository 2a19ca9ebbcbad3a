#include "host/providers/base_url.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "host/providers/gemini_request.hpp"

namespace orvane::gemini {
namespace {

using model_http::parse_base_url;

struct AcceptedUrl {
  std::string url;
  bool tls;
  std::string host;
  std::string port;
  std::string prefix;
  std::string host_header;
};

TEST(ParseBaseUrl, AcceptsHttpsAnywhereAndHttpOnLoopback) {
  const AcceptedUrl cases[] = {
      {"https://generativelanguage.googleapis.com", true, "generativelanguage.googleapis.com",
       "443", "", "generativelanguage.googleapis.com"},
      {"https://proxy.example:8443/gemini/", true, "proxy.example", "8443", "/gemini",
       "proxy.example:8443"},
      {"http://127.0.0.1:5000", false, "127.0.0.1", "5000", "", "127.0.0.1:5000"},
      {"http://127.10.0.3", false, "127.10.0.3", "80", "", "127.10.0.3"},
      {"http://localhost:80/", false, "localhost", "80", "", "localhost"},
      {"http://[::1]:9000/api", false, "::1", "9000", "/api", "[::1]:9000"},
      {"https://example.com:0000443/v1%20x", true, "example.com", "443", "/v1%20x", "example.com"},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.url);
    const auto parsed = parse_base_url(expected.url);
    EXPECT_EQ(parsed.tls, expected.tls);
    EXPECT_EQ(parsed.host, expected.host);
    EXPECT_EQ(parsed.port, expected.port);
    EXPECT_EQ(parsed.path_prefix, expected.prefix);
    EXPECT_EQ(parsed.host_header(), expected.host_header);
  }
}

TEST(ParseBaseUrl, RejectsWithTheReason) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://generativelanguage.googleapis.com", "loopback addresses only"},
      {"http://128.0.0.1", "loopback addresses only"},
      {"http://127.0.0.1.evil.example", "loopback addresses only"},
      {"http://localhost.evil.example", "loopback addresses only"},
      {"ftp://example.com", "unsupported scheme"},
      {"generativelanguage.googleapis.com", "is not a URL"},
      {"https://user:secret@example.com", "user information"},
      {"https://example.com/v1?key=abc", "query or a fragment"},
      {"https://example.com:0", "invalid port"},
      {"https://example.com:99999", "invalid port"},
      {"https://example.com:", "invalid port"},
      {"https://:443", "no valid host"},
      {"https://exa mple.com", "no valid host"},
      {"https://[::1", "unclosed IPv6"},
      // The prefix goes into the request line: it must not end it or add a header.
      {"https://example.com/v1\r\nX-Injected: 1", "control character"},
      {"https://example.com/v 1", "a space"},
      {"https://example.com/caf\xc3\xa9", "non-ASCII"},
  };
  for (const auto& [url, reason] : cases) {
    SCOPED_TRACE(url);
    try {
      parse_base_url(url);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find("base_url: \"" + url + "\""), std::string::npos)
          << error.what();
      EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
    }
  }
}

TEST(ModelName, BecomesPartOfThePathOnlyWhenSafe) {
  EXPECT_EQ(validated_model_name("gemini-3.5-flash"), "gemini-3.5-flash");
  EXPECT_EQ(validated_model_name("models/gemini-3.5-flash"), "gemini-3.5-flash");
  EXPECT_EQ(generate_content_target("/proxy", "gemini-3.5-flash"),
            "/proxy/v1beta/models/gemini-3.5-flash:generateContent");
  for (const std::string bad : {"", "models/", "gemini/../../x", "a b", "a?key=1", "a:b"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(validated_model_name(bad), std::invalid_argument);
  }
}

}  // namespace
}  // namespace orvane::gemini
