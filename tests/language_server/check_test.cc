// A check gives way to the input: an edit that arrives while one runs makes
// its work stale, and only the newest text's diagnostics are published.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "language_server/language_server.h"

namespace {

using json = nlohmann::json;

// A server whose published diagnostics lists are kept, as JSON.
struct Server {
  std::vector<json> published;
  LanguageServer server{[this](const std::string& message) {
    const json parsed = json::parse(message);
    if (parsed.value("method", "") == "textDocument/publishDiagnostics")
      published.push_back(parsed["params"]);
  }};

  Server() {
    server.followWorkspace = false;
    server.Handle(json{{"jsonrpc", "2.0"},
                       {"id", 1},
                       {"method", "initialize"},
                       {"params", {{"capabilities", json::object()}}}}
                      .dump());
  }
  void Open(const std::string& text) {
    server.Handle(json{
        {"jsonrpc", "2.0"},
        {"method", "textDocument/didOpen"},
        {"params",
         {{"textDocument", {{"uri", "file:///lsp-check/a.asm"}, {"version", 1}, {"text", text}}}}}}
                      .dump());
  }
  void Change(const std::string& text) {
    server.Handle(json{{"jsonrpc", "2.0"},
                       {"method", "textDocument/didChange"},
                       {"params",
                        {{"textDocument", {{"uri", "file:///lsp-check/a.asm"}, {"version", 2}}},
                         {"contentChanges", {{{"text", text}}}}}}}
                      .dump());
  }
};

TEST(LanguageServerCheck, AnEditThatArrivesFirstSupersedesTheCheck) {
  // Interrupted after 0 questions: before the compile; after 1: between the
  // compile and the publishing.
  for (const int answered : {0, 1}) {
    Server s;
    s.Open("ADD ]\n");
    int asked = 0;
    s.server.Check([&] { return asked++ >= answered; });
    EXPECT_TRUE(s.published.empty()) << answered;
    EXPECT_TRUE(s.server.CheckPending()) << answered;
    s.Change("STOP\n");
    s.server.Check([] { return false; });
    ASSERT_EQ(s.published.size(), 1u) << answered;
    EXPECT_EQ(s.published[0]["uri"], "file:///lsp-check/a.asm");
    EXPECT_TRUE(s.published[0]["diagnostics"].empty()) << answered;
    EXPECT_FALSE(s.server.CheckPending());
  }
}

TEST(LanguageServerCheck, APublishingHeldBackGoesOutAtTheNextIdleCheck) {
  Server s;
  s.Open("ADD ]\n");
  int asked = 0;
  s.server.Check([&] { return asked++ >= 1; });
  ASSERT_TRUE(s.published.empty());
  // A request that changes nothing: the check only publishes.
  s.server.Check([] { return false; });
  ASSERT_EQ(s.published.size(), 1u);
  EXPECT_EQ(s.published[0]["diagnostics"].size(), 1u);
}

}  // namespace
