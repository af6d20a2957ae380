// Test helpers: project file images, the stand-in link program, program runs.
#include "support/project_files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "core/bytes.h"

// The child is spawned with this environment, so it inherits the test's variables.
extern char** environ;

std::vector<uint8_t> ProjectConfigImage(const ProjectConfigFields& f) {
  std::vector<uint8_t> image = kbn::WriteProjectConfig(f);
  // A negative title_length keeps the writer's own length. Anything else overwrites the stored
  // 16-bit length, even when it disagrees with the title.
  if (f.title_length >= 0) {
    StoreLe16(image.data() + kqcfg::kTitleLength, static_cast<uint16_t>(f.title_length));
  }
  return image;
}

std::vector<uint8_t> CatalogueImage(const std::vector<std::pair<int32_t, std::string>>& entries) {
  std::vector<kbn::ErrorText> texts;
  for (const auto& [code, text] : entries) texts.push_back({code, text});
  return kbn::WriteErrorCatalogue(texts);
}

std::vector<uint8_t> FieldsImage(const std::vector<std::pair<int, int32_t>>& fields) {
  // 128 bytes hold 32 four-byte fields. An index has to be 0..31, since nothing checks it.
  std::vector<uint8_t> image(128, 0);
  for (const auto& [index, value] : fields) {
    StoreLe32(image.data() + index * 4, static_cast<uint32_t>(value));
  }
  return image;
}

void InstallLinkStub(const ScratchDir& dir, const std::string& config) {
#ifdef LINKSTUB_BIN
  std::filesystem::path target = dir.path() / "system" / "DEZez" / "DEZez";
  std::filesystem::create_directories(target.parent_path());
  // Overwriting lets the stub be installed again into the same folder.
  std::filesystem::copy_file(LINKSTUB_BIN, target,
                             std::filesystem::copy_options::overwrite_existing);
  dir.Write("system/DEZez/linkstub.txt", config);
#else
  (void)dir;
  (void)config;
#endif
}

ProgramRun RunProgram(const std::vector<std::string>& argv, int timeout_seconds) {
  ProgramRun run;
  int out_pipe[2], err_pipe[2];
  // With O_CLOEXEC the pipe ends close at exec in the child, so only the dup2 copies on stdout and
  // stderr stay open there. If the pipes cannot be made, status remains -1.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  // The argv strings are copied because posix_spawn wants mutable char pointers; args[0] is used
  // as a path with no PATH search.
  std::vector<std::string> storage = argv;
  std::vector<char*> args;
  for (std::string& s : storage) args.push_back(s.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write ends so that reads reach end-of-file once the child has exited.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc == 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_count = 2;
    // Both pipes are drained together so the child cannot stall on a full one. The 100 ms poll
    // timeout lets the deadline be checked regularly.
    while (open_count > 0 && std::chrono::steady_clock::now() < deadline) {
      if (poll(fds, 2, 100) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<size_t>(n));
        } else {
          fds[i].fd = -1;
          --open_count;
        }
      }
    }
    // If the deadline passes while output is still open, the child is killed and then reaped. A
    // signal death is reported as 128 plus the signal, so SIGKILL gives 137.
    if (open_count > 0) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  return run;
}

void WriteMinimalProject(const ScratchDir& dir, const ProjectConfigFields& config,
                         const std::vector<std::pair<int32_t, std::string>>& catalogue) {
  dir.Write("kqbin/kqcfg.kbn", ProjectConfigImage(config));
  dir.Write("kqbin/kqe.kbn", CatalogueImage(catalogue));
}
