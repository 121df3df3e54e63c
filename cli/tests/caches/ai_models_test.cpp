// AI model stores: the entries found for Ollama, LM Studio, the Hugging Face cache and ComfyUI
// on fixture homes, readable names and categories, the installed tests, the tool names, and the
// removal of one entry.

#include "caches/ai_models/ai_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/config.h"
#include "deletion/deletion.h"
#include "fixture.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::save_use_trash;
using test::make_dir;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using test::write_script;
using json = nlohmann::ordered_json;

// Member order matters here: `home` and `bin` are declared first because the initialisers below
// read their paths, and C++ initialises members in declaration order. Moving a `ScopedEnv` or `h`
// above them would use a folder that is not constructed yet.
class AiModels : public ::testing::Test {
 protected:
  TempDir home;
  TempDir bin;
  ScopedEnv home_env{"HOME", home.path().string()};
  // The tests built directly on this fixture run as macOS whatever the host is. The Linux fixture
  // further down derives from this class and sets the same variable again.
  ScopedEnv platform_env{"BRIMLOCK_PLATFORM", "macos"};
  // Only the fakes: whatever the machine has installed must not count.
  ScopedEnv path_env{"PATH", bin.path().string()};
  // A plain string copy of the home path, since the scan results hold paths as text and the
  // expected entries are put together by concatenation.
  const std::string h = home.path().string();

  // A file of exactly `bytes` bytes at a home-relative path.
  void file(const std::string& rel, size_t bytes) { write_file(home / rel, std::string(bytes, 'x')); }

};

// Expected entries go through the same `to_json` as the scanned ones, so a comparison covers all
// the field values at once but says nothing about the JSON layout itself. The last field is fixed
// to true, so an entry carrying false would not match.
std::string entry(const std::string& path, uint64_t size, const std::string& description, const std::string& category) {
  return DevToolCachePath{path, size, description, category, true}.to_json().dump();
}

// The entries as JSON texts, sorted: listing order is the file system's.
std::vector<std::string> sorted_entries(const std::vector<DevToolCachePath>& models) {
  // Serialising each entry gives plain strings, which sort without an ordering on
  // `DevToolCachePath` and print readably when a comparison fails.
  std::vector<std::string> out;
  for (const auto& m : models) out.push_back(m.to_json().dump());
  std::sort(out.begin(), out.end());
  return out;
}

// Taken by value so that a braced list can be passed and sorted in place. Expected lists can then
// be written in any order and still line up with `sorted_entries`.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// ---------------------------------------------------------------------------------------------
// Hugging Face names

TEST(HuggingFaceNames, ReadableNameAndCategory) {
  struct Case {
    const char* folder;
    const char* name;
    const char* category;
  };
  // The rows also pin the order of the category rules. "org/Model-VMLX" contains "mlx" as well, so
  // vmlx has to be tried before mlx; "org/flux-MLX" gives mlx, so mlx comes before diffusers;
  // "org/paro-mlx" shows paroquant ahead of both mlx rules. Reordering the rules breaks one of
  // these rows.
  const Case cases[] = {
      {"models--mlx-community--Qwen2.5-7B-Instruct-4bit", "mlx-community/Qwen2.5-7B-Instruct-4bit", "mlx"},
      {"models--black-forest-labs--FLUX.1-dev", "black-forest-labs/FLUX.1-dev", "diffusers"},
      {"models--z-lab--something", "z-lab/something", "paroquant"},
      {"models--Z-Lab--Other", "Z-Lab/Other", "paroquant"},  // matched in lower case
      {"models--someone--z-lab-copy", "someone/z-lab-copy", "huggingface"},  // z-lab/ only at the start
      {"models--org--Llama-PARO-4bit", "org/Llama-PARO-4bit", "paroquant"},
      {"models--org--paro-mlx", "org/paro-mlx", "paroquant"},  // first rule wins
      {"models--org--Model-VMLX", "org/Model-VMLX", "vmlx"},
      {"models--vmlx--flux", "vmlx/flux", "vmlx"},
      {"models--org--flux-MLX", "org/flux-MLX", "mlx"},
      {"models--stabilityai--stable-diffusion-xl-base-1.0", "stabilityai/stable-diffusion-xl-base-1.0", "diffusers"},
      {"models--org--DiffusionPipe", "org/DiffusionPipe", "diffusers"},
      {"models--bert-base-uncased", "bert-base-uncased", "huggingface"},
      {"models--org--a---b", "org/a/-b", "huggingface"},  // "--" replaced left to right
      {"spaces--org--demo", "spaces/org/demo", "huggingface"},  // only a leading "models--" goes
      {"models--", "", "huggingface"},
      {"plain", "plain", "huggingface"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hugging_face_name(c.folder), c.name) << c.folder;
    // The category is worked out from the readable name, not from the folder. That is why the
    // prefix rule is about "z-lab/" with a slash: "models--z-lab--something" first becomes
    // "z-lab/something" and then matches.
    EXPECT_EQ(hugging_face_category(hugging_face_name(c.folder)), c.category) << c.folder;
  }
}

// ---------------------------------------------------------------------------------------------
// Stores

