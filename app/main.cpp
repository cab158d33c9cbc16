// The program's entry: composes the windows (the shell builds them in app/).
#include <cstdio>

int main() {
  std::fprintf(stderr, "voderave: the windows are being built\n");
  return 1;
}
