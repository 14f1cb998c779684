#pragma once
#include <httplib.h>

#include "core/context.h"

namespace tendalia::auth {

// The authentication service under /auth/v1.
void RegisterRoutes(httplib::Server& server, Services& services);

}  // namespace tendalia::auth
