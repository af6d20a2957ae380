// The language server with a real client: Neovim's built-in LSP client, headless, driven by a
// Lua script that edits a project the way an author does and writes what it saw to a file.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/project_files.h"
#include "support/vm_project.h"

namespace {

// The script waits on events (a diagnostics notification, an answer) through vim.wait, bounded
// so that a broken server fails the test instead of hanging it; every step's outcome goes to
// result.txt as "ok NAME" or "FAIL NAME: what was seen".
constexpr char kScript[] = R"LUA(
local results = {}
local function check(name, ok, seen)
  table.insert(results, (ok and "ok " or "FAIL ") .. name .. (ok and "" or (": " .. vim.inspect(seen))))
end

local main_uri = vim.uri_from_fname(root .. "/main.vks")
local diagnostics = {}
local client_id = vim.lsp.start_client({
  cmd = { vornikc, "--lsp" },
  root_dir = root,
  flags = { debounce_text_changes = 0 },
  handlers = {
    ["textDocument/publishDiagnostics"] = function(_, result)
      diagnostics[result.uri] = result.diagnostics
    end,
  },
})
local client = vim.lsp.get_client_by_id(client_id)

local function wait_for(condition)
  return vim.wait(10000, condition, 5)
end
local function messages(uri)
  local list = {}
  for _, d in ipairs(diagnostics[uri] or {}) do
    table.insert(list, (d.range.start.line + 1) .. ":" .. (d.range.start.character + 1) .. " " .. d.message)
  end
  return table.concat(list, "; ")
end
local function request(method, params)
  local answer = client.request_sync(method, params, 10000, vim.api.nvim_get_current_buf())
  return answer and answer.result
end
local function at(row, col)
  return { textDocument = { uri = vim.uri_from_bufnr(0) }, position = { line = row, character = col } }
end

vim.cmd("edit " .. root .. "/main.vks")
local main = vim.api.nvim_get_current_buf()
vim.lsp.buf_attach_client(main, client_id)
check("clean project", wait_for(function() return diagnostics[main_uri] ~= nil end)
  and messages(main_uri) == "", messages(main_uri))

-- A typo appears as an error at its place, and goes when it is fixed.
vim.api.nvim_buf_set_lines(main, 4, 4, false, { "  wiat 3" })
check("diagnostic appears", wait_for(function() return messages(main_uri) ~= "" end)
  and messages(main_uri) == "5:3 unknown command 'wiat'", messages(main_uri))
vim.api.nvim_buf_set_lines(main, 4, 5, false, { "  wait 3" })
check("diagnostic disappears", wait_for(function() return messages(main_uri) == "" end),
  messages(main_uri))

-- Completion after a command offers its named parameters.
vim.api.nvim_buf_set_lines(main, 4, 5, false, { "  layer \"bg\" opa" })
local items = request("textDocument/completion", at(4, 16)) or {}
local labels = {}
for _, item in ipairs(items.items or items) do labels[item.label] = item.insertText end
check("completes a named argument", labels["opacity"] == "opacity=" and labels["file"] ~= nil,
  vim.tbl_keys(labels))
vim.api.nvim_buf_set_lines(main, 4, 5, false, { "  wait 3" })

-- Go to definition jumps into the included file.
local location = request("textDocument/definition", at(3, 8))
if location and location[1] then location = location[1] end
if location then vim.lsp.util.jump_to_location(location, "utf-16") end
check("jumps to the label", vim.fn.expand("%:t") == "lib.vks"
  and vim.api.nvim_win_get_cursor(0)[1] == 2, { vim.fn.expand("%:t"), vim.api.nvim_win_get_cursor(0) })

-- Renaming the variable edits both files.
vim.cmd("buffer " .. main)
local edit = request("textDocument/rename",
  { textDocument = { uri = main_uri }, position = { line = 1, character = 5 }, newName = "points" })
if edit then vim.lsp.util.apply_workspace_edit(edit, "utf-16") end
local lib = vim.fn.bufnr(root .. "/lib.vks")
local main_text = table.concat(vim.api.nvim_buf_get_lines(main, 0, -1, false), "\n")
local lib_text = table.concat(vim.api.nvim_buf_get_lines(lib, 0, -1, false), "\n")
check("renames across files", not main_text:find("score") and not lib_text:find("score")
  and select(2, main_text:gsub("points", "")) == 2 and select(2, lib_text:gsub("points", "")) == 2,
  { main_text, lib_text })

local file = io.open(root .. "/result.txt", "w")
file:write(table.concat(results, "\n") .. "\n")
file:close()
end)
if not ok then io.stderr:write(tostring(err) .. "\n") end
vim.cmd("qa!")
)LUA";

TEST(VornikcLspE2e, NeovimSeesDiagnosticsCompletesJumpsAndRenames) {
  ScratchDir dir;
  // The script reads diagnostics for main.vks's own URI, so main.vks is the file the project names
  // and the one opened first.
  dir.Write("project.cfg", "main = main.vks\n");
  dir.Write("main.vks",
            "include \"lib.vks\"\n"
            "int score\n"
            "*SYSTEM_START\n"
            "  call helper\n"
            "  score += 1\n"
            "  quit\n");
  dir.Write("lib.vks",
            "// The helper sets the points.\n"
            "*helper\n"
            "  score = 2\n"
            "  return\n");
  // The script opens with the folder and the server's program, then runs its steps in pcall
  // so that an error ends Neovim too.
  dir.Write("test.lua", "local root, vornikc = [[" + dir.path().string() + "]], [[" +
                            std::string(VORNIKC_BIN) + "]]\nlocal ok, err = pcall(function()\n" +
                            kScript);
  // --clean keeps the user's configuration and plugins out, -n skips the swap file and -i NONE the
  // shada file, so only the script's client and handlers act. The script the header opens with
  // pcall(function() is closed by the "end)" at the end of kScript, and it ends with qa!.
  ProgramRun nvim = RunProgram({NVIM_BIN, "--headless", "--clean", "-n", "-i", "NONE", "-c",
                                "luafile " + (dir.path() / "test.lua").string()},
                               60);
  // A step that throws is caught by pcall, written to standard error and still followed by qa!, so
  // the status can be 0 while result.txt was never written; the comparison below then fails with
  // that error attached.
  EXPECT_EQ(nvim.status, 0) << nvim.err;
  // The lines come in the script's step order, so a FAIL line names the step and what the client
  // saw in place of the expected "ok".
  EXPECT_EQ(vmtest::ReadFileText(dir.path() / "result.txt"),
            "ok clean project\n"
            "ok diagnostic appears\n"
            "ok diagnostic disappears\n"
            "ok completes a named argument\n"
            "ok jumps to the label\n"
            "ok renames across files\n")
      << nvim.err;
}

}  // namespace
