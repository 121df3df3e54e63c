// Developer tool caches: the locations reported for each tool on a fixture home, the installed
// tests, reading `docker system df` and docker's size texts, the Docker Desktop disk by its
// allocated size, the target cleaner, the Docker prune and the desktop clean of one path.

#include "caches/devtools/devtools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "artifacts/catalogue.h"
#include "caches/ai_models/ai_models.h"
#include "caches/packages/packages.h"
#include "config/config.h"
#include "deletion/deletion.h"
#include "fixture.h"
#include "util/size_text.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::save_use_trash;
using test::Capture;
using test::captured;
using test::exists_here;
using test::make_dir;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using test::write_script;
using json = nlohmann::ordered_json;

// What a fake `docker` answers. Each call appends its arguments to the log, one line per call
// with the arguments separated by "|".
struct FakeDocker {
  // The answer texts are written to files and printed with cat, so quotes, line ends and bytes
  // that are not UTF-8 reach the caller unchanged, without passing through the script's own
  // quoting.
  std::string df_out{};
  // The script prints df_out in full before it exits with this code, so a failing case still
  // delivers complete, well-formed output. That is how a test shows that the exit code alone is
  // enough to discard it.
  int df_exit = 0;
  std::string prune_out{};
  // Goes to standard error after prune_out has gone to standard output; both are printed whatever
  // prune_exit is.
  std::string prune_err{};
  int prune_exit = 0;
  bool hang = false;  // sleeps for half a minute before answering
};

// Members are built from top to bottom and destroyed in reverse, so the temporary folders exist
// before the environment variables name them and outlive those variables. Keep home and bin first
// when adding members: home_env, path_env, log and h read them while the fixture is being built.
class DevTools : public ::testing::Test {
 protected:
  TempDir home;
  TempDir bin;
  // scan_devtools, scan_devtool and the cleaners take no home argument, so they are steered by
  // this variable. scan_tool is handed the folder directly.
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv platform_env{"BRIMLOCK_PLATFORM", "macos"};
  // Only the fakes: whatever the machine has installed must not count.
  ScopedEnv path_env{"PATH", bin.path().string()};
  // The log lies in the tool folder, not in the home folder, because tests compare the exact
  // number of bytes found below home and a log there would change it.
  fs::path log = bin / "calls.log";
  const std::string h = home.path().string();

  // A file of exactly `bytes` bytes at a home-relative path.
  void file(const std::string& rel, size_t bytes) { write_file(home / rel, std::string(bytes, 'x')); }

  // The installed tests look for an executable file of this name, so what the script does is
  // irrelevant.
  void fake_tool(const std::string& name) { write_script(bin / name, "exit 0\n"); }

  // Can be called again in the same test to change the answers. The log is not cleared by that, so
  // calls() goes on collecting lines until the test removes the file.
  void fake_docker(const FakeDocker& d) {
    write_file(bin / "df.out", d.df_out);
    write_file(bin / "prune.out", d.prune_out);
    write_file(bin / "prune.err", d.prune_err);
    const std::string dir = bin.path().string();
    // The call is logged before the sleep, so a run that gets killed at its timeout still shows up
    // in calls(). The second argument picks the answer: "docker system df ..." gets df.out,
    // anything else gets the prune texts. cat and sleep are named by full path because PATH holds
    // nothing but the fakes, while printf and the test are built into the shell.
    write_script(bin / "docker",
                 "for a in \"$@\"; do printf '%s|' \"$a\" >> '" + log.string() + "'; done\n" +
                     "printf '\\n' >> '" + log.string() + "'\n" + (d.hang ? "/bin/sleep 30\n" : "") +
                     "if [ \"$2\" = df ]; then /bin/cat '" + dir + "/df.out'; exit " + std::to_string(d.df_exit) +
                     "; fi\n" + "/bin/cat '" + dir + "/prune.out'; /bin/cat '" + dir + "/prune.err' >&2; exit " +
                     std::to_string(d.prune_exit) + "\n");
  }

  // A fake osascript that records its arguments and answers as told (the macOS Trash).
  void fake_osascript(int exit_code) {
    // Writes one line per argument and moves nothing. Even with exit code 0 the file that was to
    // go to the Trash stays where it was, so tests tell a Trash request from a deletion by this
    // log and by the surviving file. The message goes to standard error in both cases.
    write_script(bin / "osascript", "printf '%s\\n' \"$@\" >> '" + (bin / "osascript.log").string() +
                                        "'\nprintf 'Finder got an error' >&2\nexit " + std::to_string(exit_code) + "\n");
  }

  // A log that does not exist reads as the empty string, so comparing with "" proves that no fake
  // was started since the log was last removed.
  std::string calls() const { return fs::exists(log) ? read_file(log) : std::string(); }

};

// Expected rows go through the same to_json() as the real ones, so one string comparison covers
// path, size, description, category and the safe flag together. A change to the JSON layout itself
// would not be noticed here; the tests that spell out JSON text guard that.
std::string entry(const std::string& path, uint64_t size, const std::string& description, const std::string& category,
                  bool safe) {
  return DevToolCachePath{path, size, description, category, safe}.to_json().dump();
}

// Keeps the order of the rows, so comparing the result with a list also checks the order, and a
// failure prints readable JSON instead of raw objects.
std::vector<std::string> entries(const std::vector<DevToolCachePath>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.to_json().dump());
  return out;
}

// ---------------------------------------------------------------------------------------------
// Locations

TEST_F(DevTools, EveryLocationIsReportedInTableOrderWithItsSize) {
  // Created out of table order with distinct sizes, so order and sizes are both checked.
  file("Library/Caches/com.apple.dt.Xcode/c", 7);
  // This place gets two files in different subfolders, 1000 + 24 = 1024 bytes, which shows that a
  // folder is measured through its whole tree.
  file("Library/Developer/Xcode/DerivedData/App-abc/Build/o", 1000);
  file("Library/Developer/Xcode/DerivedData/App-abc/Index/i", 24);
  file("Library/Developer/Xcode/Archives/2024/App.xcarchive", 2);
  file("Library/Developer/Xcode/iOS DeviceSupport/17.0/sym", 3);
  file("Library/Developer/Xcode/watchOS DeviceSupport/10.0/sym", 4);
  file("Library/Developer/CoreSimulator/Devices/UUID/data", 5);
  file("Library/Developer/CoreSimulator/Caches/dyld", 6);
  file(".gradle/wrapper/dists/gradle-8/zip", 11);
  file("Library/Android/sdk/platforms/android-34/a.jar", 8);
  file(".android/avd/Pixel.avd/userdata.img", 9);
  file(".gradle/caches/modules-2/x", 10);
  file("VirtualBox VMs/Win/disk.vdi", 15);
  file("Parallels/Mac.pvm/disk", 12);
  file("Library/Containers/com.utmapp.UTM/Data/Documents/Linux.utm/disk", 13);
  file("Virtual Machines.localized/Win.vmwarevm/disk", 14);

  const DevToolInfo xcode = scan_tool(home.path(), DevTool::Xcode);
  EXPECT_TRUE(xcode.is_installed);  // by its folder; there is no xcodebuild
  EXPECT_EQ(entries(xcode.cache_paths),
            (std::vector<std::string>{
                entry(h + "/Library/Developer/Xcode/DerivedData", 1024, "Xcode DerivedData (build artifacts)", "build", true),
                entry(h + "/Library/Developer/Xcode/Archives", 2, "Xcode Archives", "archives", true),
                entry(h + "/Library/Developer/Xcode/iOS DeviceSupport", 3, "iOS DeviceSupport (debug symbols)",
                      "device_support", true),
                entry(h + "/Library/Developer/Xcode/watchOS DeviceSupport", 4, "watchOS DeviceSupport", "device_support",
                      true),
                entry(h + "/Library/Developer/CoreSimulator/Devices", 5, "Simulator Devices", "simulators", true),
                entry(h + "/Library/Developer/CoreSimulator/Caches", 6, "Simulator Caches", "simulators", true),
                entry(h + "/Library/Caches/com.apple.dt.Xcode", 7, "Xcode cache", "cache", true),
            }));
  // 1024 + 2 + 3 + 4 + 5 + 6 + 7 = 1051. No place here lies inside another, so the total is the
  // plain sum of the rows.
  EXPECT_EQ(xcode.total_size, 1051u);

  const DevToolInfo android = scan_tool(home.path(), DevTool::AndroidStudio);
  // There is no adb on the search path; the SDK folder alone makes the tool count as installed.
  EXPECT_TRUE(android.is_installed);
  // The SDK row carries false for safe to clean while the others carry true. Gradle's caches come
  // before its wrapper distributions although the files were created the other way round.
  EXPECT_EQ(entries(android.cache_paths),
            (std::vector<std::string>{
                entry(h + "/Library/Android/sdk", 8, "Android SDK", "sdk", false),
                entry(h + "/.android/avd", 9, "Android Virtual Devices (AVD)", "avd", true),
                entry(h + "/.gradle/caches", 10, "Gradle caches", "gradle", true),
                entry(h + "/.gradle/wrapper/dists", 11, "Gradle wrapper distributions", "gradle", true),
            }));
  EXPECT_EQ(android.total_size, 38u);

  const DevToolInfo vms = scan_tool(home.path(), DevTool::VirtualMachines);
  EXPECT_TRUE(vms.is_installed);
  EXPECT_EQ(entries(vms.cache_paths),
            (std::vector<std::string>{
                entry(h + "/Parallels", 12, "Parallels VMs", "parallels", false),
                entry(h + "/Library/Containers/com.utmapp.UTM/Data/Documents", 13, "UTM VMs", "utm", false),
                entry(h + "/Virtual Machines.localized", 14, "VMware Fusion VMs", "vmware", false),
                entry(h + "/VirtualBox VMs", 15, "VirtualBox VMs", "virtualbox", false),
            }));
  EXPECT_EQ(vms.total_size, 54u);
  // The first 47 characters end just after the comma that follows the installed flag. Comparing
  // them as literal text pins the key names, their order and the tool's identifier, which entry()
  // cannot do.
  EXPECT_EQ(vms.to_json().dump().substr(0, 47), R"({"tool":"virtual_machines","is_installed":true,)");
}

