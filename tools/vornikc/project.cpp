// Compiling a game folder, and new projects.
#include "tools/vornikc/project.h"

#include <fstream>
#include <sstream>

#include "tools/vornikc/compile.h"
#include "tools/vornikc/output.h"
#include "tools/vornikc/settings.h"

namespace vornikc {
namespace {

// Fails for a missing path and for anything that is not a regular file, such as a directory, so an
// absent optional file and an unreadable one look the same to callers. The whole file is read in
// binary mode, with no newline translation.
bool ReadFile(const std::filesystem::path& path, std::string* text) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// Truncates any existing file. The result reflects the stream state after writing, so a failed
// open and a failed write both give false.
bool WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// The skeleton's main script: a title screen that waits for a click or Enter, then a message.
constexpr char kMainScript[] = R"(// The main script: the game starts at the label SYSTEM_START.
message_handler show_message

*SYSTEM_START
  // A backdrop and a text layer inside the main layer set W0.
  layer "backdrop" file="" order=1 width=640 height=480
  image_op "backdrop" fill p=0x203040
  layer "text" file="" order=2 width=600 height=40 x=20 y=400
  > Hello! This project was made by vornikc new.
  > Edit main.vks and run the game again.
  quit

// Every message comes here before it ends: draw it and wait for the player.
*show_message
  image_op "text" fill_argb p=0
  image_op "text" draw_text text=message_text left=0 top=0
  loop
    wait 1
    if keyframes(MOUSE_LEFT) == 1 || keyframes(ENTER) == 1
      break
    end
  end
  return
)";
}  // namespace

bool BuildProject(const std::filesystem::path& game_dir, const BuildOptions& options,
                  Diagnostics& diags, kbn::ProjectFiles* files, CompiledProject* compiled) {
  ProjectSettings settings;
  std::string text;
  // project.cfg is optional: when it cannot be read, the defaults of ProjectSettings stand, with
  // main.vks as the main script.
  if (ReadFile(game_dir / std::string(kProjectFileName), &text)) {
    int file = diags.AddFile(std::string(kProjectFileName));
    ParseProjectSettings(text, file, diags, &settings);
  }
  uint32_t key = 0;
  // A missing vornik.cfg leaves the key at 0; only a file that is present with a malformed
  // script_key is an error.
  if (ReadFile(game_dir / std::string(kEngineSettingsName), &text) && !ParseScriptKey(text, &key)) {
    int file = diags.AddFile(std::string(kEngineSettingsName));
    diags.Error({file, 0, 0}, "script_key must be up to 8 hexadecimal digits");
  }
  // Stops before compiling on any error already in diags, including settings errors, so a broken
  // configuration never reaches the compiler.
  if (diags.has_errors()) return false;
  // Script paths are resolved against game_dir. The lambda holds game_dir by reference, which
  // outlives the CompileProject call that uses it.
  SourceReader read = [&game_dir](const std::string& path, std::string* content) {
    return ReadFile(game_dir / path, content);
  };
  CompiledProject project;
  if (!CompileProject(settings.main, read, diags, &project)) return false;
  // The option overrides the project: -1 takes the language from project.cfg, 1 gives Japanese and
  // any other value English.
  bool japanese = options.japanese < 0 ? settings.japanese : options.japanese == 1;
  *files = ProjectOutput(project, settings, key, japanese);
  // Moved only after ProjectOutput has used the project, and only when the caller asked for it.
  if (compiled) *compiled = std::move(project);
  return true;
}

bool CreateProject(const std::filesystem::path& dir, std::string* message) {
  std::error_code ec;
  // Succeeds when dir already exists; only a real creation failure stops here.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    *message = "cannot create " + dir.string() + ": " + ec.message();
    return false;
  }
  // Refuses to overwrite: if any of the three files is already present, the function stops before
  // anything is written.
  for (std::string_view name : {kProjectFileName, kEngineSettingsName}) {
    if (std::filesystem::exists(dir / std::string(name), ec)) {
      *message = (dir / std::string(name)).string() + " already exists";
      return false;
    }
  }
  if (std::filesystem::exists(dir / "main.vks", ec)) {
    *message = (dir / "main.vks").string() + " already exists";
    return false;
  }
  // The title is the folder's own name. filename() is empty for a root path or one ending in a
  // separator, and "game" is used then.
  std::string title = std::filesystem::absolute(dir, ec).lexically_normal().filename().string();
  if (title.empty()) title = "game";
  // Short-circuiting stops the writes at the first failure; files written before it stay on disk.
  if (!WriteFile(dir / std::string(kProjectFileName), NewProjectSettingsText(title)) ||
      !WriteFile(dir / std::string(kEngineSettingsName),
                 NewEngineSettingsText(FreshScriptKey(), title)) ||
      !WriteFile(dir / "main.vks", kMainScript)) {
    *message = "cannot write the project files in " + dir.string();
    return false;
  }
  return true;
}

}  // namespace vornikc
