// The program's run routine: builds the window from the fixed configuration, registers the
// commands, runs the event loop and, when asked, starts itself again.
#pragma once

#include <string>
#include <string_view>

#include "app_config.h"
#include "embedded_files.h"
#include "platform.h"

namespace tendalia::host {

struct AppConfig {
  AppIdentity identity;
  BuildSettings settings;
  EmbeddedTable interface_files;
  EmbeddedTable icons;
};

// Returns the exit status; throws (StartupError and others) when the program cannot start.
int run_app(const AppConfig& config, int argc, char** argv);

}  // namespace tendalia::host
