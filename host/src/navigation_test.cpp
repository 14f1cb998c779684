/*
 * Runs a table of addresses through `navigation_target`, once as ordinary navigation and once as a
 * request for a new window. Each row gives the address and the two expected targets. Only the
 * interface's own addresses differ between the columns, because a new window is never made for
 * them.
 */
#include "navigation.h"

#include <gtest/gtest.h>

#include <string>

namespace tendalia::host {
namespace {

TEST(Navigation, OnlyTheInterfaceLoadsInTheWindowAndTheSystemGetsWebPhoneAndMail) {
  using enum NavigationTarget;
  // Near misses matter most here. "https:evil" has an allowed scheme but no "://", "/ventas" has
  // no scheme at all, and "tendalia:verify" lacks the origin's "//localhost", so all three go
  // nowhere.
  const struct {
    std::string uri;
    NavigationTarget same_window, new_window;
  } cases[] = {
      {"tendalia://localhost/", kWindow, kNowhere},
      {"tendalia://localhost", kWindow, kNowhere},
      {"tendalia://localhost/ventas/historial?x=1#y", kWindow, kNowhere},
      {"TENDALIA://LOCALHOST/reportes", kWindow, kNowhere},
      {"about:blank", kWindow, kNowhere},
      {"blob:tendalia://localhost/4f1c", kWindow, kNowhere},
      {"https://wa.me/?text=Pedido%201042", kSystem, kSystem},
      {"http://127.0.0.1:54321/pagos/sandbox/abc", kSystem, kSystem},
      {"HTTPS://tienda.example/tienda/kiosko", kSystem, kSystem},
      {"tel:+56912345678", kSystem, kSystem},
      {"mailto:ventas@tienda.cl?subject=Pedido", kSystem, kSystem},
      // Other hosts on the interface's scheme, and what only looks like its origin.
      {"tendalia://localhost.example/", kNowhere, kNowhere},
      {"tendalia://localhost@example.com/", kNowhere, kNowhere},
      {"tendalia:verify?token=abc&type=recovery", kNowhere, kNowhere},
      {"blob:https://example.com/4f1c", kNowhere, kNowhere},
      // Handing these to the system could start whatever it associates with them.
      {"file:///etc/passwd", kNowhere, kNowhere},
      {"javascript:alert(1)", kNowhere, kNowhere},
      {"data:text/html,<p>x</p>", kNowhere, kNowhere},
      {"smb://server/share", kNowhere, kNowhere},
      {"https:evil", kNowhere, kNowhere},
      {"about:config", kNowhere, kNowhere},
      {"", kNowhere, kNowhere},
      {"/ventas", kNowhere, kNowhere},
  };
  // All rows share these two expectations, so the address is added to the message to show which
  // one failed.
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_target(c.uri, false), c.same_window) << c.uri;
    EXPECT_EQ(navigation_target(c.uri, true), c.new_window) << c.uri << " (new window)";
  }
}

}  // namespace
}  // namespace tendalia::host
