// vornikc: the command line.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/vornikc/compile.h"
#include "tools/vornikc/listing.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string dir = argv[2];
  vornikc::SourceReader read = [&](const std::string& path, std::string* text) {
    std::ifstream in(dir + "/" + path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
  };
  vornikc::Diagnostics diags;
  vornikc::CompiledProject project;
  bool ok = vornikc::CompileProject("main.vks", read, diags, &project);
  std::fputs(diags.Format().c_str(), stderr);
  if (ok) std::fputs(vornikc::ProjectListing(project).c_str(), stdout);
  return ok ? 0 : 1;
}
