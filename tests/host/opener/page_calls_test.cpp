#include "opener/page_calls.hpp"

#include "opener/address.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kestrava::opener;

struct Case {
  const char* message;
  std::int64_t number;
  const char* address;
  const char* refusal;
};

TEST(ReadCall, DecodesTheCallOrSaysWhyNot) {
  const Case cases[] = {
      {R"({"call":1,"name":"desktopOpenExternal","args":["https://a.example/"]})", 1, "https://a.example/", ""},
      {R"({"call":7,"name":"desktopOpenExternal","args":["caf\u00e9"]})", 7, "caf\xc3\xa9", ""},
      {R"({"call":2,"name":"desktopOpenExternal","args":[]})", 2, "", "function arguments mismatch"},
      {R"({"call":3,"name":"desktopOpenExternal","args":["https://a.example/","x"]})", 3, "",
       "function arguments mismatch"},
      {R"({"call":4,"name":"desktopOpenExternal","args":[42]})", 4, "",
       "desktopOpenExternal expects the address as text, not a number"},
      {R"({"call":5,"name":"desktopOpenExternal","args":[{"href":"https://a.example/"}]})", 5, "",
       "desktopOpenExternal expects the address as text, not an object"},
      {R"({"call":6,"name":"desktopOpenExternal","args":[null]})", 6, "",
       "desktopOpenExternal expects the address as text, not null"},
      {R"({"call":8,"name":"desktopOpenExternal","args":[true]})", 8, "",
       "desktopOpenExternal expects the address as text, not a boolean"},
      {R"({"call":9,"name":"runCommand","args":["x"]})", 9, "", "unknown host function"},
      {R"({"call":10,"name":"desktopOpenExternal"})", 10, "", "function arguments mismatch"},
      {R"({"call":11,"name":"desktopKeyringSave","args":["key",7]})", 11, "",
       "desktopKeyringSave expects the key and the model as text, not a number"},
      {R"({"call":12,"name":"desktopKeyringSave","args":["key"]})", 12, "", "function arguments mismatch"},
      {R"({"call":13,"name":"desktopKeyringRead","args":["key"]})", 13, "", "function arguments mismatch"},
      {R"({"call":14,"name":"desktopKeyringRead","args":[]})", 14, "", ""},
      {R"({"call":15,"name":"desktopKeyringDump","args":[]})", 15, "", "unknown host function"},
      // Nothing that could be answered: no call number.
      {R"({"name":"desktopOpenExternal","args":["https://a.example/"]})", 0, "", ""},
      {R"({"call":0,"name":"desktopOpenExternal","args":["https://a.example/"]})", 0, "", ""},
      {R"({"call":1.5,"name":"desktopOpenExternal","args":["https://a.example/"]})", 0, "", ""},
      {R"({"call":"1","name":"desktopOpenExternal","args":["https://a.example/"]})", 0, "", ""},
      {R"(["desktopOpenExternal"])", 0, "", ""},
      {"not json", 0, "", ""},
      {"", 0, "", ""},
  };
  for (const auto& [message, number, address, refusal] : cases) {
    SCOPED_TRACE(message);
    const PageCall call = read_call(message);
    EXPECT_EQ(call.number, number);
    if (number == 0) continue;
    EXPECT_EQ(call.address, address);
    EXPECT_EQ(call.refusal, refusal);
  }
}

TEST(SettleScript, ResolvesWithNullOrRejectsWithTheEscapedText) {
  EXPECT_EQ(settle_script(3, ""), "window.kestravaSettle && window.kestravaSettle(3, null);");
  EXPECT_EQ(settle_script(4, "Only HTTPS links are supported"),
            R"(window.kestravaSettle && window.kestravaSettle(4, "Only HTTPS links are supported");)");
  EXPECT_EQ(settle_script(5, "\"); alert(1); (\"\n"),
            R"(window.kestravaSettle && window.kestravaSettle(5, "\"); alert(1); (\"\n");)");
}

class PageCallsTest : public testing::Test {
 protected:
  std::vector<std::string> started;
  std::vector<std::string> settled;
  std::string start_error;
  PageCalls calls{"http://127.0.0.1:18763",
                  [this](std::string_view address) {
                    started.emplace_back(address);
                    return start_error;
                  },
                  [this](std::string script) { settled.push_back(std::move(script)); }};
};

TEST_F(PageCallsTest, OpensCheckedAddressesAndSettlesEveryCallInOrder) {
  const char* page = "http://127.0.0.1:18763/";
  calls.receive(R"({"call":1,"name":"desktopOpenExternal","args":["HTTPS://a.example/x y"]})", page);
  calls.receive(R"({"call":2,"name":"desktopOpenExternal","args":["http://a.example/"]})", page);
  calls.receive(R"({"call":3,"name":"desktopOpenExternal","args":["https://a.example/","b"]})", page);
  calls.receive("garbage", page);
  EXPECT_EQ(started, std::vector<std::string>{"https://a.example/x%20y"});
  EXPECT_EQ(settled, (std::vector<std::string>{settle_script(1, ""), settle_script(2, only_https),
                                               settle_script(3, arguments_mismatch)}));
}

TEST_F(PageCallsTest, PassesTheStartErrorToThePage) {
  start_error = "xdg-open could not be started: Permission denied";
  calls.receive(R"({"call":1,"name":"desktopOpenExternal","args":["https://a.example/"]})",
                "http://127.0.0.1:18763/#/profile");
  EXPECT_EQ(settled, std::vector<std::string>{settle_script(1, start_error)});
}

TEST_F(PageCallsTest, RefusesDocumentsOfOtherOrigins) {
  for (const char* source : {"https://evil.example/", "http://127.0.0.1:187630/", "http://127.0.0.1:18763.evil/",
                             "http://127.0.0.1:18763", "about:blank", ""}) {
    calls.receive(R"({"call":1,"name":"desktopOpenExternal","args":["https://a.example/"]})", source);
  }
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(settled.size(), 6u);
}

TEST(ResolveScript, PassesTheValueAsItsJsonText) {
  EXPECT_EQ(resolve_script(6, R"({"saved":true})"),
            R"(window.kestravaSettle && window.kestravaSettle(6, null, {"saved":true});)");
}

// A keyring that answers when the test says so, as the system's may answer minutes later.
class KeyringDouble : public kestrava::platform::Keyring {
 public:
  std::vector<std::string> calls;
  std::vector<std::function<void()>> answers;
  std::optional<kestrava::platform::SavedKey> saved;
  std::string problem;

  void state(std::function<void(kestrava::platform::KeyringState)> done) override {
    calls.emplace_back("state");
    answers.emplace_back([this, done] { done({true, "", saved.has_value()}); });
  }
  void read(Read done) override {
    calls.emplace_back("read");
    answers.emplace_back([this, done] { done(saved, problem); });
  }
  void save(kestrava::platform::SavedKey key, Done done) override {
    calls.push_back("save " + key.key + " " + key.model);
    answers.emplace_back([this, key, done] {
      if (problem.empty()) saved = key;
      done(problem);
    });
  }
  void forget(Done done) override {
    calls.emplace_back("forget");
    answers.emplace_back([this, done] {
      saved.reset();
      done("");
    });
  }
  void answer() {
    for (auto& next : answers) next();
    answers.clear();
  }
};

class KeyringCallsTest : public testing::Test {
 protected:
  KeyringDouble keyring;
  std::vector<std::string> settled;
  PageCalls calls{"http://127.0.0.1:18763", [](std::string_view) { return std::string(); },
                  [this](std::string script) { settled.push_back(std::move(script)); }, &keyring};
  static constexpr const char* page = "http://127.0.0.1:18763/";
};

TEST_F(KeyringCallsTest, SavesReadsAndForgetsForThePageWhenTheKeyringAnswers) {
  calls.receive(R"({"call":1,"name":"desktopKeyringSave","args":["my \"key\"","gemini-2.5-flash"]})", page);
  calls.receive(R"({"call":2,"name":"desktopKeyringStatus","args":[]})", page);
  EXPECT_TRUE(settled.empty()) << "nothing is answered before the keyring has";
  keyring.answer();
  calls.receive(R"({"call":3,"name":"desktopKeyringRead","args":[]})", page);
  calls.receive(R"({"call":4,"name":"desktopKeyringForget","args":[]})", page);
  calls.receive(R"({"call":5,"name":"desktopKeyringRead","args":[]})", page);
  keyring.answer();
  EXPECT_EQ(settled, (std::vector<std::string>{
                         settle_script(1, ""),
                         resolve_script(2, R"({"available":true,"reason":"","saved":true})"),
                         resolve_script(3, R"({"key":"my \"key\"","model":"gemini-2.5-flash"})"),
                         settle_script(4, ""),
                         resolve_script(5, "null"),
                     }));
}

TEST_F(KeyringCallsTest, PassesTheKeyringsProblemOn) {
  keyring.problem = "Cannot create an item in a locked collection";
  calls.receive(R"({"call":1,"name":"desktopKeyringSave","args":["k",""]})", page);
  calls.receive(R"({"call":2,"name":"desktopKeyringRead","args":[]})", page);
  keyring.answer();
  EXPECT_EQ(settled, (std::vector<std::string>{settle_script(1, keyring.problem), settle_script(2, keyring.problem)}));
}

TEST_F(KeyringCallsTest, AnswersOnlyThePagesOwnOrigin) {
  keyring.saved = kestrava::platform::SavedKey{"secret", ""};
  for (const char* source : {"https://evil.example/", "http://127.0.0.1:18763.evil/", "about:blank", ""}) {
    calls.receive(R"({"call":1,"name":"desktopKeyringRead","args":[]})", source);
  }
  keyring.answer();
  EXPECT_TRUE(keyring.calls.empty());
  EXPECT_EQ(settled, std::vector<std::string>(4, settle_script(1, "The keyring can only be reached from the Kestrava page")));
}

TEST(PageCallsWithoutKeyring, RefusesTheKeyringsCalls) {
  std::vector<std::string> settled;
  PageCalls calls("http://127.0.0.1:18763", [](std::string_view) { return std::string(); },
                  [&settled](std::string script) { settled.push_back(std::move(script)); });
  calls.receive(R"({"call":1,"name":"desktopKeyringStatus","args":[]})", "http://127.0.0.1:18763/");
  EXPECT_EQ(settled, std::vector<std::string>{settle_script(1, "unknown host function")});
}

TEST(NavigationAllowed, KeepsTheWindowOnThePagesOrigin) {
  const std::string origin = "http://127.0.0.1:18763";
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:18763/", true},
      {"http://127.0.0.1:18763/THIRD_PARTY_NOTICES.txt", true},
      {"blob:http://127.0.0.1:18763/0c6a0f0e-5b1b-4a0e-9d3e-2f7c1d8e9a10", true},  // an export being saved
      {"https://example.org/", false},
      {"http://127.0.0.1:18763.example.org/", false},
      {"http://127.0.0.1:187630/", false},
      {"http://127.0.0.1:18763@example.org/", false},
      {"http://127.0.0.1:18763", false},
      {"blob:https://example.org/0c6a", false},
      {"blob:blob:http://127.0.0.1:18763/", false},
      {"about:srcdoc", true},  // a frame's own inline document (the search suggestions)
      {"about:srcdoc#top", false},
      {"about:blank", false},
      {"data:text/html,<p>hello", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& [address, allowed] : cases) EXPECT_EQ(navigation_allowed(address, origin), allowed) << address;
}

// The camera, the microphone and the location are for the page's own origin alone.
TEST(MayAskPermission, OnlyThePagesOwnOrigin) {
  const std::string origin = "http://127.0.0.1:18763";
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:18763/", true},
      {"http://127.0.0.1:18763", true},  // a runtime that names the origin alone
      {"http://127.0.0.1:18763/index.html?view=guide", true},
      {"http://localhost:18763/", false},
      {"http://127.0.0.1:18764/", false},
      {"https://127.0.0.1:18763/", false},
      {"http://127.0.0.1:18763.example.org/", false},
      {"http://127.0.0.1:18763@example.org/", false},
      {"blob:http://127.0.0.1:18763/0c6a", false},
      {"https://example.org/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& [address, allowed] : cases) EXPECT_EQ(may_ask_permission(address, origin), allowed) << address;
}

// A request for a new window: the notices get a window of the app, https links open outside, and
// nothing else opens anywhere, least of all a second copy of the app's page.
TEST(NewWindow, NoticesInTheAppHttpsOutsideTheRestNowhere) {
  const std::string origin = "http://127.0.0.1:18763";
  const std::pair<const char*, NewWindow> cases[] = {
      {"http://127.0.0.1:18763/THIRD_PARTY_NOTICES.txt", NewWindow::own_window},
      {"https://vertexaisearch.cloud.google.com/grounding-api-redirect/AUZIYQE8", NewWindow::outside},
      {"HTTPS://example.org/a b", NewWindow::outside},
      {"https://127.0.0.1:18763/", NewWindow::outside},  // another origin, for the browser to judge
      {"http://127.0.0.1:18763/", NewWindow::refused},
      {"http://127.0.0.1:18763", NewWindow::refused},
      {"http://127.0.0.1:18763/?view=guide", NewWindow::refused},
      {"http://127.0.0.1:18763/THIRD_PARTY_NOTICES.txt?x", NewWindow::refused},
      {"http://127.0.0.1:18763/THIRD_PARTY_NOTICES.txt#top", NewWindow::refused},
      {"http://127.0.0.1:18763/assets/THIRD_PARTY_NOTICES.txt", NewWindow::refused},
      {"http://127.0.0.1:18763.example.org/THIRD_PARTY_NOTICES.txt", NewWindow::refused},
      {"blob:http://127.0.0.1:18763/0c6a", NewWindow::refused},
      {"http://example.org/", NewWindow::refused},
      {"https://user@example.org/", NewWindow::refused},
      {"mailto:guide@example.org", NewWindow::refused},
      {"javascript:alert(1)", NewWindow::refused},
      {"about:blank", NewWindow::refused},
      {"", NewWindow::refused},
  };
  for (const auto& [address, choice] : cases) {
    EXPECT_EQ(new_window(address, origin, true), choice) << address;
    EXPECT_EQ(new_window(address, origin, false), NewWindow::refused) << address << ", not asked for by the user";
  }
}

}  // namespace
