#pragma once
// Local AI model stores: the models that Ollama, LM Studio, the Hugging Face cache and ComfyUI
// (and on Linux the PyTorch hub) keep in the user's home (and Ollama's system service store), each model or model group as a deletable entry with its size, a
// readable name and a category (the model format or family where the name tells it), and the
// removal of one entry.

#include <array>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "caches/records.h"
#include "platform/platform.h"
#include "deletion/clean_result.h"
#include "util/result.h"

namespace brimlock {

enum class AiTool : uint8_t { Ollama = 0, LmStudio = 1, HuggingFace = 2, ComfyUi = 3, TorchHub = 4 };

// The stores a platform reports, in reporting order: Ollama, LM Studio, Hugging Face and
// ComfyUI, and on Linux the PyTorch hub after them.
std::span<const AiTool> ai_tools(PlatformKind kind);

// The JSON identifier: "ollama", "lm_studio", "hugging_face", "comfy_ui", "torch_hub".
std::string_view ai_tool_id(AiTool tool);

// A tool name as the user may write it, in any letter case: "ollama"; "lmstudio", "lm_studio"
// or "lm-studio"; "hf" or "huggingface"; "comfy" or "comfyui"; where the platform reports it,
// "torch" or "pytorch". The identifiers hugging_face, comfy_ui and torch_hub are not names
// users type and are not accepted.
std::optional<AiTool> parse_ai_tool(std::string_view name, PlatformKind kind);

// The folders below the home folder where ComfyUI installs are looked for, in order.
std::span<const std::string_view> comfyui_folders();

struct AiToolInfo {
  AiTool tool = AiTool::Ollama;
  bool is_installed = false;
  std::vector<DevToolCachePath> models;  // in discovery order, every one safe to clean
  uint64_t total_size = 0;

  nlohmann::ordered_json to_json() const;
};

struct AiScanResult {
  std::vector<AiToolInfo> tools;  // the platform's stores, in ai_tools order
  uint64_t total_size = 0;        // a byte once, even where stores nest
  uint64_t scan_duration_ms = 0;

  nlohmann::ordered_json to_json() const;
};

// A Hugging Face hub folder's readable name: "models--org--name" reads "org/name".
std::string hugging_face_name(std::string_view folder);

// The category of a readable hub name: "paroquant", "vmlx", "mlx", "diffusers", else
// "huggingface"; matched in lower case, first rule that fits.
std::string hugging_face_category(std::string_view readable_name);

// The folders where a store keeps its models on the current platform, in order: on Linux each
// tool's own variable first (OLLAMA_MODELS, HF_HUB_CACHE then HF_HOME, TORCH_HOME, the XDG
// folders), then the default below `home`, then Ollama's system service store below
// `system_root`. Every one that exists is scanned: models stored before a variable was set stay
// in the default place.
std::vector<std::filesystem::path> ai_store_places(const std::filesystem::path& home, AiTool tool,
                                                   const std::filesystem::path& system_root = "/");

// The models of one tool below `home` (and, for absolute places, `system_root`) with the rows
// of the current platform, with its installed test and total, where a model inside another
// listed one adds nothing. A store the platform does not report is not installed and has nothing.
AiToolInfo scan_ai_tool_store(const std::filesystem::path& home, AiTool tool,
                              const std::filesystem::path& system_root = "/");

// The sum of a scan's stores where each byte counts once, also across stores that nest.
uint64_t ai_models_total(std::span<const AiToolInfo> tools);

// The platform's stores below the user's home ("/" when none is known), timed.
AiScanResult scan_ai_models();

// One tool of the platform by its user-facing name; "Unknown AI tool: {}" for any other name.
Result<AiToolInfo> scan_ai_tool(std::string_view name);

// Removes one reported entry: the protected-path check (real runs only, its refusal is the
// error), then the guarded removal with the configured Trash setting. A dry run only measures;
// a path that is not there answers an empty result; a failed removal is listed in `errors`.
Result<CleanResult> clean_ai_model_path(std::string_view path, bool dry_run);

}  // namespace brimlock
