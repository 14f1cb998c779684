/*
 * Drives the bridge from the page's side, with the native commands registered over fake services,
 * and checks both what the page gets back and what reached the dialog or the browser.
 * NativeFixture owns a bridge and the records its fakes write, while call() sends one command
 * through dispatch and hands back the answer. Access rules come first, then argument checks, file
 * writing and opening the store. The last test leaves the bridge out and checks how page messages
 * are read and how replies become script text.
 */
#include "bridge.h"

#include <gtest/gtest.h>

#include "native_commands.h"
#include "page_protocol.h"
#include "test_support.h"

namespace tendalia::host {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A caller that passes the sender check: the right window label and an address under the embedded
// origin. The path is an interface route, so the check must accept more than the root page.
constexpr Caller kMainPage{"main", "tendalia://localhost/reportes"};

// Turns the callback style of dispatch into a plain return value. The answer is a local captured
// by reference, so a handler has to respond before dispatch returns; a handler that keeps the Call
// for later would fail the expectation here. The events callback is left empty, as when the page
// passes no listener.
Reply call(const Bridge& bridge, const std::string& command, const json& args, const Caller& caller = kMainPage) {
  std::optional<Reply> answer;
  bridge.dispatch(caller, command, args, Call{[&answer](Reply reply) { answer = std::move(reply); }, {}});
  EXPECT_TRUE(answer.has_value()) << command << " never answered";
  return answer.value_or(Reply::failure("no answer"));
}

// The native commands over a save dialog that answers `chosen` and a browser that records what it
// was asked to open.
struct NativeFixture {
  // Read each time the dialog is asked, so a test can change it between calls. Empty stands for a
  // cancelled dialog.
  std::optional<std::filesystem::path> chosen;
  std::vector<std::string> dialog_names;
  std::vector<std::string> opened;
  // Empty means the browser opened; a text makes the open fail with that text.
  std::optional<std::string> browser_error;
  Bridge bridge;