TEST_F(AiModels, HuggingFaceHubSkipsDatasetsDotEntriesFilesAndEmptyFolders) {
  // Blobs and refs both count towards the size of a model folder, so this model is expected at 300
  // + 40 = 340 bytes.
  file(".cache/huggingface/hub/models--mlx-community--Qwen2.5-7B-Instruct-4bit/blobs/a", 300);
  file(".cache/huggingface/hub/models--mlx-community--Qwen2.5-7B-Instruct-4bit/refs/main", 40);
  file(".cache/huggingface/hub/models--black-forest-labs--FLUX.1-dev/blobs/b", 200);
  // Large enough that the total would read 1200 instead of 700 if dataset folders slipped in.
  file(".cache/huggingface/hub/datasets--squad/blobs/c", 500);
  file(".cache/huggingface/hub/.locks/models--x/lock", 1);
  file(".cache/huggingface/hub/version.txt", 1);
  // A model folder that holds directories but no bytes, so its size is 0 and no entry is expected
  // for it.
  make_dir(home / ".cache/huggingface/hub/models--org--empty/snapshots");
  file("elsewhere/bert/w", 70);
  // A model folder may itself be a link. It is followed for its size, 70 bytes, but reported under
  // its name in the hub, not under the place it points to.
  fs::create_directory_symlink(home / "elsewhere/bert", home / ".cache/huggingface/hub/models--bert-base-uncased");
  file(".cache/huggingface/xet/chunks/x", 90);

  const AiToolInfo hf = scan_ai_tool_store(home.path(), AiTool::HuggingFace);
  EXPECT_TRUE(hf.is_installed);
  const std::string hub = h + "/.cache/huggingface/hub/";
  // An assertion that stops the test, because `back()` and `end() - 1` below are undefined on an
  // empty list.
  ASSERT_EQ(hf.models.size(), 4u);
  // The xet store comes after the hub entries.
  EXPECT_EQ(hf.models.back().to_json().dump(),
            entry(h + "/.cache/huggingface/xet", 90, "Hugging Face Xet dedup block store", "xet"));
  // The last element is left out because it is the xet entry checked above. The hub entries come
  // in directory order, which is not fixed, so they are compared sorted.
  EXPECT_EQ(sorted_entries({hf.models.begin(), hf.models.end() - 1}),
            sorted({entry(hub + "models--mlx-community--Qwen2.5-7B-Instruct-4bit", 340,
                          "mlx-community/Qwen2.5-7B-Instruct-4bit", "mlx"),
                    entry(hub + "models--black-forest-labs--FLUX.1-dev", 200, "black-forest-labs/FLUX.1-dev", "diffusers"),
                    entry(hub + "models--bert-base-uncased", 70, "bert-base-uncased", "huggingface")}));
  // 340 + 200 + 70 for the hub and 90 for the xet store.
  EXPECT_EQ(hf.total_size, 700u);
  const json j = hf.to_json();
  std::vector<std::string> keys;
  // `ordered_json` keeps insertion order, so this checks the order of the keys as well as their
  // names.
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"tool", "is_installed", "models", "total_size"}));
  EXPECT_EQ(j["tool"], "hugging_face");

  // An empty xet store is not reported either.
  fs::remove_all(home / ".cache/huggingface/xet/chunks");
  // The xet folder itself still exists here; only its content is gone. The three hub entries
  // remain.
  EXPECT_EQ(scan_ai_tool_store(home.path(), AiTool::HuggingFace).models.size(), 3u);
}

TEST_F(AiModels, OllamaIsOneEntryCountingItsPulledModels) {
  // Manifests are part of the store's size: 1000 + 24 + 5 + 5 + 6 = 1040. The pulled count is the
  // number of regular files below `manifests` at whatever depth, here llama3/latest, llama3/8b and
  // the deeper hf.co tag, so 3. The empty folder adds nothing.
  file(".ollama/models/blobs/sha256-aaa", 1000);
  file(".ollama/models/blobs/sha256-bbb", 24);
  file(".ollama/models/manifests/registry.ollama.ai/library/llama3/latest", 5);
  file(".ollama/models/manifests/registry.ollama.ai/library/llama3/8b", 5);
  file(".ollama/models/manifests/hf.co/user/repo/q4/tag", 6);
  make_dir(home / ".ollama/models/manifests/registry.ollama.ai/library/empty");
  // A link is neither a pulled model nor counted in the size.
  fs::create_symlink(home / ".ollama/models/blobs/sha256-aaa", home / ".ollama/models/manifests/registry.ollama.ai/library/link");

  // Not const, because the variable is assigned again by the second scan, after the manifests are
  // removed.
  AiToolInfo ollama = scan_ai_tool_store(home.path(), AiTool::Ollama);
  EXPECT_TRUE(ollama.is_installed);
  ASSERT_EQ(ollama.models.size(), 1u);
  EXPECT_EQ(ollama.models[0].to_json().dump(),
            entry(h + "/.ollama/models", 1040, "All Ollama models (3 pulled)", "ollama"));
  EXPECT_EQ(ollama.total_size, 1040u);

  // Without manifests the count is left out.
  fs::remove_all(home / ".ollama/models/manifests");
  ollama = scan_ai_tool_store(home.path(), AiTool::Ollama);
  ASSERT_EQ(ollama.models.size(), 1u);
  // Only the two blobs are left, 1000 + 24, and the description drops its bracketed part instead
  // of saying 0 pulled.
  EXPECT_EQ(ollama.models[0].to_json().dump(), entry(h + "/.ollama/models", 1024, "All Ollama models", "ollama"));
}

