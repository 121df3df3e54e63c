/*
 * Finds the models that local AI tools keep on disk, measures them, and removes one entry on
 * request. A scan handles the platform's tools in parallel: it works out a tool's store folders,
 * lists what that store's layout treats as a model, drops empty entries and totals the rest. macOS
 * uses fixed places below the home folder, while Linux also follows the tools' environment
 * variables. The total over several tools is worked out again from the entries themselves, because
 * one store may lie inside another. Removal does not depend on an earlier scan: it takes a path,
 * checks it, measures it and passes it to the shared removal code.
 */
#include "caches/ai_models/ai_models.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <utility>

#include "caches/tool_places.h"
#include "config/config.h"
#include "deletion/deletion.h"
#include "util/dir_size.h"
#include "util/home.h"
#include "util/paths.h"
#include "util/parallel.h"
#include "util/text.h"
#include "util/time.h"
#include "util/which.h"
#include "util/fs_status.h"
#include "util/listing.h"
#include "deletion/batch.h"

namespace brimlock {

namespace fs = std::filesystem;

namespace {

// Where each store keeps its models on macOS, relative to the home folder.
constexpr std::string_view kOllamaModels = ".ollama/models";
// Read on Linux too, ahead of the XDG cache folder; the two Hugging Face folders below serve macOS
// alone.
constexpr std::string_view kLmStudioModels = ".lmstudio/models";
constexpr std::string_view kHubFolder = ".cache/huggingface/hub";
constexpr std::string_view kXetFolder = ".cache/huggingface/xet";

// Linux: the Ollama service runs as its own user, whose home holds the models it pulled.
constexpr std::string_view kOllamaServiceModels = "usr/share/ollama/.ollama/models";
// OLLAMA_MODELS names the models folder itself, so the fallback carries the full path below home
// and no relative part is added when the places are looked up. The XDG bases below name a parent
// folder instead, and their callers add the tool's part.
constexpr ToolBase kOllamaBase{{"OLLAMA_MODELS"}, ".ollama/models"};
constexpr ToolBase kXdgCache{{"XDG_CACHE_HOME"}, ".cache"};
constexpr ToolBase kXdgConfig{{"XDG_CONFIG_HOME"}, ".config"};

// The order here is the order of the scan's results. ai_tools returns spans over these arrays, so
// they must keep static storage.
constexpr AiTool kMacTools[] = {AiTool::Ollama, AiTool::LmStudio, AiTool::HuggingFace, AiTool::ComfyUi};
constexpr AiTool kLinuxTools[] = {AiTool::Ollama, AiTool::LmStudio, AiTool::HuggingFace, AiTool::ComfyUi,
                                  AiTool::TorchHub};

// Where two of these names lead to the same folder, scan_comfyui lists it under the earlier one.
constexpr std::string_view kComfyUiFolders[] = {"Documents/ComfyUI", "ComfyUI", "comfyui", "Desktop/ComfyUI",
                                                "Downloads/ComfyUI"};

// Guards against tools the platform leaves out. PyTorch on macOS is refused by name in
// parse_ai_tool and gets an empty, not installed answer from scan_ai_tool_store.
bool reports(AiTool tool, PlatformKind kind) {
  const auto tools = ai_tools(kind);
  return std::find(tools.begin(), tools.end(), tool) != tools.end();
}

// The Hugging Face home folders on Linux: HF_HOME, else the XDG cache's "huggingface".
std::vector<fs::path> hf_homes(const fs::path& home) {
  std::vector<fs::path> places;
  // HF_HOME goes first, and the XDG places are still added after it: with HF_HOME=/data/hf, both
  // /data/hf and the cache's huggingface folder are returned.
  if (auto folder = env_folder("HF_HOME")) add_place(places, *folder);
  for (const fs::path& p : tool_places(home, kXdgCache, "huggingface")) add_place(places, p);
  return places;
}

// A Hugging Face folder kept below its home unless its own variable moves it.
std::vector<fs::path> hf_folders(const fs::path& home, std::string_view var, std::string_view name) {
  std::vector<fs::path> places;
  // The variable names the finished folder and is taken as it stands, while a home gets `name`
  // appended: HF_HUB_CACHE=/m gives /m, but HF_HOME=/data/hf gives /data/hf/hub.
  if (auto folder = env_folder(var)) add_place(places, *folder);
  for (const fs::path& p : hf_homes(home)) add_place(places, p / name);
  return places;
}

// Kept apart from ai_store_places because scan_hugging_face lists a block store as one entry, but
// opens a hub and lists what is inside.
std::vector<fs::path> xet_places(const fs::path& home) {
  if (platform().kind() == PlatformKind::MacOS) return {home / kXetFolder};
  return hf_folders(home, "HF_XET_CACHE", "xet");
}

// How a tool counts as installed: its program on the search path, or one of the folders it
// creates (ComfyUI has no program of its own; any of its install folders counts).
struct InstalledTest {
  // Empty for a tool that is judged by its folders alone; tool_installed then skips the search
  // path.
  std::string_view program;
  std::vector<fs::path> folders;
};

// Builds the test for the current platform. A tool without a test gets an empty one, which
// tool_installed answers with false.
InstalledTest installed_test(const fs::path& home, AiTool tool, const fs::path& system_root) {
  auto below = [&home](std::initializer_list<std::string_view> rels) {
    std::vector<fs::path> out;
    for (std::string_view rel : rels) out.push_back(home / rel);
    return out;
  };
  std::vector<fs::path> comfy;
  for (std::string_view folder : kComfyUiFolders) comfy.push_back(home / folder);
  if (platform().kind() == PlatformKind::MacOS) {
    switch (tool) {
      case AiTool::Ollama: return {"ollama", below({".ollama"})};
      case AiTool::LmStudio: return {"", below({".lmstudio", "Library/Application Support/LM Studio"})};
      case AiTool::HuggingFace: return {"", below({".cache/huggingface"})};
      case AiTool::ComfyUi: return {"", comfy};
      case AiTool::TorchHub: return {};
    }
    return {};
  }
  std::vector<fs::path> folders;
  switch (tool) {
    case AiTool::Ollama:
      folders = below({".ollama"});
      if (auto models = env_folder("OLLAMA_MODELS")) folders.push_back(*models);
      // This folder lies outside the user's home, so Ollama counts as installed even for a user
      // who has no .ollama folder.
      folders.push_back(system_root / kOllamaServiceModels);
      return {"ollama", folders};
    case AiTool::LmStudio:
      folders = below({".lmstudio"});
      for (const fs::path& p : tool_places(home, kXdgCache, "lm-studio")) add_place(folders, p);
      for (const fs::path& p : tool_places(home, kXdgConfig, "LM Studio")) add_place(folders, p);
      return {"", folders};
    case AiTool::HuggingFace:
      folders = hf_homes(home);
      // HF_HUB_CACHE may put the hub outside the Hugging Face homes, so it is tested on its own.
      if (auto hub = env_folder("HF_HUB_CACHE")) add_place(folders, *hub);
      return {"", folders};
    case AiTool::ComfyUi: return {"", comfy};
    case AiTool::TorchHub:
      // The whole torch folder counts here, while ai_store_places looks only at the hub folder
      // inside it. PyTorch can therefore be installed and still have no models listed.
      if (auto torch = env_folder("TORCH_HOME")) folders.push_back(*torch);
      for (const fs::path& p : tool_places(home, kXdgCache, "torch")) add_place(folders, p);
      return {"", folders};
  }
  return {};
}

uint64_t size_of(const fs::path& p) { return path_size(p); }

// A found model before it is measured.
struct Candidate {
  fs::path path;
  std::string description;
  std::string category;
};

// Measures the candidates at once, keeps their order, and reports the non-empty ones.
void add_measured(std::vector<DevToolCachePath>& models, const std::vector<Candidate>& candidates) {
  // The size at index i must belong to candidate i, since the loop below pairs the two lists by
  // position.
  const auto sizes = parallel_map(candidates, [](const Candidate& c) { return size_of(c.path); });
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (sizes[i] == 0) continue;
    models.push_back(DevToolCachePath{
        .path = path_text(candidates[i].path),
        .size_bytes = sizes[i],
        .description = candidates[i].description,
        .category = candidates[i].category,
        .safe_to_clean = true,
    });
  }
}

// Offers a store as one entry instead of one per model, because Ollama keeps model layers in a
// common blobs folder where several models can share them.
void scan_ollama(const std::vector<fs::path>& stores, const fs::path& service_store,
                 std::vector<DevToolCachePath>& models) {
  for (const fs::path& folder : stores) {
    if (!status_readable(folder)) continue;
    const uint64_t size = size_of(folder);
    if (size == 0) continue;
    // One manifest file per pulled model tag, nested by registry and namespace.
    const fs::path manifests = folder / "manifests";
    // This counts tags, not distinct models: two tags of one model make "(2 pulled)". Without a
    // manifests folder the count is 0 and the description leaves it out.
    const uint64_t pulled = is_dir_followed(manifests) ? dir_size(manifests).files : 0;
    // The label depends on the folder and not on how it was found, so OLLAMA_MODELS pointing at
    // the service store gets the service label as well.
    const std::string what = same_path(folder, service_store) ? "Ollama service models" : "All Ollama models";
    models.push_back(DevToolCachePath{
        .path = path_text(folder),
        .size_bytes = size,
        .description = pulled == 0 ? what : what + " (" + std::to_string(pulled) + " pulled)",
        .category = "ollama",
        .safe_to_clean = true,
    });
  }
}

// The layout is publisher/model, so entries are taken exactly two levels down. A file lying
// directly in the store or in a publisher's folder is not listed.
void scan_lm_studio(const std::vector<fs::path>& stores, std::vector<DevToolCachePath>& models) {
  std::vector<Candidate> candidates;
  for (const fs::path& store : stores) {
    for (const SubDirectory& publisher : list_subdirectories(store)) {
      for (const SubDirectory& model : list_subdirectories(publisher.path)) {
        // Only the model's own name is searched: "mlx-community/Qwen-MLX" becomes "mlx", while
        // "mlx-community/Qwen-4bit" stays "lmstudio".
        const bool mlx = ascii_lower(model.name).find("mlx") != std::string::npos;
        candidates.push_back({model.path, publisher.name + "/" + model.name, mlx ? "mlx" : "lmstudio"});
      }
    }
  }
  add_measured(models, candidates);
}

void scan_hugging_face(const std::vector<fs::path>& hubs, const std::vector<fs::path>& xets,
                       std::vector<DevToolCachePath>& models) {
  std::vector<Candidate> candidates;
  for (const fs::path& hub : hubs) {
    for (const SubDirectory& entry : list_subdirectories(hub)) {
      // Dot folders are the hub's locks and bookkeeping; datasets are not models.
      if (entry.name.starts_with('.') || entry.name.starts_with("datasets--")) continue;
      std::string readable = hugging_face_name(entry.name);
      std::string category = hugging_face_category(readable);
      // `readable` may be moved here because hugging_face_category has already read it.
      candidates.push_back({entry.path, std::move(readable), std::move(category)});
    }
  }
  for (const fs::path& xet : xets) {
    // The store goes in whole, since a deduplicated block may belong to several models.
    if (status_readable(xet)) candidates.push_back({xet, "Hugging Face Xet dedup block store", "xet"});
  }
  add_measured(models, candidates);
}

// The PyTorch hub keeps downloaded weights as files in "checkpoints" and each loaded model's
// code as a folder named owner_repo_ref beside it.
void scan_torch_hub(const std::vector<fs::path>& hubs, std::vector<DevToolCachePath>& models) {
  std::vector<Candidate> candidates;
  for (const fs::path& hub : hubs) {
    for_each_entry(hub / "checkpoints", [&](std::string_view name, unsigned char) {
      if (!name.starts_with('.')) {
        // The path keeps the name's raw bytes so that it still leads to the file; the description
        // is text for display and takes the lossy form.
        candidates.push_back({hub / "checkpoints" / name, "PyTorch weights " + lossy_utf8(name), "torch"});
      }
      return true;
    });
    for (const SubDirectory& entry : list_subdirectories(hub)) {
      // The contents of "checkpoints" were listed one by one above, so listing the folder too
      // would offer the same bytes twice.
      if (entry.name.starts_with('.') || entry.name == "checkpoints") continue;
      candidates.push_back({entry.path, "PyTorch hub " + entry.name, "torch"});
    }
  }
  add_measured(models, candidates);
}

// Lists the subfolders of an install's models folder as groups, one entry per kind of model, not
// one per model file.
void scan_comfyui(const fs::path& home, std::vector<DevToolCachePath>& models) {
  std::vector<Candidate> candidates;
  // "ComfyUI" and "comfyui" are one folder on a case-insensitive volume (the usual macOS
  // setup), and an install may be linked from a second place; list each models folder once.
  std::set<std::pair<dev_t, ino_t>> seen;
  for (std::string_view folder : kComfyUiFolders) {
    const fs::path dir = home / folder / "models";
    struct stat st {};
    // stat follows links, so a linked install yields the device and inode of its target and `seen`
    // recognises it. lstat would give the link an identity of its own.
    if (::stat(dir.c_str(), &st) != 0) continue;
    if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
    for (const SubDirectory& entry : list_subdirectories(dir)) {
      candidates.push_back({entry.path, "ComfyUI " + entry.name + " models", "comfyui"});
    }
  }
  add_measured(models, candidates);
}

// Stops at the first hit: the program if the test names one, then the folders in order.
bool tool_installed(const fs::path& home, AiTool tool, const fs::path& system_root) {
  const InstalledTest test = installed_test(home, tool, system_root);
  if (!test.program.empty() && is_installed(test.program)) return true;
  for (const fs::path& folder : test.folders) {
    if (status_readable(folder)) return true;
  }
  return false;
}

// The pointers lead into `models`, so the vector must not grow or go away while they are in use.
// The loop has to bind by reference, or they would point at a temporary copy.
std::vector<const DevToolCachePath*> pointers(const std::vector<DevToolCachePath>& models) {
  std::vector<const DevToolCachePath*> out;
  for (const auto& m : models) out.push_back(&m);
  return out;
}

}  // namespace