  // The fakes capture `this` and are stored inside the fixture's own bridge, so a fixture must
  // stay where it was built: a copy's bridge would still write to the records of the original.
  NativeFixture() {
    add_native_commands(bridge, NativeServices{
                                    [this](const std::string& name) {
                                      dialog_names.push_back(name);
                                      return chosen;
                                    },
                                    [this](const std::string& url) {
                                      opened.push_back(url);
                                      return browser_error;
                                    },
                                    "https://tienda.tendalia.cl",
                                });
  }
};

// Each listed command is tried from both windows, since the same name must be refused when the
// label is not `main`.
TEST(Bridge, TheAccessListIsExactlyTheHostsCommands) {
  for (const char* command :
       {"save_report_file", "open_public_store", "plugin:updater|check", "plugin:updater|download",
        "plugin:updater|install", "plugin:updater|download_and_install", "plugin:process|restart"}) {
    EXPECT_TRUE(is_allowed_command("main", command)) << command;
    EXPECT_FALSE(is_allowed_command("other", command)) << command;
  }
  // Near misses show that names are compared whole and by exact case: a trailing blank, a trailing
  // newline and capitals each turn a listed command into an unlisted one.
  for (const char* command : {"plugin:fs|read_file", "plugin:shell|open", "plugin:updater|check ", "SAVE_REPORT_FILE",
                              "save_report_file\n", "", "plugin:process|exit"}) {
    EXPECT_FALSE(is_allowed_command("main", command)) << command;
  }
}

TEST(Bridge, RefusesCallsFromAnywhereButTheEmbeddedInterface) {
  NativeFixture fixture;
  for (const Caller caller : {Caller{"other", "tendalia://localhost/"}, Caller{"main", "https://evil.example/"},
                              Caller{"main", "tendalia://localhost.evil.example/"}, Caller{"main", "tendalia://other/"},
                              Caller{"main", "tendalia://localhost"}, Caller{"main", ""}}) {
    const Reply reply = call(fixture.bridge, "open_public_store", json::object(), caller);
    EXPECT_FALSE(reply.ok) << caller.window_label << " " << caller.page_uri;
  }
  // A refusal must come before the handler runs, not merely change the answer.
  EXPECT_TRUE(fixture.opened.empty());
  // The same command succeeds from the proper page, which proves that the refusals above were due
  // to the sender and not to the command.
  EXPECT_TRUE(call(fixture.bridge, "open_public_store", json::object()).ok);
}

// Two refusals with different texts: one from the access list, the other from looking up the
// handler. A command has to pass both to run.
TEST(Bridge, UnlistedAndUnavailableCommandsRejectWithAMessage) {
  NativeFixture fixture;
  EXPECT_EQ(call(fixture.bridge, "plugin:fs|read_file", {{"path", "/etc/passwd"}}).error,
            "command plugin:fs|read_file is not allowed");
  // Allowed but not registered in this bridge.
  EXPECT_EQ(call(fixture.bridge, "plugin:updater|check", json::object()).error,
            "command plugin:updater|check is not available in this build");
}

TEST(Bridge, SaveReportFileValidatesItsArgumentsBeforeTheDialog) {
  NativeFixture fixture;
  // Covers an argument value that is no object, a missing, null or ill-typed name, and byte lists
  // that are absent, text, an object, or hold something other than whole numbers from 0 to 255.
  // 256 and -1 sit just outside that range; `{{"0", 1}}` becomes a JSON object, not an array.
  const std::vector<json> bad{
      json::array(),
      json("informe.csv"),
      {{"bytes", {1, 2}}},
      {{"suggestedName", nullptr}, {"bytes", {1, 2}}},
      {{"suggestedName", 5}, {"bytes", {1, 2}}},
      {{"suggestedName", "informe.csv"}},
      {{"suggestedName", "informe.csv"}, {"bytes", "AQI="}},
      {{"suggestedName", "informe.csv"}, {"bytes", {{"0", 1}}}},
      {{"suggestedName", "informe.csv"}, {"bytes", {1, 256}}},
      {{"suggestedName", "informe.csv"}, {"bytes", {1, -1}}},
      {{"suggestedName", "informe.csv"}, {"bytes", {1, 1.5}}},
      {{"suggestedName", "informe.csv"}, {"bytes", {1, "2"}}},
      {{"suggestedName", "informe.csv"}, {"bytes", {1, nullptr}}},
      {{"suggestedName", "informe.csv"}, {"bytes", {true}}},
  };
  for (const auto& args : bad) {
    const Reply reply = call(fixture.bridge, "save_report_file", args);
    EXPECT_FALSE(reply.ok) << args;
    // The access refusals do not contain the word "argument", so this tells a parse error from a
    // command that was refused earlier for another reason.
    EXPECT_TRUE(reply.error.find("argument") != std::string::npos) << reply.error;
  }
  EXPECT_TRUE(fixture.dialog_names.empty());
}

// Runs one target through overwriting, emptying, cancelling and a failing write. The steps share
// the fixture and the file, so their order matters.
TEST(Bridge, SaveReportFileWritesTheChosenFileWhole) {
  TempDir dir;
  NativeFixture fixture;
  const auto target = dir / "reporte.csv";
  // Longer than both reports written below, so a write that did not truncate would leave old bytes
  // after the new ones.
  write_file(target, "an older and much longer report that must leave no tail behind");
  fixture.chosen = target;

  const Reply written =
      call(fixture.bridge, "save_report_file", {{"suggestedName", "Informe marzo.csv"}, {"bytes", {0, 65, 255, 10}}});
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_EQ(written.value, true);
  EXPECT_EQ(fixture.dialog_names, std::vector<std::string>{"Informe marzo.csv"});
  // The explicit length 4 is needed because the expected content starts with a NUL, which would
  // end a plain C string at once. The bytes 0, 65, 255, 10 also show that nothing is converted as
  // text or as line ends.
  EXPECT_EQ(read_file(target), std::string("\0A\xff\n", 4));

  // An empty byte list is valid, unlike a missing one, and leaves a file of length zero.
  EXPECT_EQ(call(fixture.bridge, "save_report_file", {{"suggestedName", "vacío.pdf"}, {"bytes", json::array()}}).value,
            true);
  EXPECT_EQ(read_file(target), "");

  // Cancelling answers false and touches nothing.
  write_file(target, "kept");
  fixture.chosen.reset();
  EXPECT_EQ(call(fixture.bridge, "save_report_file", {{"suggestedName", "x.pdf"}, {"bytes", {1}}}).value, false);
  EXPECT_EQ(read_file(target), "kept");

  // A write that fails answers the system's description of why.
  fixture.chosen = dir / "no-such-folder" / "x.pdf";
  // The parent folder does not exist, so the file cannot be created; the expected text is the
  // system's wording for that error.
  const Reply failed = call(fixture.bridge, "save_report_file", {{"suggestedName", "x.pdf"}, {"bytes", {1}}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "No such file or directory");
}

// The command takes no arguments but accepts any object, so a `url` sent by the page is ignored
// and both calls open the configured address. An array is refused because it is not an object.
TEST(Bridge, OpenPublicStoreOpensOnlyTheBuiltInAddress) {
  NativeFixture fixture;
  EXPECT_TRUE(call(fixture.bridge, "open_public_store", json::object()).value.is_null());
  EXPECT_TRUE(call(fixture.bridge, "open_public_store", {{"url", "file:///etc/passwd"}}).ok);
  EXPECT_EQ(fixture.opened, (std::vector<std::string>{"https://tienda.tendalia.cl", "https://tienda.tendalia.cl"}));
  EXPECT_FALSE(call(fixture.bridge, "open_public_store", json::array()).ok);

  fixture.browser_error = "Failed to execute child process “xdg-open” (No such file or directory)";
  // The browser's text must reach the page unchanged.
  EXPECT_EQ(call(fixture.bridge, "open_public_store", json::object()).error, *fixture.browser_error);
}

TEST(PageProtocol, ReadsCallsAndAnswersThroughTheEscaper) {
  const auto parsed = parse_page_call(R"({"id":3,"command":"open_public_store","args":{"a":1}})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->id, 3u);
  EXPECT_EQ(parsed->command, "open_public_store");
  EXPECT_EQ(parsed->args, json({{"a", 1}}));
  // Missing arguments become an empty object, so parsers that require an object still accept the
  // call.
  EXPECT_EQ(parse_page_call(R"({"id":4})")->args, json::object());
  // A command that is not text becomes the empty name, which the access list refuses. The id
  // survives, so the page can still be answered.
  EXPECT_EQ(parse_page_call(R"({"id":4,"command":7})")->command, "");
  // Without a whole, non-negative id there is no call to settle, so these messages give no result
  // at all.
  for (const char* message : {"", "[]", "null", R"({"command":"x"})", R"({"id":-1,"command":"x"})",
                              R"({"id":"1","command":"x"})", R"({"id":1.5,"command":"x"})"}) {
    EXPECT_FALSE(parse_page_call(message)) << message;
  }
  EXPECT_EQ(settle_script(9, Reply::failure("</script>")),
            R"(window.__TENDALIA_HOST_REPLY__.settle(9,false,"\u003c/script\u003e");)");
  EXPECT_EQ(settle_script(2, Reply::success(true)), "window.__TENDALIA_HOST_REPLY__.settle(2,true,true);");
  EXPECT_EQ(event_script(5, {{"event", "Finished"}}),
            R"(window.__TENDALIA_HOST_REPLY__.emit(5,{"event":"Finished"});)");
}

}  // namespace
}  // namespace tendalia::host
