#include "caches/ai_models/ai_models.h"

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <utility>

#include "config/config.h"
#include "deletion/deletion.h"
#include "util/dir_size.h"
#include "util/home.h"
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

// Where each store keeps its models, relative to the home folder.
constexpr std::string_view kOllamaModels = ".ollama/models";
constexpr std::string_view kOllamaManifests = ".ollama/models/manifests";
constexpr std::string_view kLmStudioModels = ".lmstudio/models";
constexpr std::string_view kHubFolder = ".cache/huggingface/hub";
constexpr std::string_view kXetFolder = ".cache/huggingface/xet";

constexpr std::string_view kComfyUiFolders[] = {"Documents/ComfyUI", "ComfyUI", "comfyui", "Desktop/ComfyUI",
                                                "Downloads/ComfyUI"};

// How a tool counts as installed: its program on the search path, or one of the folders it
// creates (ComfyUI has no program of its own; any of its install folders counts).
struct InstalledTest {
  std::string_view program;
  std::vector<std::string_view> folders;
};

const InstalledTest& installed_test(AiTool tool) {
  static const InstalledTest kTests[] = {
      {"ollama", {".ollama"}},
      {"", {".lmstudio", "Library/Application Support/LM Studio"}},
      {"", {".cache/huggingface"}},
      {"", {std::begin(kComfyUiFolders), std::end(kComfyUiFolders)}},
  };
  return kTests[static_cast<size_t>(tool)];
}


uint64_t size_of(const fs::path& p) { return dir_size(p).bytes; }

// A found model before it is measured.
struct Candidate {
  fs::path path;
  std::string description;
  std::string category;
};

// Measures the candidates at once, keeps their order, and reports the non-empty ones.
void add_measured(std::vector<DevToolCachePath>& models, const std::vector<Candidate>& candidates) {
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

void scan_ollama(const fs::path& home, std::vector<DevToolCachePath>& models) {
  const fs::path folder = home / kOllamaModels;
  if (!status_readable(folder)) return;
  const uint64_t size = size_of(folder);
  if (size == 0) return;
  // One manifest file per pulled model tag, nested by registry and namespace.
  const fs::path manifests = home / kOllamaManifests;
  const uint64_t pulled = is_dir_followed(manifests) ? dir_size(manifests).files : 0;
  models.push_back(DevToolCachePath{
      .path = path_text(folder),
      .size_bytes = size,
      .description = pulled == 0 ? std::string("All Ollama models")
                                 : "All Ollama models (" + std::to_string(pulled) + " pulled)",
      .category = "ollama",
      .safe_to_clean = true,
  });
}

void scan_lm_studio(const fs::path& home, std::vector<DevToolCachePath>& models) {
  std::vector<Candidate> candidates;
  for (const SubDirectory& publisher : list_subdirectories(home / kLmStudioModels)) {
    for (const SubDirectory& model : list_subdirectories(publisher.path)) {
      const bool mlx = ascii_lower(model.name).find("mlx") != std::string::npos;
      candidates.push_back({model.path, publisher.name + "/" + model.name, mlx ? "mlx" : "lmstudio"});
    }
  }
  add_measured(models, candidates);
}

void scan_hugging_face(const fs::path& home, std::vector<DevToolCachePath>& models) {
  std::vector<Candidate> candidates;
  for (const SubDirectory& entry : list_subdirectories(home / kHubFolder)) {
    // Dot folders are the hub's locks and bookkeeping; datasets are not models.
    if (entry.name.starts_with('.') || entry.name.starts_with("datasets--")) continue;
    std::string readable = hugging_face_name(entry.name);
    std::string category = hugging_face_category(readable);
    candidates.push_back({entry.path, std::move(readable), std::move(category)});
  }
  const fs::path xet = home / kXetFolder;
  if (status_readable(xet)) candidates.push_back({xet, "Hugging Face Xet dedup block store", "xet"});
  add_measured(models, candidates);
}

void scan_comfyui(const fs::path& home, std::vector<DevToolCachePath>& models) {
  std::vector<Candidate> candidates;
  // "ComfyUI" and "comfyui" are one folder on a case-insensitive volume (the usual macOS
  // setup), and an install may be linked from a second place; list each models folder once.
  std::set<std::pair<dev_t, ino_t>> seen;
  for (std::string_view folder : kComfyUiFolders) {
    const fs::path dir = home / folder / "models";
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) continue;
    if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
    for (const SubDirectory& entry : list_subdirectories(dir)) {
      candidates.push_back({entry.path, "ComfyUI " + entry.name + " models", "comfyui"});
    }
  }
  add_measured(models, candidates);
}