std::span<const AiTool> ai_tools(PlatformKind kind) {
  if (kind == PlatformKind::MacOS) return kMacTools;
  return kLinuxTools;
}

std::string_view ai_tool_id(AiTool tool) {
  switch (tool) {
    case AiTool::Ollama: return "ollama";
    case AiTool::LmStudio: return "lm_studio";
    case AiTool::HuggingFace: return "hugging_face";
    case AiTool::ComfyUi: return "comfy_ui";
    case AiTool::TorchHub: return "torch_hub";
  }
  // Reached only by a value outside the enum.
  return "";
}

std::optional<AiTool> parse_ai_tool(std::string_view name, PlatformKind kind) {
  const std::string lower = ascii_lower(name);
  std::optional<AiTool> tool;
  if (lower == "ollama") tool = AiTool::Ollama;
  if (lower == "lmstudio" || lower == "lm_studio" || lower == "lm-studio") tool = AiTool::LmStudio;
  if (lower == "hf" || lower == "huggingface") tool = AiTool::HuggingFace;
  if (lower == "comfy" || lower == "comfyui") tool = AiTool::ComfyUi;
  if (lower == "torch" || lower == "pytorch") tool = AiTool::TorchHub;
  // The name is matched first and the platform checked afterwards, so "torch" on macOS ends like
  // an unknown word, and scan_ai_tool gives the same error for both.
  if (tool && !reports(*tool, kind)) return std::nullopt;
  return tool;
}

