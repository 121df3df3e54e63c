// The application commands through the executable, on a fixture home with an AppImage and a
// user Flatpak installation: the records on the wire, the optional identifier, and the one
// removal.

#include <string>

#include "commands/invoke_fixture.h"

namespace brimlock::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Each invoke starts the built executable once on the inherited fixture home, with
// FLATPAK_SYSTEM_DIR pointed at an empty temporary directory, so the Flatpak apps a test sees are
// the ones it wrote below the home. The answer comes back as text that the test parses itself, and
// app_named picks one record out of a parsed list.
class AppsInvoke : public InvokeTest {
 protected:
  TempDir system_flatpak;  // empty: the machine's own system installation must not count

  ProcessOutput invoke(const std::string& command, const std::string& args) {
    ProcessOptions opts;
    opts.env = {{"HOME", h},
                {"BRIMLOCK_PLATFORM", "linux"},
                {"XDG_DATA_HOME", std::nullopt},
                {"XDG_CONFIG_HOME", std::nullopt},
                {"XDG_CACHE_HOME", std::nullopt},
                {"FLATPAK_USER_DIR", std::nullopt},
                {"FLATPAK_SYSTEM_DIR", system_flatpak.path().string()}};
    auto r = run_process({BRIMLOCK_BIN, "invoke", command, args}, opts);
    // A process that could not be run is recorded as a failure without ending the test, and the
    // caller gets a default ProcessOutput. gtest evaluates the streamed r.error() only when the
    // check fails, so it is not called on a good result.
    EXPECT_TRUE(r) << r.error();
    return r.value_or(ProcessOutput{});
  }

  json app_named(const json& list, const std::string& name) {
    for (const auto& a : list) {
      if (a["name"] == name) return a;
    }
    // The null returned here makes a lookup such as viewer["kind"] throw, so a missing app ends
    // the test after this message.
    ADD_FAILURE() << "no " << name << " in " << list.dump();
    return json{};
  }
};

TEST_F(AppsInvoke, ListSizeAndTrashAnAppImage) {
  write_file(home / "Applications/Editor-2.0.AppImage", std::string(4000, 'a'));
  // The listing below still expects data_size_bytes 0 in spite of this file; get_app_sizes is the
  // call that must count it.
  write_file(home / ".config/editor/settings", std::string(100, 's'));
  const fs::path deploy = home / ".local/share/flatpak/app/org.example.Viewer/x86_64/stable/abc";
  write_file(deploy / "files/bin/viewer", std::string(9000, 'v'));
  // Both links are relative and resolve from the folder that holds them: active leads to
  // stable/abc, current to app/org.example.Viewer/x86_64/stable.
  fs::create_directory_symlink("abc", deploy.parent_path() / "active");
  fs::create_directory_symlink("x86_64/stable", home / ".local/share/flatpak/app/org.example.Viewer/current");

  auto listed = invoke("list_apps", "{}");
  ASSERT_EQ(listed.exit_code, 0) << listed.stderr_text;
  const json list = json::parse(listed.stdout_text);
  const json editor = app_named(list, "Editor");
  // Comparing the dumped text also pins the key order and the nulls. The file holds nothing but
  // the letter a, so name and version can come only from its file name: Editor-2.0 gives Editor
  // and 2.0.
  EXPECT_EQ(editor.dump(), R"({"name":"Editor","path":")" + h +
                               R"(/Applications/Editor-2.0.AppImage","bundle_id":null,"size_bytes":4000,"data_size_bytes":0,)"
                               R"("cache_size_bytes":0,"total_size_bytes":4000,"version":"2.0","kind":"appimage","uninstall_command":null})");
  const json viewer = app_named(list, "org.example.Viewer");
  EXPECT_EQ(viewer["kind"], "flatpak");
  EXPECT_EQ(viewer["uninstall_command"], "flatpak uninstall org.example.Viewer");

  // The identifier may be left out or null.
  for (const std::string args : {R"({"appName":"Editor"})", R"({"appName":"Editor","bundleId":null})"}) {
    auto sizes = invoke("get_app_sizes", args);
    ASSERT_EQ(sizes.exit_code, 0) << sizes.stderr_text;
    const json s = json::parse(sizes.stdout_text);
    EXPECT_EQ(s["app_name"], "Editor");
    EXPECT_GT(s["data_size_bytes"].get<uint64_t>(), 0u);
  }
  // Without appName the arguments are refused with 2; a command that runs and fails gives 1, as
  // the Flatpak refusal below does.
  EXPECT_EQ(invoke("get_app_sizes", R"({"bundleId":"x"})").exit_code, 2);

  // The home path is spliced between raw strings without JSON escaping, so it must hold no quote
  // or backslash.
  auto refused = invoke("trash_app", R"({"path":")" + h + R"(/.local/share/flatpak/app/org.example.Viewer"})");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.stderr_text, "Installed by Flatpak: remove it with `flatpak uninstall org.example.Viewer`\n");

  auto trashed = invoke("trash_app", R"({"path":")" + h + R"(/Applications/Editor-2.0.AppImage"})");
  ASSERT_EQ(trashed.exit_code, 0) << trashed.stderr_text;
  EXPECT_EQ(trashed.stdout_text, "null\n");
  EXPECT_FALSE(exists_here(home / "Applications/Editor-2.0.AppImage"));
  EXPECT_TRUE(exists_here(home / ".local/share/Trash/files/Editor-2.0.AppImage"));
}

}  // namespace
}  // namespace brimlock::test