TEST_F(AiModels, AnEmptyOllamaStoreIsNoEntryButTheProgramStillCountsAsInstalled) {
  make_dir(home / ".ollama/models/manifests/registry.ollama.ai");
  // The script is never expected to do anything; being found in the `PATH` folder is what counts.
  write_script(bin / "ollama", "exit 0\n");
  TempDir elsewhere;  // no ~/.ollama at all: only the program tells
  // The first root has an `.ollama` folder without files, the second has none. Both must give the
  // same answer, which shows that an installed tool and an entry to list are separate questions.
  for (const fs::path& root : {home.path(), elsewhere.path()}) {
    const AiToolInfo ollama = scan_ai_tool_store(root, AiTool::Ollama);
    EXPECT_TRUE(ollama.is_installed) << root;
    EXPECT_TRUE(ollama.models.empty()) << root;
    EXPECT_EQ(ollama.total_size, 0u);
  }
}

// The category depends on the model folder's own name: "Llama-3-8B-MLX" gives mlx, while
// "mlx-community/Qwen-4bit" stays lmstudio although its publisher contains mlx.
TEST_F(AiModels, LmStudioReportsPublisherModelFoldersWithTheMlxCategory) {
  file(".lmstudio/models/lmstudio-community/Llama-3-8B-MLX/model.safetensors", 400);
  file(".lmstudio/models/lmstudio-community/gemma-2-9b-GGUF/gemma.gguf", 300);
  file(".lmstudio/models/mlx-community/Qwen-4bit/w", 20);  // the publisher's name does not decide
  make_dir(home / ".lmstudio/models/mlx-community/empty-model");
  file(".lmstudio/models/mlx-community/README.md", 9);  // files are not models
  file(".lmstudio/models/loose.gguf", 9);                // nor publishers

  const AiToolInfo lm = scan_ai_tool_store(home.path(), AiTool::LmStudio);
  EXPECT_TRUE(lm.is_installed);
  const std::string root = h + "/.lmstudio/models/";
  EXPECT_EQ(sorted_entries(lm.models),
            sorted({entry(root + "lmstudio-community/Llama-3-8B-MLX", 400, "lmstudio-community/Llama-3-8B-MLX", "mlx"),
                    entry(root + "lmstudio-community/gemma-2-9b-GGUF", 300, "lmstudio-community/gemma-2-9b-GGUF", "lmstudio"),
                    entry(root + "mlx-community/Qwen-4bit", 20, "mlx-community/Qwen-4bit", "lmstudio")}));
  // 400 + 300 + 20. The two loose files of 9 bytes each are missing from the sum because sizes are
  // added up from the entries, not from the whole store.
  EXPECT_EQ(lm.total_size, 720u);
}

TEST_F(AiModels, ComfyUiReportsEachModelFolderOfEveryInstall) {
  file("Documents/ComfyUI/models/checkpoints/sd.safetensors", 500);
  file("Documents/ComfyUI/models/loras/l.safetensors", 50);
  make_dir(home / "Documents/ComfyUI/models/vae");  // empty
  file("Documents/ComfyUI/models/put_here.txt", 3);   // not a folder
  file("Downloads/ComfyUI/models/unet/u", 70);
  file("Desktop/ComfyUI/custom_nodes/x", 5);           // no models folder
  // A second name for the same install is listed once.
  fs::create_directory_symlink(home / "Documents/ComfyUI", home / "ComfyUI");

  const AiToolInfo comfy = scan_ai_tool_store(home.path(), AiTool::ComfyUi);
  EXPECT_TRUE(comfy.is_installed);
  // Three entries: checkpoints and loras from Documents, unet from Downloads. The Desktop install
  // adds none, and the fixed indexes below rely on this count.
  ASSERT_EQ(comfy.models.size(), 3u);
  // Installs in folder order; within one, the listing order.
  EXPECT_EQ(comfy.models[2].to_json().dump(),
            entry(h + "/Downloads/ComfyUI/models/unet", 70, "ComfyUI unet models", "comfyui"));
  // The two entries of the Documents install are sorted before comparing, while the split at index
  // 2 still checks that they come before the Downloads one.
  EXPECT_EQ(sorted_entries({comfy.models.begin(), comfy.models.begin() + 2}),
            sorted({entry(h + "/Documents/ComfyUI/models/checkpoints", 500, "ComfyUI checkpoints models", "comfyui"),
                    entry(h + "/Documents/ComfyUI/models/loras", 50, "ComfyUI loras models", "comfyui")}));
  EXPECT_EQ(comfy.total_size, 620u);
}