std::vector<fs::path> ai_store_places(const fs::path& home, AiTool tool, const fs::path& system_root) {
  if (platform().kind() == PlatformKind::MacOS) {
    switch (tool) {
      case AiTool::Ollama: return {home / kOllamaModels};
      case AiTool::LmStudio: return {home / kLmStudioModels};
      case AiTool::HuggingFace: return {home / kHubFolder};
      // ComfyUI has no places here on either platform; scan_comfyui walks kComfyUiFolders itself.
      case AiTool::ComfyUi:
      case AiTool::TorchHub: return {};
    }
    return {};
  }
  std::vector<fs::path> places;
  switch (tool) {
    case AiTool::Ollama:
      places = tool_places(home, kOllamaBase);
      // The constant must not begin with a slash: joining an absolute path would discard
      // system_root, and a scan of another root would read the real one.
      add_place(places, system_root / kOllamaServiceModels);
      return places;
    case AiTool::LmStudio:
      // Older releases kept their models in the XDG cache.
      places = {home / kLmStudioModels};
      for (const fs::path& p : tool_places(home, kXdgCache, "lm-studio/models")) add_place(places, p);
      return places;
    case AiTool::HuggingFace: return hf_folders(home, "HF_HUB_CACHE", "hub");
    case AiTool::ComfyUi: return {};
    case AiTool::TorchHub:
      // TORCH_HOME names the parent folder, so "hub" is added, unlike HF_HUB_CACHE, which names
      // the hub itself.
      if (auto torch = env_folder("TORCH_HOME")) add_place(places, *torch / "hub");
      for (const fs::path& p : tool_places(home, kXdgCache, "torch/hub")) add_place(places, p);
      return places;
  }
  return {};
}

