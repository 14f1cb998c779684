#pragma once
#include "core/context.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace tendalia::auth {

// The authentication service under /auth/v1.
void RegisterRoutes(httplib::Server& server, Services& services);

}  // namespace tendalia::auth