TEST_F(AiModels, InstalledTests) {
  struct Case {
    AiTool tool;
    const char* program;  // nullptr: none
    const char* folder;   // nullptr: none
    bool installed;
  };
  // Which signs count differs by tool: the `ollama` program is enough for Ollama, but `lms` and
  // `huggingface-cli` on their own do not make LM Studio or Hugging Face installed. For those a
  // folder has to exist.
  const Case cases[] = {
      {AiTool::Ollama, nullptr, nullptr, false},
      {AiTool::Ollama, "ollama", nullptr, true},
      {AiTool::Ollama, nullptr, ".ollama", true},
      {AiTool::LmStudio, nullptr, nullptr, false},
      {AiTool::LmStudio, "lms", nullptr, false},
      {AiTool::LmStudio, nullptr, ".lmstudio", true},
      {AiTool::LmStudio, nullptr, "Library/Application Support/LM Studio", true},
      {AiTool::HuggingFace, nullptr, nullptr, false},
      {AiTool::HuggingFace, "huggingface-cli", nullptr, false},
      {AiTool::HuggingFace, nullptr, ".cache/huggingface", true},
      {AiTool::HuggingFace, nullptr, ".cache/other", false},
      {AiTool::ComfyUi, nullptr, nullptr, false},
      {AiTool::ComfyUi, nullptr, "Documents/ComfyUI", true},
      {AiTool::ComfyUi, nullptr, "ComfyUI", true},
      {AiTool::ComfyUi, nullptr, "comfyui", true},
      {AiTool::ComfyUi, nullptr, "Desktop/ComfyUI", true},
      {AiTool::ComfyUi, nullptr, "Downloads/ComfyUI", true},
      {AiTool::ComfyUi, nullptr, "Documents/comfy", false},
  };
  for (const Case& c : cases) {
    // A new home and a new program folder for each row, so that nothing created for one case can
    // satisfy a later one.
    TempDir fresh;
    TempDir tools;
    // Replaces the fixture's `PATH` for this iteration; without it a script would be written to a
    // folder that is not searched.
    ScopedEnv path("PATH", tools.path().string());
    if (c.program) write_script(tools / c.program, "exit 0\n");
    if (c.folder) make_dir(fresh / c.folder);
    const AiToolInfo info = scan_ai_tool_store(fresh.path(), c.tool);
    EXPECT_EQ(info.is_installed, c.installed)
        << ai_tool_id(c.tool) << " " << (c.program ? c.program : "-") << " " << (c.folder ? c.folder : "-");
    // The folders are created empty, so even the rows that count as installed must list no models.
    EXPECT_TRUE(info.models.empty());
  }
}

TEST_F(AiModels, ScanAiToolTakesItsNamesInAnyCase) {
  // `scan_ai_tool` takes no root, so it looks below the `HOME` the fixture has set. This file lets
  // the last check confirm that.
  file(".cache/huggingface/hub/models--org--m/w", 12);
  struct Case {
    const char* name;
    const char* tool;  // nullptr: unknown
  };
  // Accepted names are not the same as the ids in the output: "hugging_face" and "comfy_ui" are
  // ids but unknown as names, whereas "lm_studio" is both. Case is ignored but blanks are not
  // trimmed, so "ollama " is refused.
  const Case cases[] = {
      {"ollama", "ollama"},      {"OLLAMA", "ollama"},         {"lmstudio", "lm_studio"},
      {"LM_Studio", "lm_studio"}, {"lm-studio", "lm_studio"},  {"hf", "hugging_face"},
      {"HF", "hugging_face"},    {"HuggingFace", "hugging_face"}, {"comfy", "comfy_ui"},
      {"ComfyUI", "comfy_ui"},   {"hugging_face", nullptr},    {"comfy_ui", nullptr},
      {"lm studio", nullptr},    {"", nullptr},                {"ollama ", nullptr},
  };
  for (const Case& c : cases) {
    const auto r = scan_ai_tool(c.name);
    if (c.tool) {
      // Stops the test on a refusal, since the next line dereferences the result.
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(ai_tool_id(r->tool), c.tool) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      // The message repeats the name as it was typed; for the empty name it ends right after the
      // colon and blank.
      EXPECT_EQ(r.error(), std::string("Unknown AI tool: ") + c.name);
    }
  }
  const auto hf = scan_ai_tool("Hf");
  EXPECT_EQ(sorted_entries(hf->models),
            std::vector<std::string>{entry(h + "/.cache/huggingface/hub/models--org--m", 12, "org/m", "huggingface")});
}

TEST_F(AiModels, ScanAiModelsReportsAllFourToolsWithTheirSum) {
  file(".ollama/models/blobs/b", 100);
  file(".lmstudio/models/p/m/w", 20);
  // Lower-case folder, one of the accepted spellings of the install folder.
  file("comfyui/models/vae/v", 3);
  const AiScanResult r = scan_ai_models();
  ASSERT_EQ(r.tools.size(), 4u);
  // The three arrays run in parallel and fix the order of the tools. Hugging Face has nothing on
  // disk here, yet still takes its place with a total of 0 and not installed, so callers can rely
  // on the positions.
  const char* ids[] = {"ollama", "lm_studio", "hugging_face", "comfy_ui"};
  const uint64_t totals[] = {100, 20, 0, 3};
  const bool installed[] = {true, true, false, true};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ai_tool_id(r.tools[i].tool), ids[i]);
    EXPECT_EQ(r.tools[i].total_size, totals[i]) << ids[i];
    EXPECT_EQ(r.tools[i].is_installed, installed[i]) << ids[i];
  }
  EXPECT_EQ(r.total_size, 123u);
  const json j = r.to_json();
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // The duration changes from run to run, so its key is checked but not its value.
  EXPECT_EQ(keys, (std::vector<std::string>{"tools", "total_size", "scan_duration_ms"}));
  EXPECT_EQ(j["tools"][2].dump(), R"({"tool":"hugging_face","is_installed":false,"models":[],"total_size":0})");
}

// ---------------------------------------------------------------------------------------------
// Removing an entry