bool tool_installed(const fs::path& home, AiTool tool) {
  const InstalledTest& test = installed_test(tool);
  if (!test.program.empty() && is_installed(test.program)) return true;
  for (std::string_view folder : test.folders) {
    if (status_readable(home / folder)) return true;
  }
  return false;
}

}  // namespace

std::string_view ai_tool_id(AiTool tool) {
  switch (tool) {
    case AiTool::Ollama: return "ollama";
    case AiTool::LmStudio: return "lm_studio";
    case AiTool::HuggingFace: return "hugging_face";
    case AiTool::ComfyUi: return "comfy_ui";
  }
  return "";
}

std::optional<AiTool> parse_ai_tool(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower == "ollama") return AiTool::Ollama;
  if (lower == "lmstudio" || lower == "lm_studio" || lower == "lm-studio") return AiTool::LmStudio;
  if (lower == "hf" || lower == "huggingface") return AiTool::HuggingFace;
  if (lower == "comfy" || lower == "comfyui") return AiTool::ComfyUi;
  return std::nullopt;
}

std::span<const std::string_view> comfyui_folders() { return kComfyUiFolders; }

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
  if (folder.starts_with("models--")) folder.remove_prefix(8);
  std::string out;
  out.reserve(folder.size());
  for (size_t i = 0; i < folder.size(); ++i) {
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
  if (has("paro") || name.starts_with("z-lab/")) return "paroquant";
  if (has("vmlx")) return "vmlx";
  if (has("mlx")) return "mlx";
  if (has("stable-diffusion") || has("flux") || has("diffus")) return "diffusers";
  return "huggingface";
}

AiToolInfo scan_ai_tool_store(const fs::path& home, AiTool tool) {
  AiToolInfo info;
  info.tool = tool;
  switch (tool) {
    case AiTool::Ollama: scan_ollama(home, info.models); break;
    case AiTool::LmStudio: scan_lm_studio(home, info.models); break;
    case AiTool::HuggingFace: scan_hugging_face(home, info.models); break;
    case AiTool::ComfyUi: scan_comfyui(home, info.models); break;
  }
  info.is_installed = tool_installed(home, tool);
  for (const auto& m : info.models) info.total_size += m.size_bytes;
  return info;
}

AiScanResult scan_ai_models() {
  const uint64_t start = monotonic_ms();
  const fs::path home = home_dir().value_or(fs::path("/"));
  const std::vector<AiTool> tools(kAiTools.begin(), kAiTools.end());
  AiScanResult result;
  result.tools = parallel_map(tools, [&home](AiTool tool) { return scan_ai_tool_store(home, tool); });
  for (const auto& t : result.tools) result.total_size += t.total_size;
  result.scan_duration_ms = monotonic_ms() - start;
  return result;
}

Result<AiToolInfo> scan_ai_tool(std::string_view name) {
  const auto tool = parse_ai_tool(name);
  if (!tool) return fail("Unknown AI tool: " + std::string(name));
  return scan_ai_tool_store(home_dir().value_or(fs::path("/")), *tool);
}

Result<CleanResult> clean_ai_model_path(std::string_view path, bool dry_run) {
  if (!dry_run) {
    if (auto allowed = check_deletion_allowed(path); !allowed) return fail(allowed.error());
  }
  const std::string p(path);
  const auto size = measure_path(p);
  if (!size) return CleanResult{};
  const RemovalItem item{p, p, *size};
  return remove_items({&item, 1}, {.dry_run = dry_run, .use_trash = configured_use_trash()});
}

}  // namespace brimlock
