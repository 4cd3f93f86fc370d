// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace box::platform {

// Full path of the running executable (UTF-8); empty when unknown.
std::string ExecutablePath();

}  // namespace box::platform
