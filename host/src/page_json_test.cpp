#include "page_json.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "bridge.h"
#include "page_protocol.h"

namespace tendalia::host {
namespace {

using nlohmann::json;

// Texts that would run script if pasted into a page unescaped: in a script block, in a string
// literal of either quote, in a template literal, or across a line separator.
const std::vector<std::string> kHostile{
    "</script><script>globalThis.pwned = 1</script>",
    "\"); globalThis.pwned = 1; (\"",
    "'); globalThis.pwned = 1; ('",
    "${globalThis.pwned = 1}`; globalThis.pwned = 1; `",
    "\\\"); globalThis.pwned = 1; //",
    "line\u2028separator\u2029paragraph",
    "<!-- <script> --> & &amp; \x01\x1f\x7f",
    "ñandú €5.990 — 🛒",
};

// Evaluates the script the host would send, in a real JavaScript engine, with a stand-in for the
// bridge's reply side that keeps what it was given.
std::string settled_value(const std::string& script) {
  JSCContext* context = jsc_context_new();
  JSCValue* ignored = jsc_context_evaluate(
      context,
      "globalThis.window = globalThis; globalThis.received = undefined;"
      "window.__TENDALIA_HOST_REPLY__ = { settle: (id, ok, value) => { received = JSON.stringify(value); },"
      "                                   emit: (id, event) => { received = JSON.stringify(event); } };",
      -1);
  g_object_unref(ignored);
  JSCValue* result = jsc_context_evaluate(context, script.c_str(), static_cast<gssize>(script.size()));
  g_object_unref(result);
  JSCException* exception = jsc_context_get_exception(context);
  EXPECT_EQ(exception, nullptr) << (exception ? jsc_exception_get_message(exception) : "");
  JSCValue* pwned = jsc_context_evaluate(context, "String(globalThis.pwned)", -1);
  char* pwned_text = jsc_value_to_string(pwned);
  EXPECT_STREQ(pwned_text, "undefined") << script;
  g_free(pwned_text);
  g_object_unref(pwned);
  JSCValue* received = jsc_context_evaluate(context, "received", -1);
  char* text = jsc_value_to_string(received);
  std::string out = text;
  g_free(text);
  g_object_unref(received);
  g_object_unref(context);
  return out;
}

TEST(PageJson, HostileTextsArriveAsDataAndRunNothing) {
  for (const auto& text : kHostile) {
    const json value{{"body", text}, {"nested", json::array({text, {{"k", text}}})}};
    EXPECT_EQ(json::parse(settled_value(settle_script(1, Reply::success(value)))), value) << text;
    EXPECT_EQ(json::parse(settled_value(settle_script(1, Reply::failure(text)))), json(text)) << text;
    EXPECT_EQ(json::parse(settled_value(event_script(1, {{"event", text}}))), json({{"event", text}})) << text;
  }
}

TEST(PageJson, OutputIsAsciiWithoutMarkupCharacters) {
  for (const auto& text : kHostile) {
    const std::string out = page_json(text);
    for (const char c : out) {
      EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f) << out;
      EXPECT_TRUE(c != '<' && c != '>' && c != '&' && c != '\'') << out;
    }
    EXPECT_EQ(json::parse(out), json(text));
  }
}

TEST(PageJson, InvalidUtf8IsReplacedNotPassedThrough) {
  EXPECT_EQ(page_json(std::string("a\xff\xfe"
                                  "b")),
            R"("a\ufffd\ufffdb")");
}

}  // namespace
}  // namespace tendalia::host
