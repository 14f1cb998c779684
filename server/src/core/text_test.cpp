#include "core/text.h"

#include <gtest/gtest.h>

namespace tendalia {
namespace {

TEST(Text, WhatTypedTextMayHold) {
  struct Case {
    std::string text;
    TextShape shape;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"Pan amasado", TextShape::kLine, true},
      {"Ñandú, café y pingüino", TextShape::kLine, true},
      {"Línea 1\nLínea 2\r\n\tfin", TextShape::kLines, true},
      {"Línea 1\nLínea 2", TextShape::kLine, false},  // one-line fields take no line breaks
      {"tab\there", TextShape::kLine, false},
      {std::string("a\0b", 3), TextShape::kLines, false},
      {"\x7f", TextShape::kLines, false},
      {"\xc2\x85", TextShape::kLines, false},           // C1 next-line
      {"\xef\xbb\xbfPan", TextShape::kLine, false},     // byte-order mark
      {"Pan\xe2\x80\xaegnp", TextShape::kLine, false},  // right-to-left override
      {"Pan\xe2\x81\xa6x", TextShape::kLine, false},    // left-to-right isolate
      {"a\xe2\x80\xa8"
       "b",
       TextShape::kLines, false},                        // line separator
      {"\xff", TextShape::kLine, false},                 // not UTF-8
      {"\xc0\xaf", TextShape::kLine, false},             // overlong "/"
      {"\xed\xa0\x80", TextShape::kLine, false},         // a lone surrogate
      {"\xe2\x82", TextShape::kLine, false},             // cut short
      {"\xf0\x9f\x8d\x9e pan", TextShape::kLine, true},  // emoji are text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!TextProblem(c.text, c.shape, 200).has_value(), c.accepted) << c.text;
  }
}

TEST(Text, LengthsCountCharactersNotBytes) {
  std::string enes;
  for (int i = 0; i < 200; ++i) enes += "ñ";
  EXPECT_FALSE(TextProblem(enes, TextShape::kLine, 200));
  const auto fault = TextProblem(enes + "ñ", TextShape::kLine, 200);
  ASSERT_TRUE(fault);
  EXPECT_TRUE(fault->too_long);
}

TEST(Text, VisibleLengthSkipsBlanksAndInvisibleMarks) {
  EXPECT_EQ(VisibleLength("Pan"), 3u);
  EXPECT_EQ(VisibleLength("  ñu  "), 2u);
  EXPECT_EQ(VisibleLength("\xe2\x80\x8b\xe2\x80\x8b"), 0u);  // zero-width spaces
  EXPECT_EQ(VisibleLength("\xc2\xa0"
                          "a"),
            1u);  // no-break space
  EXPECT_EQ(VisibleLength(std::string("\0\0", 2)), 0u);
}

TEST(Text, HtmlEscapeLeavesNoMarkup) {
  EXPECT_EQ(HtmlEscape(R"(<script>"a" & 'b'</script>)"),
            "&lt;script&gt;&quot;a&quot; &amp; &#39;b&#39;&lt;/script&gt;");
}

}  // namespace
}  // namespace tendalia