TEST_F(DevTools, MissingEmptyAndUnreadableLocationsAreLeftOutButFilesAndLinksCount) {
  // Besides being a case of its own, this creates the Xcode folder in which the two links below
  // are placed, so it has to come before them.
  make_dir(home / "Library/Developer/Xcode/DerivedData");                 // empty: not reported
  make_dir(home / "Library/Developer/Xcode/Archives/empty/deeper");       // only folders: size 0
  file("elsewhere/symbols/s", 30);
  // The place itself is a link to a folder. The scan follows it and counts the 30 bytes behind it,
  // but reports the row under the link's path, not under the folder it leads to.
  fs::create_directory_symlink(home / "elsewhere/symbols", home / "Library/Developer/Xcode/iOS DeviceSupport");
  fs::create_symlink(home / "nowhere", home / "Library/Developer/Xcode/watchOS DeviceSupport");  // dangling
  file("Library/Caches/com.apple.dt.Xcode", 17);  // a single file counts by its length

  const DevToolInfo xcode = scan_tool(home.path(), DevTool::Xcode);
  EXPECT_EQ(entries(xcode.cache_paths),
            (std::vector<std::string>{
                entry(h + "/Library/Developer/Xcode/iOS DeviceSupport", 30, "iOS DeviceSupport (debug symbols)",
                      "device_support", true),
                entry(h + "/Library/Caches/com.apple.dt.Xcode", 17, "Xcode cache", "cache", true),
            }));
  // 30 bytes behind the link plus the 17 bytes of the single file. Places of size 0 get no row at
  // all, so they cannot show up as empty lines on a screen.
  EXPECT_EQ(xcode.total_size, 47u);
}

TEST_F(DevTools, InstalledTests) {
  struct Case {
    const char* what;
    std::vector<std::string> programs;
    std::vector<std::string> folders;
    DevTool tool;
    bool installed;
  };
  // A tool is recognised by a program on the search path or by a folder of its own, and the rule
  // differs per tool. Docker needs the program, virtual machines need a folder, and Xcode and
  // Android Studio accept either. Folders shared with other tools, such as Gradle's, prove
  // nothing.
  const Case cases[] = {
      {"nothing", {}, {}, DevTool::Xcode, false},
      {"xcodebuild on PATH", {"xcodebuild"}, {}, DevTool::Xcode, true},
      {"Xcode folder", {}, {"Library/Developer/Xcode"}, DevTool::Xcode, true},
      {"only simulators", {}, {"Library/Developer/CoreSimulator/Devices"}, DevTool::Xcode, false},
      {"nothing", {}, {}, DevTool::AndroidStudio, false},
      {"adb on PATH", {"adb"}, {}, DevTool::AndroidStudio, true},
      {"Android SDK folder", {}, {"Library/Android/sdk"}, DevTool::AndroidStudio, true},
      {"only gradle", {}, {".gradle/caches"}, DevTool::AndroidStudio, false},
      {"nothing", {}, {}, DevTool::Docker, false},
      {"Docker Desktop folder without the program", {}, {"Library/Containers/com.docker.docker/Data/vms"},
       DevTool::Docker, false},
      {"nothing", {}, {}, DevTool::VirtualMachines, false},
      {"empty Parallels folder", {}, {"Parallels"}, DevTool::VirtualMachines, true},
      {"empty VirtualBox folder", {}, {"VirtualBox VMs"}, DevTool::VirtualMachines, true},
      {"a VM program is no folder", {"prlctl", "VBoxManage"}, {}, DevTool::VirtualMachines, false},
  };
  // Every case gets its own home and its own tool folder, so a program or folder from an earlier
  // case cannot make a later one pass. The PATH set here hides the fixture's until the end of the
  // round.
  for (const Case& c : cases) {
    TempDir fresh;
    TempDir tools;
    ScopedEnv path("PATH", tools.path().string());
    for (const auto& p : c.programs) write_script(tools / p, "exit 0\n");
    for (const auto& f : c.folders) make_dir(fresh / f);
    const DevToolInfo info = scan_tool(fresh.path(), c.tool);
    EXPECT_EQ(info.is_installed, c.installed) << dev_tool_id(c.tool) << ": " << c.what;
    EXPECT_TRUE(info.cache_paths.empty()) << c.what;  // empty folders are never reported
    EXPECT_EQ(info.total_size, 0u);
  }
  // A non-executable file of that name is not an installed program.
  write_file(bin / "xcodebuild", "#!/bin/sh\n");
  // The loop's PATH values are gone by now, so bin is searched again and the file is really found
  // there. It was written without the execute bit, and home has no Xcode folder that could count
  // instead.
  EXPECT_FALSE(scan_tool(home.path(), DevTool::Xcode).is_installed);
}

// ---------------------------------------------------------------------------------------------
// Docker's texts

