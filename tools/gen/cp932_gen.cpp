// Placeholder until the CP932 table generator lands.
#include <cstdio>
int main(int argc, char** argv) { FILE* f = std::fopen(argv[1], "w"); std::fclose(f); return argc < 2; }
