// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

namespace box {

// The folder that holds the running executable, without a trailing
// separator. Computed on first use; read-only afterwards.
const std::filesystem::path& ProgramDir();

// Points ProgramDir somewhere else; for tests that need a program folder of
// their own. Call before anything reads it.
void SetProgramDirForTest(const std::filesystem::path& dir);

}  // namespace box