TEST(DockerSize, ReadsDockerSizeTexts) {
  struct Case {
    const char* text;
    uint64_t bytes;
  };
  // Units are powers of 1024 even when written "kB", and letter case is ignored. Surrounding
  // blanks and a share in parentheses are dropped first, and fractions of a byte are cut off. For
  // "1.2GB (48%)" that is 1.2 × 1,073,741,824 = 1,288,490,188.8, giving 1288490188. Text that
  // cannot be read gives 0, which callers treat as nothing to report.
  const Case cases[] = {
      {"0B", 0},
      {"3b", 3},
      {"512B", 512},
      {"1kB", 1024},
      {"512kB", 524288},
      {"1.5 KB", 1536},
      {"10MB", 10485760},
      {"12.9 mb", 13526630},  // 12.9 × 2^20 = 13,526,630.4, truncated
      {"2.5GB", 2684354560},
      {"1.2GB (48%)", 1288490188},
      {"3.4GB (75%)", 3650722201},
      {"  2 GB  ", 2147483648},
      {"1TB", 1099511627776},
      {"7", 7},              // no unit: bytes
      {"+2kB", 2048},
      {"1e3B", 1000},
      {".5kB", 512},
      {"abc", 0},
      {"", 0},
      {"GB", 0},
      {"(50%)", 0},
      {"-5GB", 0},            // negative sizes are nothing
      {"1,5GB", 0},           // not a decimal number
      {"5 PB", 0},            // an unknown unit leaves text that is not a number
      {"0x10B", 0},
      {"1e30TB", UINT64_MAX},  // beyond 64 bits saturates
  };
  // The text is printed in quotes on failure because some cases differ only in blanks or are
  // empty.
  for (const Case& c : cases) EXPECT_EQ(parse_docker_size(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(DockerDf, EachJsonLineWithASizeBecomesAnEntry) {
  // One output mixes good lines with every kind the reader has to survive: text that is not JSON,
  // valid JSON that is not an object, an empty line, a carriage return before the newline, missing
  // fields and fields of the wrong type. A bad line costs only itself; the lines after it are
  // still read.
  const std::string output =
      R"j({"Active":"2","Reclaimable":"1.2GB (48%)","Size":"2.5GB","TotalCount":"5","Type":"Images"})j"
      "\n"
      R"j({"Type":"Containers","Size":"0B","Reclaimable":"0B (0%)"})j"
      "\n"
      "WARNING: not json at all\n"
      "[1,2,3]\n"
      "\n"
      R"j({"Type":"Local Volumes","Size":"512kB"})j"
      "\r\n"  // Reclaimable missing: 0B
      R"j({"Type":"Weird","Size":1024,"Reclaimable":"1kB"})j"
      "\n"  // Size not a string: 0B, skipped
      R"j({"Size":"1kB","Reclaimable":5})j"
      "\n"  // Type missing, Reclaimable not a string
      R"j({"Type":"Build Cache","Size":"1.5 KB","Reclaimable":"1.5 KB"})j";  // last line without newline

  EXPECT_EQ(entries(parse_docker_df(output)),
            (std::vector<std::string>{
                entry("docker://images", 2684354560, "Docker Images (reclaimable: " + format_size_terminal(1288490188) + ")",
                      "docker", false),
                entry("docker://local volumes", 524288, "Docker Local Volumes (reclaimable: 0 B)", "docker", false),
                entry("docker://", 1024, "Docker  (reclaimable: 0 B)", "docker", false),
                entry("docker://build cache", 1536, "Docker Build Cache (reclaimable: 1.5 kiB)", "docker", false),
            }));
  EXPECT_TRUE(parse_docker_df("").empty());
  EXPECT_TRUE(parse_docker_df("{\"Type\":\"Images\",\"Size\":\"2GB\"\n").empty());  // truncated JSON
}

// ---------------------------------------------------------------------------------------------
// Scanning docker

constexpr const char* kDfOutput =
    R"j({"Type":"Images","Size":"2.5GB","Reclaimable":"1.2GB (48%)"})j"
    "\n"
    R"j({"Type":"Containers","Size":"0B","Reclaimable":"0B"})j"
    "\n"
    R"j({"Type":"Local Volumes","Size":"1MB","Reclaimable":"512kB (50%)"})j"
    "\n";

TEST_F(DevTools, DockerObjectsComeFromDockerSystemDf) {
  fake_docker({.df_out = kDfOutput});
  const DevToolInfo docker = scan_tool(home.path(), DevTool::Docker);
  // One line means docker was run once for the whole scan. The format reaches it as a single
  // argument, blank included, since there is no "|" between "{{json" and ".}}".
  EXPECT_EQ(calls(), "system|df|--format|{{json .}}|\n");
  EXPECT_TRUE(docker.is_installed);
  EXPECT_EQ(entries(docker.cache_paths),
            (std::vector<std::string>{
                entry("docker://images", 2684354560, "Docker Images (reclaimable: " + format_size_terminal(1288490188) + ")",
                      "docker", false),
                entry("docker://local volumes", 1048576, "Docker Local Volumes (reclaimable: " + format_size_terminal(524288) + ")",
                      "docker", false),
            }));
  // No Docker Desktop disk exists in this home, so the objects themselves make up the total. When
  // the disk is there, it replaces them in the sum.
  EXPECT_EQ(docker.total_size, 2684354560u + 1048576u);
  // The flag has three states: true when docker answered, false when it is installed but gave no
  // usable answer, and no value when it is not installed.
  EXPECT_EQ(docker.service_running, true);
}

TEST_F(DevTools, AFailedDockerRunAddsNoDockerObjects) {
  // The Docker Desktop folder holds a plain 40-byte file so that the VM entry shows what is left.
  file("Library/Containers/com.docker.docker/Data/vms/0/config.json", 40);
  // There is no fake docker yet, so the disk is the only row and at(0) is it. Its size is taken
  // from a scan instead of being written as 40, because the disk is measured by the space the file
  // system allocates for it, and that differs between machines.
  const uint64_t vm = scan_tool(home.path(), DevTool::Docker).cache_paths.at(0).size_bytes;
  const std::string vm_entry =
      entry(h + "/Library/Containers/com.docker.docker/Data/vms", vm, "Docker Desktop VM disk (contains all Docker data)",
            "docker_vm", false);

  struct Case {
    const char* what;
    FakeDocker docker;
  };
  // In each case the output starts with rows that would be valid by themselves, and none of them
  // may appear. One byte that is not UTF-8 discards the whole output, unlike a line that merely
  // fails to parse as JSON.
  const Case cases[] = {
      {"non-zero exit", {.df_out = kDfOutput, .df_exit = 1}},
      {"output not UTF-8", {.df_out = std::string(kDfOutput) + "{\"Type\":\"caf\xE9\",\"Size\":\"1kB\"}\n"}},
      {"hangs past the timeout", {.df_out = kDfOutput, .hang = true}},
  };
  for (const Case& c : cases) {
    fake_docker(c.docker);
    // The 300 ms limit applies to all three cases. Only the hanging script, which sleeps for 30
    // seconds, is meant to run into it.
    const DevToolInfo docker =
        scan_tool(home.path(), DevTool::Docker, DevToolScanOptions{.docker_timeout = std::chrono::milliseconds(300)});
    EXPECT_TRUE(docker.is_installed) << c.what;
    EXPECT_EQ(entries(docker.cache_paths), std::vector<std::string>{vm_entry}) << c.what;
    EXPECT_EQ(docker.total_size, vm) << c.what;
    // Installed but its daemon did not answer: the screen can say so.
    EXPECT_EQ(docker.service_running, false) << c.what;
    EXPECT_EQ(docker.to_json()["service_running"], false) << c.what;
  }
  // One line per case, the hanging one included, because the fake logs its arguments before it
  // sleeps. It also shows that a failed run is not tried again.
  EXPECT_EQ(calls(), std::string("system|df|--format|{{json .}}|\n") + "system|df|--format|{{json .}}|\n" +
                         "system|df|--format|{{json .}}|\n");

  // A docker that cannot be started (its interpreter is missing) counts as installed, adds nothing.
  write_script(bin / "docker", "");
  // The file was made executable by the call before and keeps that bit when its text is replaced.
  // It is therefore found as an installed program, yet starting it fails because the interpreter
  // in its first line does not exist.
  write_file(bin / "docker", "#!/nonexistent/sh\n");
  const DevToolInfo broken = scan_tool(home.path(), DevTool::Docker);
  EXPECT_TRUE(broken.is_installed);
  EXPECT_EQ(entries(broken.cache_paths), std::vector<std::string>{vm_entry});
  EXPECT_EQ(broken.service_running, false);

  // Without docker on the search path nothing is run and the VM disk is still reported.
  fs::remove(bin / "docker");
  // The earlier cases left their calls in the log. It has to go before the scan, or the check for
  // no calls at the end would see those.
  fs::remove(log);
  const DevToolInfo absent = scan_tool(home.path(), DevTool::Docker);
  EXPECT_FALSE(absent.is_installed);
  EXPECT_EQ(entries(absent.cache_paths), std::vector<std::string>{vm_entry});
  EXPECT_EQ(absent.service_running, std::nullopt);
  EXPECT_EQ(calls(), "");
}

TEST_F(DevTools, TheDockerDesktopDiskCountsByAllocatedSizeAndStandsForAllDockerData) {
  // A sparse 64 MiB disk image with 8 KiB written: its length says little about its cost.
  const fs::path raw = home / "Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw";
  make_dir(raw.parent_path());
  {
    const int fd = ::open(raw.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Sets the length to 64 MiB without writing data, so a file system with sparse files allocates
    // no blocks for the gap. Only the 8192 bytes written next need real space.
    ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
    const std::string data(8192, 'd');
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 0), 8192);
    ::fsync(fd);
    ::close(fd);
  }
  // A small ordinary file beside the image, so the row has to be the sum over the folder and not
  // just the image's own blocks.
  file("Library/Containers/com.docker.docker/Data/vms/0/data/log", 100);
  struct stat raw_st {}, log_st {};
  ASSERT_EQ(::stat(raw.c_str(), &raw_st), 0);
  ASSERT_EQ(::stat((raw.parent_path() / "log").c_str(), &log_st), 0);
  // Where the file system gave the image its full length in blocks, length and allocated size do
  // not differ and the test could not tell them apart, so it is skipped.
  if (static_cast<uint64_t>(raw_st.st_blocks) * 512 >= (64u << 20)) GTEST_SKIP() << "no sparse files here";
  // st_blocks counts units of 512 bytes here, whatever the block size of the file system is. The
  // expected value adds the blocks of both files in the folder.
  const uint64_t allocated = (raw_st.st_blocks + log_st.st_blocks) * 512u;

  fake_docker({.df_out = kDfOutput});
  const DevToolInfo docker = scan_tool(home.path(), DevTool::Docker);
  // The objects come first in the order docker listed them, and the disk comes last. All three
  // stay listed even though only the disk counts towards the total.
  ASSERT_EQ(docker.cache_paths.size(), 3u);
  EXPECT_EQ(docker.cache_paths[0].path, "docker://images");
  EXPECT_EQ(docker.cache_paths[1].path, "docker://local volumes");
  EXPECT_EQ(docker.cache_paths[2].to_json().dump(),
            entry(h + "/Library/Containers/com.docker.docker/Data/vms", allocated,
                  "Docker Desktop VM disk (contains all Docker data)", "docker_vm", false));
  EXPECT_LT(allocated, 64u << 20);
  // The images and volumes live inside the disk: counted once, as the disk.
  EXPECT_EQ(docker.total_size, allocated);
}

TEST_F(DevTools, ScanDevtoolsReportsAllFourToolsWithTheirSum) {
  fake_docker({.df_out = kDfOutput});
  file("Library/Developer/Xcode/DerivedData/a", 100);
  file(".gradle/caches/b", 20);
  file("Parallels/vm/c", 3);
  const DevToolScanResult r = scan_devtools();
  ASSERT_EQ(r.tools.size(), 4u);
  EXPECT_EQ(r.tools[0].tool, DevTool::Xcode);
  EXPECT_EQ(r.tools[1].tool, DevTool::AndroidStudio);
  EXPECT_EQ(r.tools[2].tool, DevTool::Docker);
  EXPECT_EQ(r.tools[3].tool, DevTool::VirtualMachines);
  EXPECT_EQ(r.tools[0].total_size, 100u);
  EXPECT_EQ(r.tools[1].total_size, 20u);
  EXPECT_EQ(r.tools[2].total_size, 2684354560u + 1048576u);
  EXPECT_EQ(r.tools[3].total_size, 3u);
  // 100 + 20 + 3 = 123 for the files, plus the two Docker objects. Nothing here nests, so the
  // overall total equals the sum of the four cards.
  EXPECT_EQ(r.total_size, 123u + 2684354560u + 1048576u);

  const json j = r.to_json();
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // The JSON type keeps keys in the order they were added, so this checks the order in the output
  // too. The duration is checked by its key alone because its value changes from run to run.
  EXPECT_EQ(keys, (std::vector<std::string>{"tools", "total_size", "scan_duration_ms"}));
  // A tool that is not installed still lists the caches found for it: the Gradle folder gives a
  // row and a size while the installed flag stays false. The service flag is written as null for a
  // tool without a service, so the key is always there in this output.
  EXPECT_EQ(j["tools"][1].dump(), R"({"tool":"android_studio","is_installed":false,"cache_paths":[{"path":")" + h +
                                      R"(/.gradle/caches","size_bytes":20,"description":"Gradle caches","category":"gradle","safe_to_clean":true}],"total_size":20,"service_running":null})");
}

TEST_F(DevTools, ScanDevtoolTakesItsNamesInAnyCase) {
  file("VirtualBox VMs/x/disk", 9);
  fake_tool("adb");
  struct Case {
    const char* name;
    const char* tool;  // nullptr: unknown
  };
  // Letter case is ignored, but the name must otherwise match exactly. Blanks are not trimmed, and
  // a hyphen does not stand for the underscore. The result is compared by the tool's identifier,
  // so several spellings may lead to one tool.
  const Case cases[] = {
      {"xcode", "xcode"},           {"XCode", "xcode"},
      {"android", "android_studio"}, {"ANDROID", "android_studio"},
      {"Android_Studio", "android_studio"}, {"docker", "docker"},
      {"vm", "virtual_machines"},   {"VMs", "virtual_machines"},
      {"Virtual_Machines", "virtual_machines"},
      {"android-studio", nullptr},  {"androidstudio", nullptr},
      {"virtualbox", nullptr},      {"", nullptr},
      {" xcode", nullptr},
  };
  for (const Case& c : cases) {
    const auto r = scan_devtool(c.name);
    if (c.tool) {
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(dev_tool_id(r->tool), c.tool) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      // The message repeats the name exactly as it was given, with its letter case and blanks, and
      // not the lower-cased form used for the lookup.
      EXPECT_EQ(r.error(), std::string("Unknown dev tool: ") + c.name);
    }
  }
  // The scan is of the home directory.
  const auto vms = scan_devtool("vms");
  EXPECT_EQ(entries(vms->cache_paths), std::vector<std::string>{entry(h + "/VirtualBox VMs", 9, "VirtualBox VMs", "virtualbox", false)});
  EXPECT_TRUE(scan_devtool("Android")->is_installed);
}

