// SPDX-License-Identifier: MIT
// make_demo_swf GID OUT.swf — writes the dev platform's demo game for a game
// id, as the dev server serves it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tools/swf/demo_game.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_demo_swf GID OUT.swf\n");
    return 2;
  }
  char* end = nullptr;
  const long gid = std::strtol(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || gid < 0 || gid > 1000000) {
    std::fprintf(stderr, "make_demo_swf: bad game id \"%s\"\n", argv[1]);
    return 2;
  }
  const std::string swf = box::swf::DemoGameSwf(static_cast<int>(gid));
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(swf.data(), static_cast<std::streamsize>(swf.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_demo_swf: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
