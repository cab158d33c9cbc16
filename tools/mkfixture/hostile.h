#pragma once
#include <filesystem>

namespace mkfixture {

namespace fs = std::filesystem;

// Writes the hostile files into <folder>/hostile/ from clips already in folder; returns how many
// were written. Throws std::runtime_error on failure.
int WriteHostileFiles(const fs::path& folder);

}  // namespace mkfixture