// ---------------------------------------------------------------------------------------------
// The target cleaner

// One file in every place a target removes, with sizes that tell the places apart.
struct TargetPlace {
  const char* rel;
  size_t bytes;
};
// The sizes are powers of two, so every combination of places has a sum of its own and a wrong
// place shows in the byte count. Simulators must give 4 + 8 = 12, device support 16 + 32 = 48, and
// Gradle 128 + 256 = 384.
constexpr TargetPlace kPlaces[] = {
    {"Library/Developer/Xcode/DerivedData", 1},
    {"Library/Developer/Xcode/Archives", 2},
    {"Library/Developer/CoreSimulator/Devices", 4},
    {"Library/Developer/CoreSimulator/Caches", 8},
    {"Library/Developer/Xcode/iOS DeviceSupport", 16},
    {"Library/Developer/Xcode/watchOS DeviceSupport", 32},
    {"Library/Caches/com.apple.dt.Xcode", 64},
    {".gradle/caches", 128},
    {".gradle/wrapper/dists", 256},
};

TEST_F(DevTools, EachTargetRemovesItsPlacesAndNothingElse) {
  // This also creates .brimlock/config.toml in the home folder, which the end of each round
  // expects to have survived the cleaning.
  save_use_trash(false);  // the options decide, not the configuration
  struct Case {
    DevCacheTarget::Member member;
    std::vector<std::string> removed;
  };
  const Case cases[] = {
      {DevCacheTarget::DerivedData, {"Library/Developer/Xcode/DerivedData"}},
      {DevCacheTarget::Archives, {"Library/Developer/Xcode/Archives"}},
      {DevCacheTarget::Simulators, {"Library/Developer/CoreSimulator/Devices", "Library/Developer/CoreSimulator/Caches"}},
      {DevCacheTarget::DeviceSupport,
       {"Library/Developer/Xcode/iOS DeviceSupport", "Library/Developer/Xcode/watchOS DeviceSupport"}},
      {DevCacheTarget::XcodeCache, {"Library/Caches/com.apple.dt.Xcode"}},
      {DevCacheTarget::Gradle, {".gradle/caches", ".gradle/wrapper/dists"}},
  };
  for (const Case& c : cases) {
    // All places are written anew in each round because the previous round really removed some of
    // them. Every target thus starts from the same full home.
    for (const auto& p : kPlaces) file(std::string(p.rel) + "/sub/data", p.bytes);
    uint64_t expected_bytes = 0;
    std::vector<std::string> expected_paths;
    for (const auto& rel : c.removed) {
      // The expected bytes are looked up in the place table, so the cases need to name only paths.
      // A path missing from that table would add 0 bytes and make the size check fail.
      for (const auto& p : kPlaces) {
        if (rel == p.rel) expected_bytes += p.bytes;
      }
      expected_paths.push_back(h + "/" + rel);
    }

    CacheCleanOptions dry;
    dry.dry_run = true;
    dry.use_trash = false;
    // The dry run has to come first, since the real run leaves it nothing to measure. Checking the
    // files right after it shows that the preview changed nothing.
    const CleanResult preview = clean_dev_target(c.member, dry);
    for (const auto& p : kPlaces) EXPECT_TRUE(fs::exists(home / p.rel / "sub/data")) << p.rel;

    CacheCleanOptions real;
    real.use_trash = false;
    const CleanResult done = clean_dev_target(c.member, real);
    EXPECT_EQ(done.to_json(), preview.to_json()) << "a dry run reports what the real run does";
    EXPECT_EQ(done.items_removed, c.removed.size());
    EXPECT_EQ(done.bytes_freed, expected_bytes);
    EXPECT_TRUE(done.errors.empty());
    EXPECT_EQ(done.removed_paths, expected_paths);
    for (const auto& p : kPlaces) {
      // Every known place is checked in both directions: the target's own places are gone and all
      // others are still there. This is what catches a target that removes too much.
      const bool targeted = std::find(c.removed.begin(), c.removed.end(), p.rel) != c.removed.end();
      EXPECT_EQ(fs::exists(home / p.rel), !targeted) << p.rel;
    }
    EXPECT_TRUE(fs::exists(home / ".brimlock/config.toml"));
    EXPECT_TRUE(fs::exists(home / "Library/Developer/Xcode"));
  }
}

TEST_F(DevTools, TheTargetCleanerPassesOverMissingPathsAndPrintsVerboseLines) {
  file("Library/Developer/CoreSimulator/Caches/dyld", 2048);
  CacheCleanOptions options;
  options.dry_run = true;
  options.verbose = true;
  CleanResult r;
  // The cleaner writes its verbose lines to the stream it is given, so the test can read them. The
  // target has two places, but Devices does not exist, and a missing place gives neither a line
  // nor an error.
  std::string out = captured([&](std::FILE* f) { r = clean_dev_target(DevCacheTarget::Simulators, options, f); });
  EXPECT_EQ(out, "[DRY RUN] " + h + "/Library/Developer/CoreSimulator/Caches (2.0 kiB)\n");
  EXPECT_EQ(r.items_removed, 1u);
  EXPECT_EQ(r.bytes_freed, 2048u);
  EXPECT_EQ(r.removed_paths, std::vector<std::string>{h + "/Library/Developer/CoreSimulator/Caches"});
  EXPECT_TRUE(fs::exists(home / "Library/Developer/CoreSimulator/Caches/dyld"));

  options.dry_run = false;
  options.use_trash = false;
  out = captured([&](std::FILE* f) { r = clean_dev_target(DevCacheTarget::Simulators, options, f); });
  // The real run prints the same path and size as the dry run with another opening word. The size
  // is measured before the removal, as afterwards there would be nothing left to measure.
  EXPECT_EQ(out, "Removing " + h + "/Library/Developer/CoreSimulator/Caches (2.0 kiB)\n");
  EXPECT_EQ(r.bytes_freed, 2048u);
  EXPECT_FALSE(fs::exists(home / "Library/Developer/CoreSimulator/Caches"));
  EXPECT_TRUE(fs::exists(home / "Library/Developer/CoreSimulator"));

  // Nothing left to remove: an empty result, nothing printed.
  out = captured([&](std::FILE* f) { r = clean_dev_target(DevCacheTarget::Simulators, options, f); });
  EXPECT_EQ(out, "");
  // Having nothing to remove counts as success with an empty result, so running the same target
  // twice causes no error.
  EXPECT_EQ(r.to_json(), CleanResult{}.to_json());
}

TEST_F(DevTools, TheTargetCleanerRemovesAGivenPathAndListsFailures) {
  file("data/one.bin", 300);
  file("data/keep.bin", 5);
  CacheCleanOptions options;
  options.use_trash = false;
  // at() makes a target out of one explicit path instead of a fixed list of places. The path may
  // be a single file, and its neighbour in the same folder must stay.
  CleanResult r = clean_dev_target(DevCacheTarget::at(h + "/data/one.bin"), options);
  EXPECT_EQ(r.to_json(), (json{{"items_removed", 1}, {"bytes_freed", 300}, {"errors", json::array()},
                               {"removed_paths", {h + "/data/one.bin"}}}));
  EXPECT_FALSE(fs::exists(home / "data/one.bin"));
  EXPECT_TRUE(fs::exists(home / "data/keep.bin"));

  // The Trash refuses: the path is listed as an error, not counted, and stays.
  fake_osascript(1);
  file("Library/Developer/Xcode/Archives/a", 9);
  file("Library/Developer/Xcode/DerivedData/d", 1);
  // Removal now goes through osascript, which the fake answers with exit code 1. There is no
  // falling back to deleting for good: the folder must survive a refused Trash.
  options.use_trash = true;
  r = clean_dev_target(DevCacheTarget::Archives, options);
  EXPECT_EQ(r.items_removed, 0u);
  EXPECT_EQ(r.bytes_freed, 0u);
  EXPECT_TRUE(r.removed_paths.empty());
  ASSERT_EQ(r.errors.size(), 1u);
  // Two messages are nested here, the cleaner's own and that of the failed move. Only the
  // beginning is compared, so the reason at the end may change its wording.
  EXPECT_TRUE(r.errors[0].starts_with("Failed to remove " + h + "/Library/Developer/Xcode/Archives: Failed to move " + h +
                                      "/Library/Developer/Xcode/Archives to Trash: "))
      << r.errors[0];
  EXPECT_TRUE(fs::exists(home / "Library/Developer/Xcode/Archives/a"));
  EXPECT_TRUE(fs::exists(home / "Library/Developer/Xcode/DerivedData/d"));
}

// ---------------------------------------------------------------------------------------------
// Docker prune

TEST_F(DevTools, WithoutDockerEveryPruneAnswersOneError) {
  // The tool folder is empty, so docker cannot be found. Even a dry run answers with the error,
  // which means that the program is looked up before the dry run takes its early way out.
  for (auto member : {DevCacheTarget::DockerPrune, DevCacheTarget::DockerPruneAll}) {
    for (bool dry_run : {true, false}) {
      CacheCleanOptions options;
      options.dry_run = dry_run;
      const CleanResult r = clean_dev_target(member, options);
      EXPECT_EQ(r.to_json(), (json{{"items_removed", 0}, {"bytes_freed", 0}, {"errors", {"Docker is not installed"}},
                                   {"removed_paths", json::array()}}));
    }
  }
}

