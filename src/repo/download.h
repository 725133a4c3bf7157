#pragma once

#include <string>

namespace kelpforge::repo {

// Once per process, before any other thread or download exists.
void initNetwork();

}  // namespace kelpforge::repo