TEST_F(AiModels, CleanAiModelPathDryRunMeasuresAndChangesNothing) {
  file(".ollama/models/blobs/a", 64);
  file(".ollama/models/manifests/m", 6);
  auto r = clean_ai_model_path(h + "/.ollama/models", true);
  ASSERT_TRUE(r);
  // The dry run fills the result as if the removal had happened: one item, 64 + 6 = 70 bytes and
  // the path itself. Only the file check below shows that nothing was touched.
  EXPECT_EQ(r->to_json(), (json{{"items_removed", 1}, {"bytes_freed", 70}, {"errors", json::array()},
                                {"removed_paths", {h + "/.ollama/models"}}}));
  EXPECT_TRUE(fs::exists(home / ".ollama/models/blobs/a"));

  // A single file counts by its length; the home folder itself is only measured, not refused.
  r = clean_ai_model_path(h + "/.ollama/models/blobs/a", true);
  EXPECT_EQ(r->bytes_freed, 64u);
  // The fixture's home holds just the two files of this test, so measuring all of it gives 70
  // again.
  r = clean_ai_model_path(h, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->bytes_freed, 70u);

  // A missing path: nothing in a dry run, the protected-path refusal otherwise.
  r = clean_ai_model_path(h + "/.ollama/gone", true);
  ASSERT_TRUE(r);
  // A default-constructed result, with no items, bytes, errors or paths: a missing path is not an
  // error in a dry run.
  EXPECT_EQ(r->to_json(), CleanResult{}.to_json());
  r = clean_ai_model_path(h + "/.ollama/gone", false);
  ASSERT_FALSE(r);
  // Compared with what `check_deletion_allowed` itself returns, so the test follows changes in the
  // wording and still proves that the refusal comes from that check.
  EXPECT_EQ(r.error(), check_deletion_allowed(h + "/.ollama/gone").error());
  r = clean_ai_model_path(h, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), check_deletion_allowed(h).error());
  // Guards the refused removal of the home folder above: the error alone would not show that the
  // files survived.
  EXPECT_TRUE(fs::exists(home / ".ollama/models/blobs/a"));
}

TEST_F(AiModels, CleanAiModelPathRemovesOneEntry) {
  // Has to come before the removal. Without a saved choice the Trash is used, as the next test
  // shows, and there is no `osascript` in this fixture's `PATH` to carry that out.
  save_use_trash(false);
  file(".cache/huggingface/hub/models--org--a/blobs/x", 123);
  file(".cache/huggingface/hub/models--org--b/blobs/y", 45);
  const std::string target = h + "/.cache/huggingface/hub/models--org--a";
  auto r = clean_ai_model_path(target, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->to_json(), (json{{"items_removed", 1}, {"bytes_freed", 123}, {"errors", json::array()},
                                {"removed_paths", {target}}}));
  EXPECT_FALSE(fs::exists(target));
  // The neighbouring model in the same hub must survive, so the removal covers the named folder
  // and not its parent.
  EXPECT_TRUE(fs::exists(home / ".cache/huggingface/hub/models--org--b/blobs/y"));
}

TEST_F(AiModels, CleanAiModelPathUsesTheTrashAndReportsItsFailure) {
  // No configuration: the Trash, through a Finder that refuses.
  write_script(bin / "osascript", "printf '%s\\n' \"$@\" >> '" + (bin / "osascript.log").string() +
                                      "'\nprintf 'Finder got an error' >&2\nexit 1\n");
  file(".lmstudio/models/p/m/w", 33);
  const std::string target = h + "/.lmstudio/models/p/m";
  auto r = clean_ai_model_path(target, false);
  ASSERT_TRUE(r);  // a failed removal is inside the result
  // Nothing may be counted when the move fails: the path appears in the error text, not among the
  // removed ones.
  EXPECT_EQ(r->items_removed, 0u);
  EXPECT_EQ(r->bytes_freed, 0u);
  EXPECT_TRUE(r->removed_paths.empty());
  ASSERT_EQ(r->errors.size(), 1u);
  // Only the start of the message is compared, up to where the reason for the failure follows.
  EXPECT_TRUE(r->errors[0].starts_with("Failed to remove " + target + ": Failed to move " + target + " to Trash: "))
      << r->errors[0];
  // Shows that the script really ran and was given the full path. An early error with a similar
  // text would leave no such line in the log.
  EXPECT_NE(read_file(bin / "osascript.log").find("POSIX file \"" + target + "\""), std::string::npos);
  EXPECT_TRUE(fs::exists(home / ".lmstudio/models/p/m/w"));
}

}  // namespace
}  // namespace brimlock

namespace brimlock {
namespace {

// ---------------------------------------------------------------------------------------------
// Linux stores

// The Linux platform with none of the stores' own variables set, whatever the machine has.
class AiModelsLinux : public AiModels {
 protected:
  // Base class members are constructed before these, so this value replaces the "macos" set by
  // `AiModels`.
  ScopedEnv linux_env{"BRIMLOCK_PLATFORM", "linux"};
  // `std::nullopt` stands for an unset variable, which is not the same as an empty one. A
  // developer's own `HF_HOME`, for example, would otherwise add real models to the expected lists.
  ScopedEnv vars[8] = {{"OLLAMA_MODELS", std::nullopt}, {"HF_HOME", std::nullopt},
                       {"HF_HUB_CACHE", std::nullopt},  {"HF_XET_CACHE", std::nullopt},
                       {"TORCH_HOME", std::nullopt},    {"XDG_CACHE_HOME", std::nullopt},
                       {"XDG_CONFIG_HOME", std::nullopt}, {"HUGGINGFACE_HUB_CACHE", std::nullopt}};
  TempDir system;     // stands for "/": the Ollama service's store lives below it
  TempDir elsewhere;  // where the variables point, outside the home folder
  const std::string s = system.path().string();
  const std::string e = elsewhere.path().string();

