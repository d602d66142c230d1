// The machine's environment in use: the process uses one at a time, the Wine prefix it runs in unless
// another was put in place (tests put a fake one there).
#pragma once

#include "environment/SystemEnvironment.h"

#include <memory>

// The environment in use; at first use, the Wine prefix of the process's environment.
const TSystemEnvironment& SystemEnvironment();
// Puts an environment in place and returns the one it replaces; nullptr goes back to the default.
std::shared_ptr<const TSystemEnvironment> SetSystemEnvironment(
    std::shared_ptr<const TSystemEnvironment> environment);