std::span<const std::string_view> comfyui_folders() { return kComfyUiFolders; }

// ordered_json keeps its keys in the order written, so the order below is the one readers of the
// output see.
nlohmann::ordered_json AiToolInfo::to_json() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& m : models) list.push_back(m.to_json());
  return {{"tool", ai_tool_id(tool)}, {"is_installed", is_installed}, {"models", list}, {"total_size", total_size}};
}

nlohmann::ordered_json AiScanResult::to_json() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& t : tools) list.push_back(t.to_json());
  return {{"tools", list}, {"total_size", total_size}, {"scan_duration_ms", scan_duration_ms}};
}

std::string hugging_face_name(std::string_view folder) {
  // The prefix is 8 characters long and has to go first, or its own double dash would become a
  // slash and give "models/org/name".
  if (folder.starts_with("models--")) folder.remove_prefix(8);
  std::string out;
  out.reserve(folder.size());
  for (size_t i = 0; i < folder.size(); ++i) {
    // A pair of dashes is consumed from the left and a single dash is kept: "org--my-model" gives
    // "org/my-model", and "a---b" gives "a/-b". The length check keeps a final dash from reading
    // past the end.
    if (folder[i] == '-' && i + 1 < folder.size() && folder[i + 1] == '-') {
      out += '/';
      ++i;
    } else {
      out += folder[i];
    }
  }
  return out;
}

