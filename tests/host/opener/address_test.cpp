#include "opener/address.hpp"

#include <gtest/gtest.h>

namespace {

using kestrava::opener::https_address;

struct Case {
  const char* address;
  const char* opened;  // null: refused
};

TEST(HttpsAddress, OpensOnlyHttpsWithAHostAndNoUser) {
  const Case cases[] = {
      {"https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
      {"https://example.com", "https://example.com"},
      {"HTTPS://Example.com/Path", "https://Example.com/Path"},
      {"HtTpS://example.com/", "https://example.com/"},
      {"https://example.com:8443/x", "https://example.com:8443/x"},
      {"https://[::1]:8443/", "https://[::1]:8443/"},
      {"https://example.com/a b", "https://example.com/a%20b"},
      {"https://example.com/caf\xc3\xa9?q=\xc3\xbc", "https://example.com/caf%C3%A9?q=%C3%BC"},
      {"  https://example.com/\n", "https://example.com/"},
      {"https://example.com/%7Euser", "https://example.com/%7Euser"},
      {"https:///path", nullptr},
      {"https://:443/", nullptr},
      {"https:example.com", nullptr},
      {"https://user@example.com/", nullptr},
      {"https://user:secret@example.com/", nullptr},
      {"https://@example.com/", nullptr},
      {"https://:@example.com/", nullptr},
      {"http://example.com/", nullptr},
      {"javascript:alert(1)", nullptr},
      {"file:///etc/passwd", nullptr},
      {"mailto:someone@example.com", nullptr},
      {"https:\\\\evil.example\\", nullptr},
      {"https://example.com/%zz", nullptr},
      {"//example.com/", nullptr},
      {"", nullptr},
      {"   ", nullptr},
  };
  for (const auto& [address, opened] : cases) {
    SCOPED_TRACE(address);
    const auto result = https_address(address);
    if (opened) {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(*result, opened);
    } else {
      EXPECT_FALSE(result.has_value()) << *result;
    }
  }
}

}  // namespace