TEST_F(DevTools, ADryRunPruneStartsNothing) {
  fake_docker({.prune_out = "Total reclaimed space: 5GB\n"});
  CacheCleanOptions options;
  options.dry_run = true;
  options.verbose = true;
  CleanResult r;
  // A docker that would report 5 GB is installed, so if it were started, the result would show it.
  // The dry run prints the command and returns an empty result, without an estimate.
  std::string out = captured([&](std::FILE* f) { r = clean_dev_target(DevCacheTarget::DockerPruneAll, options, f); });
  EXPECT_EQ(out, "[DRY RUN] docker system prune --all\n");
  EXPECT_EQ(r.to_json(), CleanResult{}.to_json());
  out = captured([&](std::FILE* f) { r = docker_prune({.dry_run = true, .verbose = true}, DockerPruneScope::Unused, f); });
  // The space in front of the flag for the scope stays when the scope adds no flag, so the
  // expected line ends in a blank before the newline.
  EXPECT_EQ(out, "[DRY RUN] docker system prune \n");
  EXPECT_EQ(r.to_json(), CleanResult{}.to_json());
  out = captured([&](std::FILE* f) { r = docker_prune({.dry_run = true}, DockerPruneScope::All, f); });
  // Without verbose the dry run prints nothing. The empty call log checked next covers all three
  // runs of this test.
  EXPECT_EQ(out, "");
  EXPECT_EQ(calls(), "");
}

TEST_F(DevTools, APruneAddsUpTheReclaimedSpaceDockerReports) {
  // Two lines report space and both must count: 1.5 GB is 1,610,612,736 bytes and 2 kB is 2048.
  // The second has a further colon after its size, and the text behind that must not spoil the
  // number. The lists of deleted objects have no influence.
  fake_docker({.prune_out = "Deleted Containers:\nabc123\n\nDeleted Images:\nuntagged: x:latest\n\n"
                            "Total reclaimed space: 1.5GB\nBuild cache reclaimed space: 2kB: extra\n"});
  CacheCleanOptions options;
  // Default options mean a real run. A successful prune counts as one item however many objects
  // docker lists, and it gives no removed paths because Docker objects are not files.
  CleanResult r = clean_dev_target(DevCacheTarget::DockerPrune, options);
  EXPECT_EQ(r.to_json(), (json{{"items_removed", 1}, {"bytes_freed", 1610612736 + 2048}, {"errors", json::array()},
                               {"removed_paths", json::array()}}));
  r = clean_dev_target(DevCacheTarget::DockerPruneAll, options);
  EXPECT_EQ(r.bytes_freed, 1610612736u + 2048u);
  // Both scopes pass -f, as nobody is there to answer docker's question. The wider scope adds
  // --all and --volumes, so only that one also asks docker to remove volumes.
  EXPECT_EQ(calls(), "system|prune|-f|\nsystem|prune|-f|--all|--volumes|\n");

  // Nothing said about reclaimed space: one item, nothing counted.
  fake_docker({.prune_out = "Nothing to prune\nreclaimed space\n"});
  // The words "reclaimed space" without a colon and a size add nothing. The run still counts as
  // one item since docker ended with exit code 0.
  r = docker_prune({}, DockerPruneScope::Unused);
  EXPECT_EQ(r.items_removed, 1u);
  EXPECT_EQ(r.bytes_freed, 0u);
  EXPECT_TRUE(r.errors.empty());
}

TEST_F(DevTools, AFailedPruneIsReported) {
  // Standard output claims 1 GB, but the exit code decides: a failed prune reports no bytes and no
  // item. The stray byte in the error text must come out as the replacement character EF BF BD,
  // because the JSON library by default refuses to write strings that are not UTF-8.
  fake_docker({.prune_out = "Total reclaimed space: 1GB\n",
               .prune_err = "Cannot connect to the Docker daemon \xFF\n",
               .prune_exit = 1});
  CleanResult r = docker_prune({}, DockerPruneScope::All);
  EXPECT_EQ(r.to_json(), (json{{"items_removed", 0}, {"bytes_freed", 0},
                               {"errors", {"Docker prune failed: Cannot connect to the Docker daemon \xEF\xBF\xBD\n"}},
                               {"removed_paths", json::array()}}));

  write_file(bin / "docker", "#!/nonexistent/sh\n");
  r = docker_prune({}, DockerPruneScope::Unused);
  // The script file is there and executable, but its interpreter is missing, and the system
  // reports that as "No such file or directory" too. This is a separate message from "Docker is
  // not installed", which is used when no program is found at all.
  EXPECT_EQ(r.errors, std::vector<std::string>{"Failed to run docker: No such file or directory"});
  EXPECT_EQ(r.items_removed, 0u);
}

// ---------------------------------------------------------------------------------------------
// The desktop clean

TEST_F(DevTools, CleanDevtoolCacheChecksRealRunsOnly) {
  save_use_trash(false);
  file("Library/Developer/Xcode/DerivedData/App/o", 700);
  file("notes.txt", 11);
  // The configuration file lies inside the home folder that is measured below, so its length
  // belongs to the expected sum: 700 + 11 + this value.
  const uint64_t config_bytes = fs::file_size(home / ".brimlock/config.toml");

  // A dry run is not checked: even the home folder is measured and reported.
  auto r = clean_devtool_cache(h, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->to_json(), (json{{"items_removed", 1}, {"bytes_freed", 711 + config_bytes}, {"errors", json::array()},
                                {"removed_paths", {h}}}));
  // A real run is refused with the check's own text.
  r = clean_devtool_cache(h, false);
  ASSERT_FALSE(r);
  // The expected text is taken from the deletion check itself, so its wording can change without
  // breaking this test. What counts is that the cleaner passes it on unchanged.
  EXPECT_EQ(r.error(), check_deletion_allowed(h).error());
  EXPECT_TRUE(fs::exists(home / "notes.txt"));
  EXPECT_TRUE(fs::exists(home / "Library/Developer/Xcode/DerivedData/App/o"));

  // Docker objects and missing paths are not files: nothing in a dry run, refused otherwise.
  for (const std::string& path : {std::string("docker://images"), std::string("docker://build cache"), h + "/gone"}) {
    r = clean_devtool_cache(path, true);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->to_json(), CleanResult{}.to_json()) << path;
    r = clean_devtool_cache(path, false);
    ASSERT_FALSE(r) << path;
    // In a real run the same path that gave an empty preview is an error. A caller must not take
    // an empty dry run as a sign that the real run will be accepted.
    EXPECT_EQ(r.error(), check_deletion_allowed(path).error());
    EXPECT_FALSE(r.error().empty());
  }

  r = clean_devtool_cache(h + "/Library/Developer/Xcode/DerivedData", false);
  ASSERT_TRUE(r);
  // The 700 bytes are those of the folder alone. Its parent and the unrelated file in the home
  // folder stay.
  EXPECT_EQ(r->to_json(), (json{{"items_removed", 1}, {"bytes_freed", 700}, {"errors", json::array()},
                                {"removed_paths", {h + "/Library/Developer/Xcode/DerivedData"}}}));
  EXPECT_FALSE(fs::exists(home / "Library/Developer/Xcode/DerivedData"));
  EXPECT_TRUE(fs::exists(home / "Library/Developer/Xcode"));
  EXPECT_TRUE(fs::exists(home / "notes.txt"));
}

TEST_F(DevTools, CleanDevtoolCacheUsesTheTrashUnlessConfiguredOtherwise) {
  fake_osascript(0);
  file(".gradle/caches/a", 3);
  file(".gradle/wrapper/dists/b", 4);
  const fs::path script_log = bin / "osascript.log";

  // No configuration file: the Trash. (The fake Finder leaves the folder where it is.)
  auto r = clean_devtool_cache(h + "/.gradle/caches", false);
  ASSERT_TRUE(r);
  // The item and its bytes count as soon as osascript ends with exit code 0. The cleaner does not
  // look whether the folder has gone, which is why the counts are right although the fake moved
  // nothing.
  EXPECT_EQ(r->items_removed, 1u);
  EXPECT_EQ(r->bytes_freed, 3u);
  // The path reaches the script as a quoted POSIX file, and the quotes are part of what is
  // searched for. The log holds the arguments exactly as they were passed.
  EXPECT_NE(read_file(script_log).find("POSIX file \"" + h + "/.gradle/caches\""), std::string::npos);

  // A configuration that cannot be read: still the Trash.
  write_file(home / ".brimlock/config.toml", "cleanup = [\"unterminated\n");
  // The log is removed before each step, so the text found afterwards can only come from that
  // step.
  fs::remove(script_log);
  r = clean_devtool_cache(h + "/.gradle/wrapper/dists", false);
  ASSERT_TRUE(r);
  EXPECT_NE(read_file(script_log).find("/.gradle/wrapper/dists"), std::string::npos);
  EXPECT_TRUE(fs::exists(home / ".gradle/wrapper/dists/b"));

  // Configured off: deleted for good, the Finder never asked.
  fs::remove(home / ".brimlock/config.toml");
  save_use_trash(false);
  fs::remove(script_log);
  r = clean_devtool_cache(h + "/.gradle/wrapper/dists", false);
  ASSERT_TRUE(r);
  // Its 4 bytes are still there to be freed because the fake Finder left the folder in place in
  // the step before.
  EXPECT_EQ(r->bytes_freed, 4u);
  EXPECT_FALSE(fs::exists(home / ".gradle/wrapper/dists"));
  EXPECT_TRUE(fs::exists(home / ".gradle/caches/a"));
  EXPECT_FALSE(fs::exists(script_log));
}

}  // namespace
}  // namespace brimlock

