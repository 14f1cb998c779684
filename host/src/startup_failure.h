// Telling the person why the program could not start. Started from the desktop menu there is no
// terminal to read an error stream on, so a display gets a message window too.
#pragma once

#include <string>

namespace tendalia::host {

// Writes `sentence` to the error stream and, when a display can be opened, shows it in a native
// message window titled `title`, returning once the person closes it.
void report_startup_failure(const std::string& sentence, const std::string& title);

}  // namespace tendalia::host