std::string hugging_face_category(std::string_view readable_name) {
  const std::string name = ascii_lower(readable_name);
  auto has = [&name](std::string_view part) { return name.find(part) != std::string::npos; };
  // The order of the rules decides. "vmlx" contains "mlx" and must be tested before it, and
  // "mlx-community/flux-dev" is "mlx" because that rule comes before "flux".
  if (has("paro") || name.starts_with("z-lab/")) return "paroquant";
  if (has("vmlx")) return "vmlx";
  if (has("mlx")) return "mlx";
  if (has("stable-diffusion") || has("flux") || has("diffus")) return "diffusers";
  return "huggingface";
}

AiToolInfo scan_ai_tool_store(const fs::path& home, AiTool tool, const fs::path& system_root) {
  AiToolInfo info;
  info.tool = tool;
  // The tool is already set, so the empty answer still names it.
  if (!reports(tool, platform().kind())) return info;
  const std::vector<fs::path> places = ai_store_places(home, tool, system_root);
  switch (tool) {
    case AiTool::Ollama: scan_ollama(places, system_root / kOllamaServiceModels, info.models); break;
    case AiTool::LmStudio: scan_lm_studio(places, info.models); break;
    case AiTool::HuggingFace: scan_hugging_face(places, xet_places(home), info.models); break;
    case AiTool::ComfyUi: scan_comfyui(home, info.models); break;
    case AiTool::TorchHub: scan_torch_hub(places, info.models); break;
  }
  info.is_installed = tool_installed(home, tool, system_root);
  info.total_size = counted_total(pointers(info.models));
  return info;
}

uint64_t ai_models_total(std::span<const AiToolInfo> tools) {
  std::vector<const DevToolCachePath*> all;
  for (const AiToolInfo& t : tools) {
    for (const auto& m : t.models) all.push_back(&m);
  }
  // Tool totals cannot simply be added. If one tool lists a 10 GB folder and another lists a 4 GB
  // folder inside it, their totals add up to 14 GB, while the merged list counts 10 GB.
  return counted_total(all);
}

AiScanResult scan_ai_models() {
  // A monotonic clock cannot step back, so the unsigned subtraction at the end does not wrap when
  // the system time is changed.
  const uint64_t start = monotonic_ms();
  const fs::path home = home_dir().value_or(fs::path("/"));
  const auto platform_tools = ai_tools(platform().kind());
  const std::vector<AiTool> tools(platform_tools.begin(), platform_tools.end());
  AiScanResult result;
  result.tools = parallel_map(tools, [&home](AiTool tool) { return scan_ai_tool_store(home, tool); });
  result.total_size = ai_models_total(result.tools);
  result.scan_duration_ms = monotonic_ms() - start;
  return result;
}

Result<AiToolInfo> scan_ai_tool(std::string_view name) {
  const auto tool = parse_ai_tool(name, platform().kind());
  if (!tool) return fail("Unknown AI tool: " + std::string(name));
  return scan_ai_tool_store(home_dir().value_or(fs::path("/")), *tool);
}

Result<CleanResult> clean_ai_model_path(std::string_view path, bool dry_run) {
  // Both checks get the path as given and run before anything is measured, so a refused path costs
  // no walk of its folder.
  if (!dry_run) {
    if (auto allowed = check_deletion_allowed(path); !allowed) return fail(allowed.error());
  } else if (auto ours = check_not_system(path); !ours) {
    // A preview answers the system's things as the clean would.
    return fail(ours.error());
  }
  // Tidied before measuring: "link/" would be measured through the link, while only the link
  // is removed. Reported as given.
  const std::string p = tidy_path(path);
  const auto size = removal_size(p);
  if (!size) return CleanResult{};
  // The tidied path is the one acted on, the given one is what gets reported.
  const RemovalItem item{p, std::string(path), *size};
  return remove_items({&item, 1}, {.dry_run = dry_run, .use_trash = configured_use_trash()});
}

}  // namespace brimlock