namespace brimlock {
namespace {

// ---------------------------------------------------------------------------------------------
// Linux rows

// The Linux platform with none of the tools' own variables set, whatever the machine has.
class DevToolsLinux : public DevTools {
 protected:
  // The base fixture is built first and chooses macOS, so this value replaces it for the Linux
  // tests. The home folder, the tool folder and the call log are taken over as they are.
  ScopedEnv linux_env{"BRIMLOCK_PLATFORM", "linux"};
  // No value means that the variable is unset, so the default places apply unless a test sets one
  // itself. The array length is written out: a further variable needs a larger number too, or the
  // code does not compile.
  ScopedEnv vars[10] = {{"ANDROID_HOME", std::nullopt},     {"ANDROID_SDK_ROOT", std::nullopt},
                        {"ANDROID_USER_HOME", std::nullopt}, {"ANDROID_EMULATOR_HOME", std::nullopt},
                        {"GRADLE_USER_HOME", std::nullopt}, {"XDG_CACHE_HOME", std::nullopt},
                        {"XDG_CONFIG_HOME", std::nullopt},  {"XDG_DATA_HOME", std::nullopt},
                        {"VAGRANT_HOME", std::nullopt},     {"HF_HOME", std::nullopt}};
  TempDir elsewhere;  // where the variables point, outside the home folder
  const std::string e = elsewhere.path().string();

  // Logs to the same file and in the same form as the fake docker. It gives one answer to every
  // call whatever the arguments are, so a test has to check those through calls().
  void fake_podman(const std::string& df_out, int exit_code = 0) {
    write_file(bin / "podman.out", df_out);
    write_script(bin / "podman", "for a in \"$@\"; do printf '%s|' \"$a\" >> '" + log.string() + "'; done\n" +
                                     "printf '\\n' >> '" + log.string() + "'\n/bin/cat '" + (bin / "podman.out").string() +
                                     "'\nexit " + std::to_string(exit_code) + "\n");
  }

