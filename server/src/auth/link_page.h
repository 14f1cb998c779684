#pragma once
// The small page an e-mailed one-time link opens. Mail scanners and link previews fetch links
// before people do, so opening the address only shows this page; its button posts the token back,
// and only that request uses the link up.

#include <string>

namespace tendalia::auth {

struct LinkPageView {
  std::string token;
  std::string type;  // "recovery" or "invite"
  std::string redirect_to;
};

// The page's policy: nothing runs, only its own style applies, no other site may frame it.
std::string LinkPagePolicy(const std::string& nonce);
// The page itself. Every way to continue from it (the button, and any link into the desktop
// program) is built here.
std::string LinkPage(const LinkPageView& view, const std::string& nonce);

// The page of the "No conozco este negocio" link a person added to a business receives: it asks
// first (opening it removes nothing), then says it is done; a dead link says so. `business` is
// the business's name, `token` the link's own.
enum class DeclineStep { kAsk, kDone, kDead };
std::string DeclinePage(DeclineStep step, const std::string& business, const std::string& token,
                        const std::string& nonce);

}  // namespace tendalia::auth
