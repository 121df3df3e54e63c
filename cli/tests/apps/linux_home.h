#pragma once
// A fixture home and system root for the Linux application kinds, with installations laid out
// as flatpak and snapd lay them out; no variable of the machine moves them elsewhere.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"

namespace brimlock::test {

namespace fs = std::filesystem;

class LinuxHome : public ::testing::Test {
 protected:
  TempDir root;
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv platform_env{"BRIMLOCK_PLATFORM", "linux"};
  ScopedEnv no_user_dir{"FLATPAK_USER_DIR", std::nullopt};
  ScopedEnv no_system_dir{"FLATPAK_SYSTEM_DIR", std::nullopt};
  ScopedEnv no_data_home{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv no_config_home{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv no_state_home{"XDG_STATE_HOME", std::nullopt};
  ScopedEnv no_cache_home{"XDG_CACHE_HOME", std::nullopt};

  // A deployed Flatpak application the way flatpak lays it out: app/<id>/current ->
  // <arch>/<branch>, whose active -> the deployment holding files/ and export/.
  // Answers the bytes of its deployed files.
  uint64_t flatpak(const fs::path& installation, const std::string& id, const std::string& desktop_name,
                   const std::string& version, size_t bytes) {
    const fs::path app = installation / "app" / id;
    const fs::path deploy = app / "x86_64/stable/0123abcd";
    write_file(deploy / "files/bin/app", std::string(bytes, 'f'));
    uint64_t files = bytes;
    if (!version.empty()) {
      const std::string metainfo = "<component><releases>\n  <release version=\"" + version +
                                   "\" date=\"2024-01-01\"/>\n  <release version=\"0.1\"/></releases></component>";
      write_file(deploy / "files/share/metainfo" / (id + ".metainfo.xml"), metainfo);
      files += metainfo.size();
    }
    write_file(deploy / "metadata", "[Application]\nname=" + id + "\n");
    if (!desktop_name.empty()) {
      write_file(deploy / "export/share/applications" / (id + ".desktop"),
                 "[Desktop Action new]\nName=New Window\n[Desktop Entry]\nName[de]=Anders\nName=" + desktop_name +
                     "\nExec=app\n");
    }
    fs::create_directory_symlink("0123abcd", app / "x86_64/stable/active");
    fs::create_directory_symlink("x86_64/stable", app / "current");
    return files;
  }

  void snap(const std::string& name, const std::string& yaml, std::vector<size_t> revisions) {
    write_file(root / "snap" / name / "12/meta/snap.yaml", yaml);
    fs::create_directory_symlink("12", root / "snap" / name / "current");
    for (size_t i = 0; i < revisions.size(); ++i) {
      write_file(root / "var/lib/snapd/snaps" / (name + "_" + std::to_string(10 + i) + ".snap"),
                 std::string(revisions[i], 's'));
    }
  }

};

}  // namespace brimlock::test
