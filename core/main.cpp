// The vornik program: plays a compiled project.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fprintf(stderr, "vornik: no project runner in this build yet\n");
  return 2;
}
