// tsumugi-pack: the authoring tool's entry point; the logic lives in pack.cpp and unpack.cpp.
#include <iostream>
#include <string>
#include <vector>

#include "pack.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tsumugi::pack::packMain(std::move(args), std::cout, std::cerr);
}