  std::vector<std::string> ids(const DevToolScanResult& r) {
    std::vector<std::string> out;
    for (const auto& t : r.tools) out.push_back(std::string(dev_tool_id(t.tool)));
    return out;
  }
};

TEST_F(DevToolsLinux, EveryLinuxLocationIsReportedAtItsDefaultPlaceInTableOrder) {
  // The files doubling from 1 to 8192 bytes give each place its own bit, so a wrong total tells
  // which place was missed or added. Those that must not be reported have other sizes.
  file("Android/Sdk/platforms/android-34/a.jar", 1);
  file(".android/avd/Pixel.avd/userdata.img", 2);
  file(".gradle/caches/modules-2/x", 4);
  file(".gradle/daemon/8.5/daemon-1.out.log", 8);
  file(".gradle/wrapper/dists/gradle-8/zip", 16);
  file(".cache/JetBrains/IntelliJIdea2024.1/index/i", 32);
  file(".config/Code/Cache/Cache_Data/c", 64);
  file(".config/Code/CachedData/abc/d", 128);
  file(".config/Code/CachedExtensionVSIXs/ms-python.vsix", 256);
  file(".config/Code/User/settings.json", 5);  // settings are not a cache
  file(".local/share/containers/storage/overlay/l/diff/f", 512);
  file("VirtualBox VMs/Win/disk.vdi", 1024);
  file(".local/share/libvirt/images/deb.qcow2", 2048);
  file(".local/share/gnome-boxes/images/fedora", 4096);
  file(".vagrant.d/boxes/debian-VAGRANTSLASH-bookworm/0/box.img", 8192);
  // The macOS places of the same tools are not looked at on Linux.
  file("Library/Android/sdk/p", 3);
  file("Library/Developer/Xcode/DerivedData/App/o", 7);
  file("Parallels/vm/d", 9);
  file("Library/Containers/com.docker.docker/Data/vms/0/raw", 11);
  fake_tool("xcodebuild");

  struct Expected {
    DevTool tool;
    std::vector<std::string> entries;
    uint64_t total;
  };
  // No Xcode card; Gradle's caches and wrapper distributions are Package Caches' own.
  const Expected expected[] = {
      {DevTool::AndroidStudio,
       {entry(h + "/Android/Sdk", 1, "Android SDK", "sdk", false),
        entry(h + "/.android/avd", 2, "Android Virtual Devices (AVD)", "avd", true),
        entry(h + "/.gradle/daemon", 8, "Gradle daemon logs and registry", "gradle", true)},
       11},
      {DevTool::JetBrains, {entry(h + "/.cache/JetBrains", 32, "JetBrains IDE caches", "cache", true)}, 32},
      {DevTool::VsCode,
       {entry(h + "/.config/Code/Cache", 64, "VS Code cache", "cache", true),
        entry(h + "/.config/Code/CachedData", 128, "VS Code cached data", "cache", true),
        entry(h + "/.config/Code/CachedExtensionVSIXs", 256, "VS Code cached extension packages", "cache", true)},
       448},
      {DevTool::Docker, {}, 0},
      {DevTool::Podman,
       {entry(h + "/.local/share/containers/storage", 512, "Podman storage (contains all Podman data)",
              "podman_storage", false)},
       512},
      {DevTool::VirtualMachines,
       {entry(h + "/VirtualBox VMs", 1024, "VirtualBox VMs", "virtualbox", false),
        entry(h + "/.local/share/libvirt/images", 2048, "libvirt VM images", "libvirt", false),
        entry(h + "/.local/share/gnome-boxes/images", 4096, "GNOME Boxes VMs", "gnome_boxes", false),
        entry(h + "/.vagrant.d/boxes", 8192, "Vagrant boxes", "vagrant", false)},
       15360},
  };
  const DevToolScanResult r = scan_devtools();
  // The cards follow a fixed order, and a tool gets one even when it has no rows, as docker does
  // here. The macOS card for Xcode is missing altogether, not merely shown as not installed.
  EXPECT_EQ(ids(r), (std::vector<std::string>{"android_studio", "jetbrains", "vscode", "docker", "podman",
                                              "virtual_machines"}));
  // Stops the test when the number of cards differs, because the loop below uses one index for
  // both lists.
  ASSERT_EQ(r.tools.size(), std::size(expected));
  for (size_t i = 0; i < r.tools.size(); ++i) {
    EXPECT_EQ(r.tools[i].tool, expected[i].tool);
    EXPECT_EQ(entries(r.tools[i].cache_paths), expected[i].entries) << dev_tool_id(expected[i].tool);
    EXPECT_EQ(r.tools[i].total_size, expected[i].total) << dev_tool_id(expected[i].tool);
  }
  // 1 + 2 + 4 + ... + 8192 is 16383. The 4 bytes of Gradle's caches and the 16 of its wrapper
  // distributions are taken off because they belong to no card on Linux.
  EXPECT_EQ(r.total_size, 16383u - 4 - 16);
  // Xcode does not run on Linux: not installed even with its program and folder present.
  EXPECT_FALSE(scan_tool(home.path(), DevTool::Xcode).is_installed);
}

TEST_F(DevToolsLinux, EachToolsOwnVariableComesBeforeItsDefaultPlace) {
  struct Case {
    const char* var;
    const char* value;  // below the other folder; a value not starting with "/" is taken as written
    DevTool tool;
    const char* set_rel;      // below the value: where the variable puts the place
    const char* default_rel;  // below home: the place without the variable
    const char* description;
  };
  const Case cases[] = {
      {"ANDROID_HOME", "sdk-a", DevTool::AndroidStudio, "", "Android/Sdk", "Android SDK"},
      {"ANDROID_SDK_ROOT", "sdk-b", DevTool::AndroidStudio, "", "Android/Sdk", "Android SDK"},
      {"ANDROID_USER_HOME", "android-user", DevTool::AndroidStudio, "avd", ".android/avd",
       "Android Virtual Devices (AVD)"},
      {"GRADLE_USER_HOME", "gradle", DevTool::AndroidStudio, "daemon", ".gradle/daemon", "Gradle daemon logs and registry"},
      {"XDG_CACHE_HOME", "cache", DevTool::JetBrains, "JetBrains", ".cache/JetBrains", "JetBrains IDE caches"},
      {"XDG_CONFIG_HOME", "config", DevTool::VsCode, "Code/CachedData", ".config/Code/CachedData",
       "VS Code cached data"},
      {"XDG_DATA_HOME", "data", DevTool::Podman, "containers/storage", ".local/share/containers/storage",
       "Podman storage (contains all Podman data)"},
      {"XDG_DATA_HOME", "data", DevTool::VirtualMachines, "libvirt/images", ".local/share/libvirt/images",
       "libvirt VM images"},
      {"VAGRANT_HOME", "vagrant/", DevTool::VirtualMachines, "boxes", ".vagrant.d/boxes", "Vagrant boxes"},
  };
  for (const Case& c : cases) {
    TempDir fresh_home;
    TempDir other;
    ScopedEnv home_var("HOME", fresh_home.path().string());
    // The variable points outside the home folder, so its place cannot be found by way of the
    // default one. The two places get 300 and 7 bytes to tell them apart in the rows.
    const fs::path set_root = other / c.value;
    write_file(set_root / c.set_rel / "moved", std::string(300, 'm'));
    write_file(fresh_home / c.default_rel / "before", std::string(7, 'b'));
    // Written tidily: no trailing slash, nothing added for the base itself.
    std::string set_path = set_root.string();
    // Matters for the value "vagrant/": the reported path must be ".../vagrant/boxes" with one
    // slash. For the SDK the variable names the place itself, so nothing is added to it.
    if (set_path.ends_with('/')) set_path.pop_back();
    if (*c.set_rel != '\0') set_path += std::string("/") + c.set_rel;
    const std::string default_path = fresh_home.path().string() + "/" + c.default_rel;

    // Picks the rows of the one place under test by their description and joins path and size, so
    // that one comparison checks both along with the order.
    auto paths_of = [&](const DevToolInfo& info) {
      std::vector<std::string> out;
      for (const auto& p : info.cache_paths) {
        if (p.description == c.description) out.push_back(p.path + " " + std::to_string(p.size_bytes));
      }
      return out;
    };
    {
      ScopedEnv var(c.var, set_root.string());
      const DevToolInfo info = scan_tool(fresh_home.path(), c.tool);
      // A variable adds a place and does not replace the default: data from before it was set is
      // still listed, after the place the variable names. The total of 300 + 7 also shows that no
      // further row slipped in.
      EXPECT_EQ(paths_of(info), (std::vector<std::string>{set_path + " 300", default_path + " 7"})) << c.var;
      EXPECT_EQ(info.total_size, 307u) << c.var;
    }
    {
      // A relative value means nothing to the tool either: only the default place.
      ScopedEnv var(c.var, std::string("relative/") + c.value);
      EXPECT_EQ(paths_of(scan_tool(fresh_home.path(), c.tool)), std::vector<std::string>{default_path + " 7"})
          << c.var;
    }
  }
}

TEST_F(DevToolsLinux, InstalledTests) {
  struct Case {
    const char* what;
    std::vector<std::string> programs;
    std::vector<std::string> folders;  // below home, or below the XDG_CONFIG_HOME folder when it starts with "@"
    DevTool tool;
    bool installed;
  };
  // Settings and data folders count as signs of an installed tool, but caches or storage left
  // behind do not. An editor that was uninstalled therefore still has its caches listed while its
  // card says it is not installed.
  const Case cases[] = {
      {"xcodebuild and the Xcode folder", {"xcodebuild"}, {"Library/Developer/Xcode"}, DevTool::Xcode, false},
      {"nothing", {}, {}, DevTool::AndroidStudio, false},
      {"adb on PATH", {"adb"}, {}, DevTool::AndroidStudio, true},
      {"the default SDK folder", {}, {"Android/Sdk"}, DevTool::AndroidStudio, true},
      {"the macOS SDK folder", {}, {"Library/Android/sdk"}, DevTool::AndroidStudio, false},
      {"only gradle", {}, {".gradle/caches"}, DevTool::AndroidStudio, false},
      {"nothing", {}, {}, DevTool::JetBrains, false},
      {"the Toolbox", {"jetbrains-toolbox"}, {}, DevTool::JetBrains, true},
      {"IDE settings", {}, {".config/JetBrains"}, DevTool::JetBrains, true},
      {"IDE settings under XDG_CONFIG_HOME", {}, {"@JetBrains"}, DevTool::JetBrains, true},
      {"IDE data", {}, {".local/share/JetBrains"}, DevTool::JetBrains, true},
      {"caches left behind", {}, {".cache/JetBrains"}, DevTool::JetBrains, false},
      {"nothing", {}, {}, DevTool::VsCode, false},
      {"code on PATH", {"code"}, {}, DevTool::VsCode, true},
      {"user settings", {}, {".config/Code/User"}, DevTool::VsCode, true},
      {"user settings under XDG_CONFIG_HOME", {}, {"@Code/User"}, DevTool::VsCode, true},
      {"caches left behind", {}, {".config/Code/CachedData"}, DevTool::VsCode, false},
      {"docker on PATH", {"docker"}, {}, DevTool::Docker, true},
      {"nothing", {}, {}, DevTool::Podman, false},
      {"podman on PATH", {"podman"}, {}, DevTool::Podman, true},
      {"storage left behind", {}, {".local/share/containers/storage"}, DevTool::Podman, false},
      {"nothing", {}, {}, DevTool::VirtualMachines, false},
      {"empty libvirt images folder", {}, {".local/share/libvirt/images"}, DevTool::VirtualMachines, true},
      {"empty GNOME Boxes folder", {}, {".local/share/gnome-boxes/images"}, DevTool::VirtualMachines, true},
      {"empty Vagrant boxes folder", {}, {".vagrant.d/boxes"}, DevTool::VirtualMachines, true},
      {"empty VirtualBox folder", {}, {"VirtualBox VMs"}, DevTool::VirtualMachines, true},
      {"the macOS Parallels folder", {}, {"Parallels"}, DevTool::VirtualMachines, false},
      {"VM programs are no folder", {"virsh", "VBoxManage", "vagrant"}, {}, DevTool::VirtualMachines, false},
  };
  for (const Case& c : cases) {
    TempDir fresh;
    TempDir config;
    TempDir tools;
    ScopedEnv path("PATH", tools.path().string());
    // Set for every case, even those that use .config below home. Those still count as installed,
    // so the default folder is looked at besides the one the variable names.
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    for (const auto& p : c.programs) write_script(tools / p, "exit 0\n");
    // The "@" is cut off before the rest is joined to the folder of XDG_CONFIG_HOME; other entries
    // go below the case's home.
    for (const auto& f : c.folders) make_dir(f.starts_with('@') ? config / f.substr(1) : fresh / f);
    const DevToolInfo info = scan_tool(fresh.path(), c.tool);
    EXPECT_EQ(info.is_installed, c.installed) << dev_tool_id(c.tool) << ": " << c.what;
    EXPECT_EQ(info.total_size, 0u) << c.what;
  }
}

TEST(PodmanDf, EachObjectWithASizeBecomesAnEntry) {
  // Podman writes whole bytes where docker writes texts; `--format json` answers one array.
  const std::string lines =
      R"j({"Type":"Images","Total":5,"Active":0,"Size":39972240,"Reclaimable":20000000})j"
      "\n"
      R"j({"Type":"Containers","Total":0,"Active":0,"Size":0,"Reclaimable":0})j"
      "\n"
      "Error: not json\n"
      R"j({"Type":"Local Volumes","Size":"1.5kB","Reclaimable":"512B"})j"
      "\r\n"
      R"j({"Type":"Odd","Size":-5,"Reclaimable":1})j"
      "\n"
      R"j({"Type":"Odder","Size":true})j"
      "\n"
      R"j([{"Type":"Images","Size":2048,"Reclaimable":0},7,{"Type":"Build Cache","Size":1}])j";
  // A size may be a number or a text in docker's form, so "1.5kB" gives 1536. Zero, negative and
  // true are not sizes and drop their object. The array is unpacked in place: its 7 is passed over
  // and its objects become rows after those of the lines before. A missing reclaimable value reads
  // as 0.
  EXPECT_EQ(entries(parse_podman_df(lines)),
            (std::vector<std::string>{
                entry("podman://images", 39972240, "Podman Images (reclaimable: " + format_size_terminal(20000000) + ")",
                      "podman", false),
                entry("podman://local volumes", 1536, "Podman Local Volumes (reclaimable: " + format_size_terminal(512) + ")",
                      "podman", false),
                entry("podman://images", 2048, "Podman Images (reclaimable: 0 B)", "podman", false),
                entry("podman://build cache", 1, "Podman Build Cache (reclaimable: 0 B)", "podman", false),
            }));
  EXPECT_TRUE(parse_podman_df("").empty());
  // Docker's reader keeps ignoring numeric sizes.
  EXPECT_TRUE(parse_docker_df(R"j({"Type":"Images","Size":2048})j").empty());
}

TEST_F(DevToolsLinux, PodmanObjectsComeFromPodmanSystemDfAndItsStorageStandsForThem) {
  fake_podman(R"j({"Type":"Images","Size":4000,"Reclaimable":1000})j"
              "\n"
              R"j({"Type":"Local Volumes","Size":96,"Reclaimable":0})j"
              "\n");
  DevToolInfo podman = scan_tool(home.path(), DevTool::Podman);
  EXPECT_EQ(calls(), "system|df|--format|{{json .}}|\n");
  EXPECT_TRUE(podman.is_installed);
  ASSERT_EQ(podman.cache_paths.size(), 2u);
  EXPECT_EQ(podman.cache_paths[0].path, "podman://images");
  // 4000 + 96. Without a storage folder there is nothing that contains the objects, so they are
  // added up.
  EXPECT_EQ(podman.total_size, 4096u);

  // The images and volumes live in the storage folder: listed, but the folder is what counts.
  file(".local/share/containers/storage/overlay/l/diff/f", 700);
  podman = scan_tool(home.path(), DevTool::Podman);
  ASSERT_EQ(podman.cache_paths.size(), 3u);
  EXPECT_EQ(podman.cache_paths[2].path, h + "/.local/share/containers/storage");
  // The objects still add to 4096, but the total is the 700 bytes of the folder, so it is neither
  // the sum of both nor the larger of the two.
  EXPECT_EQ(podman.total_size, 700u);
  // The function that adds up several tools must follow the same rule, or the overall total would
  // bring the objects back in.
  EXPECT_EQ(devtools_total(std::vector<DevToolInfo>{podman}), 700u);

  // A failing podman adds nothing; without podman nothing is run.
  fake_podman("", 125);
  podman = scan_tool(home.path(), DevTool::Podman);
  // The storage row does not depend on podman answering. A non-zero exit only takes away the
  // objects.
  EXPECT_EQ(entries(podman.cache_paths),
            std::vector<std::string>{entry(h + "/.local/share/containers/storage", 700,
                                           "Podman storage (contains all Podman data)", "podman_storage", false)});
  fs::remove(bin / "podman");
  fs::remove(log);
  podman = scan_tool(home.path(), DevTool::Podman);
  EXPECT_FALSE(podman.is_installed);
  // The storage folder is still listed without the program, so its space does not disappear from
  // view after podman has been removed.
  EXPECT_EQ(podman.cache_paths.size(), 1u);
  EXPECT_EQ(calls(), "");
}

TEST_F(DevToolsLinux, DockerIsAskedTheSameWayAndTheDesktopDiskOfMacOSIsNotLookedAt) {
  fake_docker({.df_out = kDfOutput});
  file("Library/Containers/com.docker.docker/Data/vms/0/raw", 40);
  const DevToolInfo docker = scan_tool(home.path(), DevTool::Docker);
  EXPECT_EQ(calls(), "system|df|--format|{{json .}}|\n");
  // The 40-byte file would give a third row on macOS. Here it is neither listed nor put in place
  // of the objects, so the total stays their sum.
  ASSERT_EQ(docker.cache_paths.size(), 2u);
  EXPECT_EQ(docker.cache_paths[0].path, "docker://images");
  EXPECT_EQ(docker.cache_paths[1].path, "docker://local volumes");
  EXPECT_EQ(docker.total_size, 2684354560u + 1048576u);
}

// Regression: places that nest were each added in full, so the totals counted the inner bytes
// twice (or more).
TEST_F(DevToolsLinux, NestedPlacesAreListedButEveryTotalCountsTheirBytesOnce) {
  // ANDROID_HOME pointed at ~/.android: the SDK place holds the AVD place.
  file(".android/avd/Pixel.avd/userdata.img", 1000);
  // Together with the 1000 bytes of the virtual device and the 5 of the JetBrains cache placed
  // below, the SDK folder holds 1035 bytes.
  file(".android/platforms/p.jar", 30);
  ScopedEnv sdk("ANDROID_HOME", h + "/.android");
  // GRADLE_USER_HOME reached through a link to ~/.gradle: the same daemon folder under two
  // names, listed once (under the variable's name), so no screen can offer its bytes twice.
  file(".gradle/daemon/8.5/daemon.log", 200);
  // The variable will lead to the default .gradle folder by another name. Comparing paths as text
  // would take the two daemon folders for different places and count their 200 bytes twice.
  fs::create_directory_symlink(home / ".gradle", elsewhere / "gradle-link");
  ScopedEnv gradle("GRADLE_USER_HOME", e + "/gradle-link");
  // The XDG cache inside the SDK: the JetBrains caches count for the SDK already.
  file(".android/cache/JetBrains/idx", 5);
  ScopedEnv cache("XDG_CACHE_HOME", h + "/.android/cache");

  const DevToolInfo android = scan_tool(home.path(), DevTool::AndroidStudio);
  EXPECT_EQ(entries(android.cache_paths),
            (std::vector<std::string>{
                entry(h + "/.android", 1035, "Android SDK", "sdk", false),
                entry(h + "/.android/avd", 1000, "Android Virtual Devices (AVD)", "avd", true),
                entry(e + "/gradle-link/daemon", 200, "Gradle daemon logs and registry", "gradle", true),
            }));
  // 1035 for the SDK plus 200 for the Gradle daemon. The 1000 bytes of the virtual devices have a
  // row of their own but are already part of the SDK.
  EXPECT_EQ(android.total_size, 1235u);

  const DevToolScanResult r = scan_devtools();
  ASSERT_EQ(r.tools[1].tool, DevTool::JetBrains);
  EXPECT_EQ(r.tools[1].total_size, 5u);  // on its own it counts
  EXPECT_EQ(r.total_size, 1235u);        // but within the SDK it was counted already
}

TEST_F(DevToolsLinux, ToolNamesFollowThePlatform) {
  fake_tool("podman");
  struct Case {
    const char* name;
    const char* linux_tool;  // nullptr: unknown
    const char* macos_tool;
  };
  const Case cases[] = {
      {"podman", "podman", nullptr},       {"Podman", "podman", nullptr},
      {"jetbrains", "jetbrains", nullptr}, {"JetBrains", "jetbrains", nullptr},
      {"vscode", "vscode", nullptr},       {"Code", "vscode", nullptr},
      {"vs_code", nullptr, nullptr},       {"xcode", nullptr, "xcode"},  // no Xcode on Linux
      {"docker", "docker", "docker"},      {"vms", "virtual_machines", "virtual_machines"},
  };
  for (const Case& c : cases) {
    // Each name is tried on both platforms in turn, as one name can be known on one and unknown on
    // the other. An unknown name gets the same message whether the tool does not exist or just
    // does not run here.
    for (const char* kind : {"linux", "macos"}) {
      ScopedEnv platform_choice("BRIMLOCK_PLATFORM", kind);
      const char* want = std::string(kind) == "linux" ? c.linux_tool : c.macos_tool;
      const auto r = scan_devtool(c.name);
      if (want) {
        ASSERT_TRUE(r) << kind << " " << c.name;
        EXPECT_EQ(dev_tool_id(r->tool), want) << kind << " " << c.name;
      } else {
        ASSERT_FALSE(r) << kind << " " << c.name;
        EXPECT_EQ(r.error(), std::string("Unknown dev tool: ") + c.name);
      }
    }
  }
  // After the loop the fixture's Linux setting holds again, so the name is accepted and the fake
  // podman is found on the search path.
  EXPECT_TRUE(scan_devtool("podman")->is_installed);
}

TEST_F(DevToolsLinux, TheGradleTargetRemovesTheVariablesPlaceAndTheDefault) {
  file(".gradle/caches/a", 3);
  file(".gradle/wrapper/dists/b", 4);
  file(".gradle/daemon/8.5/log", 5);
  // The variable's folder gets caches but no wrapper distributions. That place is therefore
  // missing from the removed paths without being an error.
  write_file(elsewhere / "gradle/caches/c", std::string(6, 'c'));
  write_file(elsewhere / "gradle/gradle.properties", "org.gradle.jvmargs=-Xmx2g\n");
  ScopedEnv gradle("GRADLE_USER_HOME", e + "/gradle");
  CacheCleanOptions options;
  options.use_trash = false;
  options.dry_run = true;
  const CleanResult preview = clean_dev_target(DevCacheTarget::Gradle, options);
  EXPECT_TRUE(fs::exists(elsewhere / "gradle/caches/c"));
  options.dry_run = false;
  const CleanResult done = clean_dev_target(DevCacheTarget::Gradle, options);
  EXPECT_EQ(done.to_json(), preview.to_json());
  // The variable's place comes first, followed by the default ones, as in the scan. The daemon
  // folder is listed by the scan, but this target leaves it alone, and the settings file beside
  // the caches stays as well.
  EXPECT_EQ(done.removed_paths,
            (std::vector<std::string>{e + "/gradle/caches", h + "/.gradle/caches", h + "/.gradle/wrapper/dists"}));
  // 6 bytes below the variable's folder plus 3 + 4 below the default one.
  EXPECT_EQ(done.bytes_freed, 13u);
  EXPECT_FALSE(fs::exists(elsewhere / "gradle/caches"));
  EXPECT_TRUE(fs::exists(elsewhere / "gradle/gradle.properties"));
  EXPECT_TRUE(fs::exists(home / ".gradle/daemon/8.5/log"));
}

// A listed place can be a link to a folder elsewhere (~/Android/Sdk -> /data/sdk). Removing it
// removes the link only, so only the link's own bytes are reported freed, whichever cleaner
// the screen calls and however the path is spelt ("Sdk/" would make the system measure what
// the link points to), and what it points to stays.
TEST(CleaningALink, FreesTheLinkNotWhatItPointsTo) {
  TempDir home;
  TempDir elsewhere;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv platform_env{"BRIMLOCK_PLATFORM", "linux"};
  ScopedEnv data_env{"XDG_DATA_HOME", std::nullopt};
  // Some of the cleaners below take no Trash option and follow the configuration, so it is
  // switched off here to make the real runs delete. HOME must already point to the temporary
  // folder when this is saved.
  save_use_trash(false);
  // 50000 bytes is far more than the length of any path here, so a cleaner that measured what the
  // link points to would be noticed at once.
  write_file(elsewhere / "sdk/platforms/android.jar", std::string(50000, 'j'));
  const fs::path link = home / "Android/Sdk";
  const std::string target = (elsewhere / "sdk").string();

  struct Case {
    const char* cleaner;
    bool dry_run;
    // The cleaners differ in their options and return types, so each is wrapped to take a path and
    // answer with a plain number. That way one loop can put them all through the same checks.
    std::function<uint64_t(const std::string&)> clean;  // answers the bytes reported freed
  };
  const std::vector<Case> cases = {
      {"dev tool target", false,
       [](const std::string& p) { return clean_dev_target(DevCacheTarget::at(p), {.use_trash = false}).bytes_freed; }},
      {"dev tool cache dry run", true, [](const std::string& p) { return clean_devtool_cache(p, true)->bytes_freed; }},
      {"dev tool cache", false, [](const std::string& p) { return clean_devtool_cache(p, false)->bytes_freed; }},
      {"AI model path dry run", true, [](const std::string& p) { return clean_ai_model_path(p, true)->bytes_freed; }},
      {"AI model path", false, [](const std::string& p) { return clean_ai_model_path(p, false)->bytes_freed; }},
      {"package cache dry run", true, [](const std::string& p) { return clean_package_cache(p, true).bytes_freed; }},
      {"package cache", false, [](const std::string& p) { return clean_package_cache(p, false).bytes_freed; }},
  };
  for (const std::string tail : {"", "/", "/."}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.cleaner) + " of Sdk" + tail);
      test::make_dir(link.parent_path());
      // Takes away the link that a dry run left behind, and does nothing when a real run has
      // removed it already. It acts on the link and not on the folder behind it. Without it,
      // creating the link again would fail.
      fs::remove(link);
      fs::create_directory_symlink(target, link);
      // The size of a symbolic link is the length of the path stored in it, so the expected number
      // is the length of the target text and not 50000.
      EXPECT_EQ(c.clean(link.string() + tail), target.size());
      // The link must remain after a dry run and be gone after a real one, for every spelling of
      // the path.
      EXPECT_EQ(exists_here(link), c.dry_run);
      EXPECT_EQ(test::read_file(elsewhere / "sdk/platforms/android.jar").size(), 50000u);
    }
  }
}

}  // namespace
}  // namespace brimlock
