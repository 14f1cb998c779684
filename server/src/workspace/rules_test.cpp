/*
 * Checks the rules for new businesses, shop settings and new people with tables of inputs and
 * expected outcomes, all on plain values and without a database. A rule that refuses with an Error
 * is compared by its code through CodeOf, while the rule for new users answers a sentence, so only
 * its presence is compared. The rows sit on both sides of each limit they probe, so a changed
 * limit shows up as one failing row. Failure messages print the input, cut short where it can be
 * long.
 */
#include "workspace/rules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tendalia::workspace {
namespace {

// No problem becomes an empty code, so accepted and refused rows fit the same comparison.
std::string CodeOf(const std::optional<Error>& problem) { return problem ? problem->code : ""; }

TEST(WorkspaceRules, NewBusinesses) {
  struct Case {
    NewBusiness business;
    bool rut_required;
    std::string refusal;  // empty: accepted
  };
  // One byte over kMaxNameLength, the smallest length that must be refused.
  const std::string long_name(201, 'a');
  // The first row is the accepted model and the refused rows spoil one thing in it. Its check
  // digit follows modulo 11: the digits of 12345678, weighted from the right by 2 to 7 and then 2
  // and 3, add up to 138; 138 mod 11 is 6, and 11 - 6 gives 5. The rows ending in 9 are therefore
  // invalid.
  const std::vector<Case> cases = {
      {{"Kiosko", "Kiosko SpA", "12.345.678-5"}, true, ""},
      {{"Kiosko", "Kiosko SpA", ""}, false, ""},  // the command line may leave the RUT for later
      {{"Kiosko", "Kiosko SpA", ""}, true, "INVALID_RUT"},
      {{"Kiosko", "Kiosko SpA", "12.345.678-9"}, false, "INVALID_RUT"},  // given, so checked
      {{"", "Kiosko SpA", "12.345.678-5"}, true, "INVALID_INPUT"},
      {{"Kiosko", "", "12.345.678-5"}, true, "INVALID_INPUT"},
      {{long_name, "Kiosko SpA", "12.345.678-5"}, true, "INVALID_INPUT"},
      // Bytes, not characters: 101 "ñ" take 202 bytes.
      {{"Kiosko",
        [] {
          std::string s;
          for (int i = 0; i < 101; ++i) s += "ñ";
          return s;
        }(),
        "12.345.678-5"},
       true,
       "INVALID_INPUT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CodeOf(NewBusinessProblem(c.business, c.rut_required)), c.refusal)
        << c.business.trade_name.substr(0, 20) << " / " << c.business.legal_name.substr(0, 20) << " / "
        << c.business.rut;
  }
}

TEST(WorkspaceRules, SlugsKeepWhatIsReadable) {
  // Accented letters fall back to their base letter, while a name with nothing to fall back on
  // becomes "tienda". The last two rows test the cut at 40: the first loses its final four
  // characters, and in the second nine groups of four fill 36, leaving room for "1234".
  const std::pair<const char*, const char*> cases[] = {
      {"Tendalia Demo", "tendalia-demo"},
      {"  Almacén Don Pepe!! ", "almacen-don-pepe"},
      {"Panadería Ñuble Ü", "panaderia-nuble-u"},
      {"---", "tienda"},
      {"", "tienda"},
      {"ÑÑÑ", "nnn"},
      {"日本", "tienda"},
      {"a123456789b123456789c123456789d123456789e123", "a123456789b123456789c123456789d123456789"},
      {"abc def ghi jkl mno pqr stu vwx yz0 12345 6", "abc-def-ghi-jkl-mno-pqr-stu-vwx-yz0-1234"},
  };
  for (const auto& [name, slug] : cases) EXPECT_EQ(SlugBase(name), slug) << name;
}

TEST(WorkspaceRules, VatRatesHaveAtMostTwoDecimals) {
  // 19.99 has no exact binary form, so 100 times it need not be exactly 1999 and the rule has to
  // round, not truncate. NaN and 1e300 must be refused before any conversion, since neither fits
  // an int64_t.
  const std::pair<double, std::optional<int64_t>> cases[] = {
      {19, 1900},   {0, 0},      {100, 10000}, {19.99, 1999}, {0.01, 1},          {10.5, 1050},
      {19.999, {}}, {-0.01, {}}, {100.01, {}}, {0.001, {}},   {std::nan(""), {}}, {1e300, {}},
  };
  for (const auto& [rate, hundredths] : cases) EXPECT_EQ(VatHundredths(rate), hundredths) << rate;
}

TEST(WorkspaceRules, Settings) {
  // The least that is accepted: both names and a rate, with the optional fields left unsent.
  const SettingsChange good{.trade_name = "Kiosko", .legal_name = "Kiosko SpA", .vat_rate = 19};
  EXPECT_FALSE(SettingsProblem(good));
  struct Case {
    const char* why;
    SettingsChange change;
  };
  // Edits a copy of the good settings, so a refusal can only come from the field that the case
  // touched.
  auto with = [&](auto edit) {
    SettingsChange c = good;
    edit(c);
    return c;
  };
  // 19.005 is 1900.5 hundredths, half a unit away from a whole number.
  const Case refused[] = {
      {"no trade name", with([](auto& c) { c.trade_name = ""; })},
      {"no legal name", with([](auto& c) { c.legal_name = ""; })},
      {"bad e-mail", with([](auto& c) { c.email = "no-es-correo"; })},
      {"vat over 100", with([](auto& c) { c.vat_rate = 101; })},
      {"vat with three decimals", with([](auto& c) { c.vat_rate = 19.005; })},
      {"long address", with([](auto& c) { c.address = std::string(201, 'x'); })},
      {"long footer", with([](auto& c) { c.receipt_footer = std::string(2001, 'x'); })},
      // Scale labels: prefixes 20 to 29 only, a code that leaves the value digits, weight or price.
      {"scale prefix 19", with([](auto& c) {
         c.scale_label_prefixes = {{"20", "19"}};
       })},
      {"scale prefix of one digit", with([](auto& c) { c.scale_label_prefixes = {{"2"}}; })},
      {"scale prefix with a blank", with([](auto& c) { c.scale_label_prefixes = {{"2 "}}; })},
      {"scale code of 2 digits", with([](auto& c) { c.scale_label_code_length = 2; })},
      {"scale code of 8 digits", with([](auto& c) { c.scale_label_code_length = 8; })},
      {"scale value unknown", with([](auto& c) { c.scale_label_value = "units"; })},
  };
  for (const auto& c : refused) EXPECT_EQ(CodeOf(SettingsProblem(c.change)), "INVALID_INPUT") << c.why;
  // Exactly kMaxTextLength bytes, so the limit itself is still allowed.
  EXPECT_FALSE(SettingsProblem(with([](auto& c) {
    c.email = "caja@kiosko.cl";
    c.receipt_footer = std::string(2000, 'x');
  })));
  // Prefixes may arrive out of order. A code of 7 digits is the longest allowed and leaves 3 of
  // the 10 shared digits for the value.
  EXPECT_FALSE(SettingsProblem(with([](auto& c) {
    c.scale_label_prefixes = {{"29", "20"}};
    c.scale_label_code_length = 7;
    c.scale_label_value = "price";
  })));
  // The vector is spelled out because assigning {} would leave the optional empty, which means
  // "not sent" and not "no prefixes".
  EXPECT_FALSE(SettingsProblem(with([](auto& c) {
    c.scale_label_prefixes = std::vector<std::string>{};  // no scale
    c.scale_label_code_length = 3;
  })));
}

TEST(WorkspaceRules, ScalePrefixesStoredOnceInOrder) {
  EXPECT_EQ(ScalePrefixesText({"23", "20", "23"}), "20,23");
  EXPECT_EQ(ScalePrefixesText({}), "");
  EXPECT_EQ(ScalePrefixesOf("20,23"), (std::vector<std::string>{"20", "23"}));
  // An empty text must give no prefixes at all, not a list with one blank entry.
  EXPECT_TRUE(ScalePrefixesOf("").empty());
}

TEST(WorkspaceRules, NewUsers) {
  // "Jo" and "J" mark the minimum of two characters from both sides.
  const std::pair<NewUser, bool> cases[] = {
      {{"Ana Pérez", "ana@tienda.cl", "cashier"}, true},
      {{"Jo", "jo@tienda.cl", "viewer"}, true},
      {{"J", "j@tienda.cl", "viewer"}, false},            // too short
      {{"Ana\tPérez", "ana@tienda.cl", "admin"}, false},  // a tab is no name character
      {{"Ana Pérez", "ana@", "admin"}, false},            // e-mail
      {{"Ana Pérez", "ana@tienda.cl", "owner"}, false},   // unknown role
      {{std::string(201, 'a'), "a@tienda.cl", "admin"}, false},
  };
  for (const auto& [user, accepted] : cases) {
    EXPECT_EQ(!NewUserProblem(user), accepted) << user.full_name.substr(0, 20) << " " << user.email << " " << user.role;
  }
}

}  // namespace
}  // namespace tendalia::workspace