  AiToolInfo scan(AiTool tool) { return scan_ai_tool_store(home.path(), tool, system.path()); }
};

TEST_F(AiModelsLinux, EveryStoreIsFoundAtItsDefaultPlaces) {
  file(".ollama/models/blobs/sha256-a", 100);
  file(".ollama/models/manifests/registry.ollama.ai/library/llama3/latest", 1);
  // The service store gets its own sizes, 200 + 1 = 201, so the two Ollama entries cannot be
  // mistaken for each other.
  write_file(system / "usr/share/ollama/.ollama/models/blobs/sha256-b", std::string(200, 's'));
  write_file(system / "usr/share/ollama/.ollama/models/manifests/registry.ollama.ai/library/qwen/7b", "x");
  file(".lmstudio/models/lmstudio-community/gemma-GGUF/g.gguf", 30);
  file(".cache/lm-studio/models/TheBloke/Mistral-GGUF/m.gguf", 40);
  file(".cache/huggingface/hub/models--org--bert/blobs/w", 50);
  file(".cache/huggingface/xet/chunks/c", 6);
  // In the PyTorch hub each file in `checkpoints` is an entry by itself, while a repository folder
  // next to it is one entry as a whole. The loose `trusted_list` file is neither, hence 70 + 8 =
  // 78 and not 79.
  file(".cache/torch/hub/checkpoints/resnet50-0676ba61.pth", 70);
  file(".cache/torch/hub/pytorch_vision_v0.10.0/hubconf.py", 8);
  file(".cache/torch/hub/trusted_list", 1);  // not a model
  file("ComfyUI/models/vae/v", 9);

  const AiToolInfo ollama = scan(AiTool::Ollama);
  EXPECT_TRUE(ollama.is_installed);
  EXPECT_EQ(sorted_entries(ollama.models),
            sorted({entry(h + "/.ollama/models", 101, "All Ollama models (1 pulled)", "ollama"),
                    entry(s + "/usr/share/ollama/.ollama/models", 201, "Ollama service models (1 pulled)", "ollama")}));
  EXPECT_EQ(ollama.models[0].path, h + "/.ollama/models");  // the user's own store first
  EXPECT_EQ(ollama.total_size, 302u);

  const AiToolInfo lm = scan(AiTool::LmStudio);
  EXPECT_TRUE(lm.is_installed);
  EXPECT_EQ(sorted_entries(lm.models),
            sorted({entry(h + "/.lmstudio/models/lmstudio-community/gemma-GGUF", 30, "lmstudio-community/gemma-GGUF",
                          "lmstudio"),
                    entry(h + "/.cache/lm-studio/models/TheBloke/Mistral-GGUF", 40, "TheBloke/Mistral-GGUF", "lmstudio")}));

  const AiToolInfo hf = scan(AiTool::HuggingFace);
  EXPECT_TRUE(hf.is_installed);
  EXPECT_EQ(sorted_entries(hf.models),
            sorted({entry(h + "/.cache/huggingface/hub/models--org--bert", 50, "org/bert", "huggingface"),
                    entry(h + "/.cache/huggingface/xet", 6, "Hugging Face Xet dedup block store", "xet")}));

  const AiToolInfo torch = scan(AiTool::TorchHub);
  EXPECT_TRUE(torch.is_installed);
  EXPECT_EQ(sorted_entries(torch.models),
            sorted({entry(h + "/.cache/torch/hub/checkpoints/resnet50-0676ba61.pth", 70,
                          "PyTorch weights resnet50-0676ba61.pth", "torch"),
                    entry(h + "/.cache/torch/hub/pytorch_vision_v0.10.0", 8, "PyTorch hub pytorch_vision_v0.10.0",
                          "torch")}));
  EXPECT_EQ(torch.total_size, 78u);

  // The whole scan lists the PyTorch hub after the four stores of both platforms.
  const AiScanResult r = scan_ai_models();
  std::vector<std::string> ids;
  for (const auto& t : r.tools) ids.push_back(std::string(ai_tool_id(t.tool)));
  EXPECT_EQ(ids, (std::vector<std::string>{"ollama", "lm_studio", "hugging_face", "comfy_ui", "torch_hub"}));
  // The first 40 characters end just after the `is_installed` value, which leaves out the model
  // list with its temporary paths.
  EXPECT_EQ(r.tools[4].to_json().dump().substr(0, 40), R"({"tool":"torch_hub","is_installed":true,)");
  // The real "/" has no service store of this fixture: 101 + 70 + 56 + 9 + 78.
  EXPECT_EQ(r.total_size, 314u);
}

TEST_F(AiModelsLinux, EachStoresOwnVariableComesBeforeItsDefaultPlace) {
  struct Case {
    const char* var;
    const char* value;      // below the other folder
    AiTool tool;
    const char* set_model;  // below the value: one model the variable's place holds
    const char* default_model;  // below home: one model stored before the variable was set
  };
  // An empty `set_model` means the variable names the store itself, as for `OLLAMA_MODELS` and
  // `HF_XET_CACHE`. `HF_HOME` points one level above the hub, so its model lies under "hub/".
  // `XDG_CACHE_HOME` appears three times because three tools keep a store below it.
  const Case cases[] = {
      {"OLLAMA_MODELS", "ollama-models/", AiTool::Ollama, "", ".ollama/models"},
      {"HF_HUB_CACHE", "hub", AiTool::HuggingFace, "models--org--a", ".cache/huggingface/hub/models--org--b"},
      {"HF_HOME", "hf", AiTool::HuggingFace, "hub/models--org--a", ".cache/huggingface/hub/models--org--b"},
      {"HF_XET_CACHE", "xet", AiTool::HuggingFace, "", ".cache/huggingface/xet"},
      {"XDG_CACHE_HOME", "cache", AiTool::HuggingFace, "huggingface/hub/models--org--a",
       ".cache/huggingface/hub/models--org--b"},
      {"XDG_CACHE_HOME", "cache", AiTool::LmStudio, "lm-studio/models/p/a", ".cache/lm-studio/models/p/b"},
      {"TORCH_HOME", "torch", AiTool::TorchHub, "hub/checkpoints/a.pth", ".cache/torch/hub/checkpoints/b.pth"},
      {"XDG_CACHE_HOME", "cache", AiTool::TorchHub, "torch/hub/owner_repo_main", ".cache/torch/hub/owner_repo_dev"},
  };
  for (const Case& c : cases) {
    TempDir fresh_home;
    TempDir other;
    ScopedEnv home_var("HOME", fresh_home.path().string());
    std::string set_path = (other / c.value).string();
    // The Ollama value ends in a slash on purpose, and the entry is expected without it.
    if (set_path.ends_with('/')) set_path.pop_back();
    if (*c.set_model != '\0') set_path += std::string("/") + c.set_model;
    const std::string default_path = fresh_home.path().string() + "/" + c.default_model;
    // A file where the model is a file, else a file inside the model's folder.
    const bool file_model = std::string_view(c.default_model).ends_with(".pth");
    // The sizes 300 and 7 tell the two places apart in the result, so a swapped order or a store
    // read from the wrong place shows up at once.
    write_file(file_model ? fs::path(set_path) : fs::path(set_path) / "w", std::string(300, 'm'));
    write_file(file_model ? fs::path(default_path) : fs::path(default_path) / "w", std::string(7, 'b'));

    // Deliberately not sorted: the order of the two places is what is being tested. The scan runs
    // on each call, so it sees whichever variable value is in force at that moment.
    auto found = [&] {
      std::vector<std::string> out;
      for (const auto& m : scan_ai_tool_store(fresh_home.path(), c.tool, system.path()).models) {
        out.push_back(m.path + " " + std::to_string(m.size_bytes));
      }
      return out;
    };
    {
      ScopedEnv var(c.var, (other / c.value).string());
      // Setting the variable does not hide the default place. Models stored there earlier are
      // still listed, after the variable's own.
      EXPECT_EQ(found(), (std::vector<std::string>{set_path + " 300", default_path + " 7"})) << c.var;
    }
    {
      // A relative value means nothing to the tool either.
      ScopedEnv var(c.var, std::string("relative/") + c.value);
      EXPECT_EQ(found(), std::vector<std::string>{default_path + " 7"}) << c.var;
    }
  }
}

// Regression: a store reachable under two names, or inside another listed one, was added in
// full each time, so the totals counted its bytes twice.
TEST_F(AiModelsLinux, StoresThatNestAreListedButEveryTotalCountsTheirBytesOnce) {
  // OLLAMA_MODELS written differently from the default but naming it: one store, one entry.
  file(".ollama/models/blobs/a", 1000);
  {
    // The doubled and the trailing slash make the text differ from the default path while naming
    // the same folder, so comparing the strings would list the store twice, for 2000 bytes.
    ScopedEnv models("OLLAMA_MODELS", h + "//.ollama/models/");
    const AiToolInfo ollama = scan(AiTool::Ollama);
    ASSERT_EQ(ollama.models.size(), 1u);
    EXPECT_EQ(ollama.total_size, 1000u);
  }
  // The usual move: models on a data disk, ~/.ollama/models a link to them, OLLAMA_MODELS set
  // to the data disk. Two names, one store, listed once under the variable's name.
  fs::rename(home / ".ollama/models", elsewhere / "models");
  fs::create_directory_symlink(elsewhere / "models", home / ".ollama/models");
  // Stays set until the end of the test, so the full scan in the last line sees the same Ollama
  // store as this one.
  ScopedEnv models("OLLAMA_MODELS", e + "/models");
  const AiToolInfo ollama = scan(AiTool::Ollama);
  EXPECT_EQ(sorted_entries(ollama.models), sorted({entry(e + "/models", 1000, "All Ollama models", "ollama")}));
  EXPECT_EQ(ollama.total_size, 1000u);

  // HF_HUB_CACHE inside HF_HOME, reached through a link: the hub's models once; and HF_HOME's
  // xet store inside the ComfyUI models folder (a link farm some set up) counts once overall.
  write_file(elsewhere / "hf/hub/models--org--m/blobs/w", std::string(50, 'w'));
  fs::create_directory_symlink(elsewhere / "hf/hub", elsewhere / "hub-link");
  ScopedEnv hf_home("HF_HOME", e + "/hf");
  // `HF_HOME` leads to the same hub through "hf/hub", and this variable reaches it through the
  // link. The model is expected once, under the link's path, so the variable naming the hub
  // directly wins.
  ScopedEnv hub("HF_HUB_CACHE", e + "/hub-link");
  const AiToolInfo hf = scan(AiTool::HuggingFace);
  EXPECT_EQ(sorted_entries(hf.models), sorted({entry(e + "/hub-link/models--org--m", 50, "org/m", "huggingface")}));
  EXPECT_EQ(hf.total_size, 50u);

  file("ComfyUI/models/xet/chunk", 20);
  ScopedEnv xet("HF_XET_CACHE", h + "/ComfyUI/models/xet");
  const AiToolInfo hf_with_xet = scan(AiTool::HuggingFace);
  const AiToolInfo comfy = scan(AiTool::ComfyUi);
  // Each tool's own total counts what that tool holds: 50 + 20 here, and the same 20 again for
  // ComfyUI.
  EXPECT_EQ(hf_with_xet.total_size, 70u);
  EXPECT_EQ(comfy.total_size, 20u);
  // Adding the three totals would give 1000 + 70 + 20 = 1090. The 20 bytes shared by the xet store
  // and the ComfyUI folder count once, hence 1070. The full scan must reach the same figure.
  EXPECT_EQ(ai_models_total(std::vector<AiToolInfo>{ollama, hf_with_xet, comfy}), 1070u);
  EXPECT_EQ(scan_ai_models().total_size, 1070u);
}

TEST_F(AiModelsLinux, InstalledTests) {
  struct Case {
    AiTool tool;
    const char* program;  // nullptr: none
    const char* folder;   // below home; "/…" below the system root; "@…" below the XDG cache
    bool installed;
  };
  // The bare "/usr/share/ollama" row is false: the service counts by its models folder, not by its
  // parent. The macOS application folder of LM Studio means nothing on this platform.
  const Case cases[] = {
      {AiTool::Ollama, nullptr, nullptr, false},
      {AiTool::Ollama, "ollama", nullptr, true},
      {AiTool::Ollama, nullptr, ".ollama", true},
      {AiTool::Ollama, nullptr, "/usr/share/ollama/.ollama/models", true},
      {AiTool::Ollama, nullptr, "/usr/share/ollama", false},
      {AiTool::LmStudio, nullptr, ".lmstudio", true},
      {AiTool::LmStudio, nullptr, ".cache/lm-studio", true},
      {AiTool::LmStudio, nullptr, "@lm-studio", true},
      {AiTool::LmStudio, nullptr, ".config/LM Studio", true},
      {AiTool::LmStudio, nullptr, "Library/Application Support/LM Studio", false},
      {AiTool::LmStudio, "lms", nullptr, false},
      {AiTool::HuggingFace, nullptr, ".cache/huggingface", true},
      {AiTool::HuggingFace, nullptr, "@huggingface", true},
      {AiTool::HuggingFace, nullptr, ".cache/other", false},
      {AiTool::ComfyUi, nullptr, "Documents/ComfyUI", true},
      {AiTool::ComfyUi, nullptr, nullptr, false},
      {AiTool::TorchHub, nullptr, nullptr, false},
      {AiTool::TorchHub, nullptr, ".cache/torch", true},
      {AiTool::TorchHub, nullptr, "@torch", true},
      {AiTool::TorchHub, "python3", nullptr, false},
  };
  for (const Case& c : cases) {
    TempDir fresh;
    TempDir root;
    TempDir cache;
    TempDir tools;
    ScopedEnv path("PATH", tools.path().string());
    // Set for every row, even those that use ".cache" below home, so these rows also show that the
    // default cache folder is still checked when the variable points elsewhere.
    ScopedEnv xdg("XDG_CACHE_HOME", cache.path().string());
    if (c.program) write_script(tools / c.program, "exit 0\n");
    if (c.folder) {
      const std::string f = c.folder;
      // The marker has to be cut off with `substr(1)`: joining a path with one that starts with
      // "/" discards the left side, and the folder would be created on the real system.
      make_dir(f.starts_with('/') ? root / f.substr(1) : f.starts_with('@') ? cache / f.substr(1) : fresh / f);
    }
    const AiToolInfo info = scan_ai_tool_store(fresh.path(), c.tool, root.path());
    EXPECT_EQ(info.is_installed, c.installed)
        << ai_tool_id(c.tool) << " " << (c.program ? c.program : "-") << " " << (c.folder ? c.folder : "-");
    EXPECT_TRUE(info.models.empty());
  }
}

TEST_F(AiModelsLinux, ThePyTorchHubIsAStoreOnLinuxOnly) {
  file(".cache/torch/hub/checkpoints/vit.pth", 12);
  struct Case {
    const char* platform;
    const char* name;
    bool known;
  };
  // The "hf" row is a control, showing that the Linux platform still knows the shared names.
  // "torch_hub" is the id in the output but not an accepted name.
  const Case cases[] = {
      {"linux", "torch", true},   {"linux", "PyTorch", true}, {"linux", "torch_hub", false},
      {"macos", "torch", false},  {"macos", "pytorch", false}, {"linux", "hf", true},
  };
  for (const Case& c : cases) {
    ScopedEnv platform_choice("BRIMLOCK_PLATFORM", c.platform);
    const auto r = scan_ai_tool(c.name);
    EXPECT_EQ(r.has_value(), c.known) << c.platform << " " << c.name;
    if (!r) {
      EXPECT_EQ(r.error(), std::string("Unknown AI tool: ") + c.name);
    }
  }
  // The loop's platform choice has ended with its scope, so this runs as Linux again and finds the
  // 12-byte file.
  EXPECT_EQ(scan_ai_tool("torch")->total_size, 12u);
  ScopedEnv mac("BRIMLOCK_PLATFORM", "macos");
  EXPECT_EQ(scan_ai_models().tools.size(), 4u);
  // Asking for the store directly on macOS gives an empty result instead of an error, although the
  // weights file is still in place.
  const AiToolInfo torch = scan_ai_tool_store(home.path(), AiTool::TorchHub);
  EXPECT_FALSE(torch.is_installed);
  EXPECT_TRUE(torch.models.empty());
}

}  // namespace
}  // namespace brimlock
