// The playground's language server: messages in, a JSON array of the
// messages it sends out, checks that leave the console's machine and
// console as they were, and a message of the wrong shape answered, not
// fatal.

#include "playground/editor_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "machine/cell_machine.h"
#include "playground/playground.h"
#include "test_util.h"

namespace {

using json = nlohmann::json;

// Reads the reply back by pointer and size and parses it at once. A message without an answer
// still has to leave a JSON array, since parse throws on empty text.
json Send(const json& message) {
  const std::string text = message.dump();
  veldrin_lsp_message(text.data(), static_cast<int32_t>(text.size()));
  return json::parse(std::string(veldrin_lsp_text(), static_cast<size_t>(veldrin_lsp_text_size())));
}

// Diagnostics come out through the same text as replies, and that text covers the latest call
// only: a second check in a row gives an empty array.
json Check() {
  veldrin_lsp_check();
  return json::parse(std::string(veldrin_lsp_text(), static_cast<size_t>(veldrin_lsp_text_size())));
}

// Built from the current directory, so call it only after the change to the scratch directory.
std::string Uri(const std::string& name) {
  return "file://" + (std::filesystem::current_path() / name).string();
}

// The text travels inside the message, so the named file need not exist on disk; other.asm never
// does.
json Open(const std::string& name, const std::string& text) {
  return Send(
      {{"jsonrpc", "2.0"},
       {"method", "textDocument/didOpen"},
       {"params",
        {{"textDocument",
          {{"uri", Uri(name)}, {"languageId", "veldrin"}, {"version", 1}, {"text", text}}}}}});
}

TEST(EditorServerTest, ChecksWithoutTouchingTheConsole) {
  ScratchDirectory directory{"veldrin-editor-server-"};
  ASSERT_FALSE(directory.path().empty());
  WorkingDirectoryChange change{directory.path()};
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // console compiles it.
  std::ofstream("main.asm") << "OUTPUT a\nSTOP\na: CITE 'a'\n";

  veldrin_start(1);
  veldrin_clear();
  const std::string compile = "Cmain.asm";
  veldrin_line(compile.data(), static_cast<int32_t>(compile.size()));
  // Drops what the compile printed, so that the zero sizes expected further down measure the
  // language server alone.
  veldrin_clear();
  // A copy of the whole store, taken while it holds the compiled program; ip and trace are then
  // set to values that can be recognized afterwards.
  const std::vector<Cell> cells(machine.cells, machine.cells + machine.capacity);
  machine.ip = 7;
  machine.debugMode = true;

  const json initialized =
      Send({{"jsonrpc", "2.0"},
            {"id", 1},
            {"method", "initialize"},
            {"params", {{"processId", nullptr}, {"capabilities", json::object()}}}});
  ASSERT_EQ(initialized.size(), 1u) << initialized.dump();
  EXPECT_EQ(initialized[0]["id"], 1);
  EXPECT_TRUE(initialized[0]["result"].contains("capabilities"));
  // A notification carries no id and gets no response.
  EXPECT_EQ(Send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}}),
            json::array());

  // Another program of many cells, one line of it faulty, compiled by the
  // check.
  std::string other;
  for (int i = 0; i < 100; ++i)
    other += "ADD one, one\n";
  other += "COPY nowhere, one\nSTOP\none: CITE 1\n";
  // Opening only records the text; its diagnostics wait for the check.
  EXPECT_EQ(Open("other.asm", other), json::array());
  const json published = Check();
  ASSERT_EQ(published.size(), 1u) << published.dump();
  EXPECT_EQ(published[0]["method"], "textDocument/publishDiagnostics");
  const json& diagnostics = published[0]["params"]["diagnostics"];
  ASSERT_EQ(diagnostics.size(), 1u) << diagnostics.dump();
  EXPECT_EQ(diagnostics[0]["range"]["start"]["line"], 100);
  EXPECT_EQ(Check(), json::array()) << "nothing is left to check";

  EXPECT_TRUE(std::equal(cells.begin(), cells.end(), machine.cells));
  EXPECT_EQ(machine.ip, 7);
  EXPECT_TRUE(machine.debugMode);
  EXPECT_EQ(veldrin_text_size(kVeldrinConsole), 0);
  EXPECT_EQ(veldrin_text_size(kVeldrinDiagnostics), 0);
  // The machine is global and no fixture resets it here, so the trace is switched off by hand.
  machine.debugMode = false;

  // Text that is no JSON gets an error response, and the server goes on.
  const std::string garbage = "{not json";
  // The result is 0 while the server goes on and 1 once it has taken the exit message.
  EXPECT_EQ(veldrin_lsp_message(garbage.data(), static_cast<int32_t>(garbage.size())), 0);
  const json answer =
      json::parse(std::string(veldrin_lsp_text(), static_cast<size_t>(veldrin_lsp_text_size())));
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_TRUE(answer[0].contains("error"));
  const json hover = Send({{"jsonrpc", "2.0"},
                           {"id", 2},
                           {"method", "textDocument/hover"},
                           {"params",
                            {{"textDocument", {{"uri", Uri("other.asm")}}},
                             {"position", {{"line", 100}, {"character", 1}}}}}});
  ASSERT_EQ(hover.size(), 1u);
  EXPECT_NE(hover[0]["result"]["contents"]["value"].get<std::string>().find("COPY"),
            std::string::npos);

  // After shutdown and exit the server takes nothing more.
  Send({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "shutdown"}});
  // Sent without the helper, which would discard the return value tested here.
  const std::string exit = json{{"jsonrpc", "2.0"}, {"method", "exit"}}.dump();
  EXPECT_EQ(veldrin_lsp_message(exit.data(), static_cast<int32_t>(exit.size())), 1);
  // A request with an id would otherwise be answered, so the empty array shows that the server has
  // ended.
  EXPECT_EQ(Send({{"jsonrpc", "2.0"}, {"id", 4}, {"method", "shutdown"}}), json::array());
  veldrin_stop();
  veldrin_clear();
}

}  // namespace
