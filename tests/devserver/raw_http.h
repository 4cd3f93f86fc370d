// SPDX-License-Identifier: MIT
// Test helper: sends bytes exactly as given to a loopback port and reads the
// answer until the server closes the connection.
#pragma once

#include <string>

namespace box::test {

std::string RawHttpExchange(int port, const std::string& request_bytes);

}  // namespace box::test
