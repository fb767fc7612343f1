// Updates of a per-user install for real: release archives made and signed here, served from
// loopback, unpacked into a scratch install root.
#include "desktop/platform/linux/install_paths.h"
#include "desktop/platform/linux/self_updater.h"

#include <archive.h>
#include <archive_entry.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/updates/minisign.h"
#include "desktop/platform/linux/version_tree.h"
#include "tests/core/updates/minisign_signer.h"
#include "tests/desktop/os/loopback_server.h"

namespace tallowby::desktop::platform::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using desktop::testing::CannedServer;
using desktop::testing::LoopbackServer;
using desktop::testing::read_request_head;
using desktop::testing::send_all;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using updates::testing::TestKey;

// One archive entry; type 0 is a hard link to `link`.
struct Member {
  // The defaults make a plain 0644 file out of just a name and data, so a case spells out the
  // type, mode and link target only where they matter.
  Member(std::string name, std::string data = "", unsigned type = AE_IFREG, unsigned mode = 0644, std::string link = "")
      : name(std::move(name)), data(std::move(data)), type(type), mode(mode), link(std::move(link)) {}
  std::string name;
  std::string data;
  unsigned type;
  unsigned mode;
  std::string link;  // symbolic or hard link target
};

// Packs the members in the order given into a gzip-compressed tar held in memory. Names, types and
// links go in unchecked, which lets the tests build archives that an updater has to refuse.
std::string tarball(const std::vector<Member>& members) {
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  archive_write_add_filter_gzip(writer);
  // This bounds the compressed size at 16 MiB, not the size of the members: 8 MiB of zeros take up
  // only a few kilobytes of it.
  std::vector<char> buffer(16 * 1024 * 1024);
  std::size_t used = 0;
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  for (const auto& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    // In a tar a hard link is a regular entry that names another one. No size is set and no data
    // is written for it below, because its type field stays 0.
    if (member.type == 0) {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, member.link.c_str());
    } else {
      archive_entry_set_filetype(entry, member.type);
    }
    archive_entry_set_perm(entry, member.mode);
    if (member.type == AE_IFLNK) archive_entry_set_symlink(entry, member.link.c_str());
    // The size goes into the header ahead of the data, so it has to be known before the header is
    // written.
    if (member.type == AE_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(member.data.size()));
    if (member.type == AE_IFCHR) archive_entry_set_rdev(entry, 0x0501);
    archive_write_header(writer, entry);
    if (member.type == AE_IFREG) archive_write_data(writer, member.data.data(), member.data.size());
    archive_entry_free(entry);
  }
  // Closing flushes the compressor and the end of the archive into the buffer, so used is complete
  // only from here on.
  archive_write_close(writer);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}

// The order matters to callers: tests change or erase members by index, with the program at 2, the
// shell module at 4 and the services module at 5. The program's text ends with the version, so for
// 0.4.0 the default is "#!/bin/sh" and then "0.4.0", which shows later which release is in place.
std::vector<Member> release_members(const std::string& version, const std::string& program = "#!/bin/sh\n") {
  const std::string top = "tallowby-" + version + "/";
  return {{top, "", AE_IFDIR, 0755},
          {top + "bin/", "", AE_IFDIR, 0755},
          {top + "bin/tallowby", program + version + "\n", AE_IFREG, 0755},
          {top + "lib/tallowby/", "", AE_IFDIR, 0755},
          {top + "lib/tallowby/libtallowby-shell.so", "module " + version + "\n", AE_IFREG, 0755},
          {top + "lib/tallowby/libtallowby-services.so", "services " + version + "\n", AE_IFREG, 0755},
          {top + "share/applications/app.tallowby.desktop.desktop", "[Desktop Entry]\n", AE_IFREG, 0644},
          {top + "share/link", "", AE_IFLNK, 0777, "applications/app.tallowby.desktop.desktop"}};
}

// The length is that of the body passed in, so a caller that sends only part of this response
// leaves the client waiting for the rest.
std::string ok_response(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a mismatch
// in the comparison and not as an exception.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Permissions are set explicitly after the write, so the process's umask has no say in them. The
// temporary stream is closed at the end of its statement, so the text is on disk by then.
void write_file(const fs::path& path, const std::string& text, fs::perms perms = fs::perms(0644)) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

// Each test gets its own install root, with one directory per version under versions and a current
// link that selects one of them. It starts with 0.3.5 both running and current. The same key signs
// the releases and is trusted by the updater, so a signature fails only where a test arranges it.
class SelfUpdaterTest : public ::testing::Test {
 protected:
  SelfUpdaterTest() {
    std::string pattern = (fs::temp_directory_path() / "tallowby-self-updater-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
    scratch_ = pattern;
    root_ = scratch_ / "tallowby";
    install_version("0.3.5");
    // The target is relative to the root, and current() returns it unresolved, so the expectations
    // read "versions/0.3.5" wherever the scratch directory lies.
    fs::create_directory_symlink("versions/0.3.5", root_ / "current");
  }
  ~SelfUpdaterTest() override {
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }

  // Writes the three files a release must hold, without going through the updater, and leaves the
  // current link alone.
  void install_version(const std::string& version) {
    write_file(root_ / "versions" / version / "bin/tallowby", "#!/bin/sh\n" + version + "\n", fs::perms(0755));
    write_file(root_ / "versions" / version / "lib/tallowby/libtallowby-shell.so", "module " + version + "\n");
    write_file(root_ / "versions" / version / "lib/tallowby/libtallowby-services.so", "services " + version + "\n");
  }
  // Returns a new setup on each call, so a test can change one field without affecting others. The
  // machine is fixed, which makes the results the same on any host. The package list does not
  // exist unless a test writes it, and the one-second stall limit keeps the stall test short.
  SelfUpdaterSetup setup() {
    SelfUpdaterSetup s;
    s.executable = root_ / "versions/0.3.5/bin/tallowby";
    s.root = root_;
    s.public_key = key_.public_file_base64();
    s.machine = "x86_64";
    s.package_files = scratch_ / "no-package.list";
    s.limits.stall = 1s;
    return s;
  }
  // Signed as a release manager signs the archive of `version` for `platform`: minisign's default
  // trusted comment names the file.
  updates::Release release(const std::string& url, const std::string& archive, const std::string& version = "0.4.0",
                           const std::string& platform = "linux-x86_64") {
    // With the defaults the comment names tallowby-0.4.0-linux-x86_64.tar.gz. The updater compares
    // that name with the release it was asked for, so another version or platform here yields a
    // valid signature for the wrong file.
    const auto comment = "timestamp:1767225600\tfile:tallowby-" + version + "-" + platform + ".tar.gz";
    // The signature covers the archive passed in, while the URL decides what is really served, so
    // a test can make the two differ.
    return {version, "", "", url, key_.sign(archive, true, comment).file_base64()};
  }
  // Installs through a fresh updater; the pieces the download reported are kept.
  std::optional<std::string> install(const updates::Release& r, SelfUpdaterSetup s) {
    SelfUpdater updater(std::move(s));
    pieces_.clear();
    return updater.install(
        r, [this](std::uint64_t length, std::optional<std::uint64_t> total) { pieces_.emplace_back(length, total); });
  }
  std::optional<std::string> install(const updates::Release& r) { return install(r, setup()); }

  std::string current() const { return fs::read_symlink(root_ / "current").string(); }
  // Lists every entry, leftover partial files and directories included, so an exact match also
  // proves that nothing was left behind. Directory order is unspecified, hence the sort, in which
  // names starting with a dot come before digits.
  std::vector<std::string> versions() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_ / "versions")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Nothing changed: the running version is current and alone.
  void expect_untouched(const std::string& what) {
    EXPECT_EQ(current(), "versions/0.3.5") << what;
    EXPECT_THAT(versions(), ElementsAre("0.3.5")) << what;
    EXPECT_EQ(read_file(root_ / "current/bin/tallowby"), "#!/bin/sh\n0.3.5\n") << what;
    // versions() looks only below the versions directory, so a leftover in the root itself needs
    // its own check.
    EXPECT_FALSE(fs::exists(root_ / ".current-update")) << what;
  }

  TestKey key_;
  fs::path scratch_;
  fs::path root_;
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> pieces_;
};

TEST_F(SelfUpdaterTest, AGoodReleaseBecomesCurrentAndReportsEveryPiece) {
  // Random bytes do not compress: the download comes in many pieces.
  std::string noise(300000, '\0');
  randombytes_buf(noise.data(), noise.size());
  // The noise comes before the version in the program, so the file still ends in "0.4.0" and can
  // be recognised by that.
  const auto archive = tarball(release_members("0.4.0", "#!/bin/sh\n" + noise));
  CannedServer server(ok_response(archive));
  ASSERT_EQ(install(release(server.url("http", "/tallowby-0.4.0.tar.gz"), archive)), std::nullopt);

  EXPECT_EQ(current(), "versions/0.4.0");
  // The old version stays because it is still the running one; removing old versions is left to
  // prepare.
  EXPECT_THAT(versions(), ElementsAre("0.3.5", "0.4.0"));
  const auto program = root_ / "current/bin/tallowby";
  EXPECT_THAT(read_file(program), HasSubstr("0.4.0\n"));
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(fs::read_symlink(root_ / "versions/0.4.0/share/link"), "applications/app.tallowby.desktop.desktop");
  EXPECT_EQ(read_file(root_ / "versions/0.3.5/bin/tallowby"), "#!/bin/sh\n0.3.5\n");

  std::uint64_t received = 0;
  // Each report carries the size of one piece and the announced total, not a running sum, so the
  // lengths have to add up to the archive's size.
  for (const auto& [length, total] : pieces_) {
    received += length;
    EXPECT_EQ(total, archive.size());
  }
  EXPECT_GT(pieces_.size(), 1u);
  EXPECT_EQ(received, archive.size());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_THAT(server.requests()[0], HasSubstr("GET /tallowby-0.4.0.tar.gz HTTP/1.1\r\n"));
  EXPECT_THAT(server.requests()[0], HasSubstr("User-Agent: Tallowby/"));
  // The root's lock is free again.
  EXPECT_TRUE(RootLock::take(root_).ok());
}

TEST_F(SelfUpdaterTest, ADownloadThatDoesNotVerifyIsNeverUnpacked) {
  const auto archive = tarball(release_members("0.4.0"));
  std::string flipped = archive;
  // Flipping one bit in the middle keeps the length unchanged, so the download completes as
  // announced and only the signature can tell the difference.
  flipped[flipped.size() / 2] ^= 0x20;
  const TestKey other;
  struct Case {
    const char* what;
    std::string served;
    std::string signature;
    std::string error;
  };
  // A signature by another key is told apart by its key id and gets its own message, while a wrong
  // signature by the trusted key is reported as a mismatch with the file.
  const Case cases[] = {
      {"one byte flipped", flipped, key_.sign(archive).file_base64(),
       "the update's signature does not match the downloaded file"},
      {"signed by another key", archive, other.sign(archive).file_base64(),
       "the update was signed with another key (key id " + updates::minisign::key_id_text(other.key_id()) +
           "; this build trusts " + updates::minisign::key_id_text(key_.key_id()) + ")"},
      {"the signature of another file", archive, key_.sign(flipped).file_base64(),
       "the update's signature does not match the downloaded file"},
      {"no signature", archive, "bm90IGEgc2lnbmF0dXJl", "the update signature is not a minisign signature file"},
  };
  for (const auto& c : cases) {
    CannedServer server(ok_response(c.served));
    // release signs the good archive; the next line then replaces that signature with the one of
    // the case.
    auto r = release(server.url("http"), archive);
    r.signature = c.signature;
    EXPECT_EQ(install(r), c.error) << c.what;
    expect_untouched(c.what);
  }
}

TEST_F(SelfUpdaterTest, RefusedArchivesLeaveTheInstallAsItWas) {
  const std::string top = "tallowby-0.4.0/";
  // The extra entries follow a complete, acceptable release, so each refusal is caused by the
  // added entry alone, even though everything before it was in order.
  auto with = [&](std::vector<Member> extra) {
    auto members = release_members("0.4.0");
    members.insert(members.end(), extra.begin(), extra.end());
    return members;
  };
  auto without_program = release_members("0.4.0");
  without_program.erase(without_program.begin() + 2);
  auto not_executable = release_members("0.4.0");
  not_executable[2].mode = 0644;
  auto without_module = release_members("0.4.0");
  without_module.erase(without_module.begin() + 4);
  auto module_a_link = release_members("0.4.0");
  // From lib/tallowby the target ../../bin/tallowby stays inside the release, so the link itself
  // is acceptable. It is refused only because a module has to be a regular file.
  module_a_link[4] = {top + "lib/tallowby/libtallowby-shell.so", "", AE_IFLNK, 0777, "../../bin/tallowby"};
  auto without_services = release_members("0.4.0");
  without_services.erase(without_services.begin() + 5);
  struct Case {
    const char* what;
    std::vector<Member> members;
    std::string error;
  };
  // Names and links are judged by where they really lead. As text, b/c/a/../.. is just b, but
  // b/c/a links to the top directory, so the two further steps end above it. The link d to share
  // is harmless alone, yet a file written through it is refused. The last cases hold only
  // acceptable entries and fail because a required file is absent or of the wrong kind.
  const Case cases[] = {
      {"absolute path", with({{"/tmp/tallowby-planted", "x"}}),
       "the update archive is refused: absolute path: /tmp/tallowby-planted"},
      {"dot-dot", with({{top + "../planted", "x"}}),
       "the update archive is refused: path with '..': " + top + "../planted"},
      {"device", with({{top + "dev", "", AE_IFCHR, 0644}}),
       "the update archive is refused: not a file, directory or symbolic link: " + top + "dev"},
      {"fifo", with({{top + "pipe", "", AE_IFIFO, 0644}}),
       "the update archive is refused: not a file, directory or symbolic link: " + top + "pipe"},
      {"hard link", with({{top + "bin/again", "", 0, 0755, top + "bin/tallowby"}}),
       "the update archive is refused: hard links are not accepted: " + top + "bin/again"},
      {"link outside", with({{top + "share/out", "", AE_IFLNK, 0777, "../../../outside"}}),
       "the update archive is refused: symbolic link leading outside tallowby-0.4.0/: " + top + "share/out"},
      {"link to an absolute path", with({{top + "share/etc", "", AE_IFLNK, 0777, "/etc"}}),
       "the update archive is refused: symbolic link to an absolute path: " + top + "share/etc"},
      {"link leading out through another link",
       with({{top + "b/c/", "", AE_IFDIR, 0755},
             {top + "b/c/a", "", AE_IFLNK, 0777, "../.."},
             {top + "l", "", AE_IFLNK, 0777, "b/c/a/../.."}}),
       "the update archive is refused: symbolic link leading outside the release: l"},
      {"a file through a linked directory", with({{top + "d", "", AE_IFLNK, 0777, "share"}, {top + "d/planted", "x"}}),
       "the update archive is refused: path through a link or file: d/planted"},
      {"a name twice", with({{top + "bin/tallowby", "#!/bin/sh\nagain\n", AE_IFREG, 0755}}),
       "the update archive is refused: it names bin/tallowby twice"},
      {"another version's top directory", release_members("0.3.9"),
       "the update archive is refused: outside the top directory tallowby-0.4.0/: tallowby-0.3.9/"},
      {"no program", without_program, "the update holds no bin/tallowby"},
      {"program not executable", not_executable, "the update's bin/tallowby is not an executable file"},
      {"no shell module", without_module, "the update holds no lib/tallowby/libtallowby-shell.so"},
      {"shell module a link", module_a_link, "the update's lib/tallowby/libtallowby-shell.so is not a file"},
      {"no services module", without_services, "the update holds no lib/tallowby/libtallowby-services.so"},
  };
  for (const auto& c : cases) {
    // Every archive is signed correctly, so the refusals come from the contents and not from the
    // signature check.
    const auto archive = tarball(c.members);
    CannedServer server(ok_response(archive));
    EXPECT_EQ(install(release(server.url("http"), archive)), c.error) << c.what;
    expect_untouched(c.what);
  }
  EXPECT_FALSE(fs::exists("/tmp/tallowby-planted"));
  EXPECT_FALSE(fs::exists(scratch_ / "outside"));
}

TEST_F(SelfUpdaterTest, AMissingReleaseAndAStalledDownloadFail) {
  const auto archive = tarball(release_members("0.4.0"));
  {
    CannedServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nNot found");
    EXPECT_EQ(install(release(server.url("http"), archive)), "the update download answered with HTTP status 404");
    expect_untouched("404");
  }
  {
    // Half the archive, then nothing until the server stops.
    LoopbackServer server([&](int connection, int stop) {
      read_request_head(connection);
      // The headers are sent whole and only the body is cut: with an archive of 1001 bytes, 501
      // are sent while 1001 are announced.
      send_all(connection, ok_response(archive).substr(0, ok_response(archive).size() - archive.size() / 2));
      // The connection has to stay open, since closing it would be a broken download and not a
      // stalled one. The wait ends when the server is stopped, or after 10 seconds at most.
      pollfd wait{stop, POLLIN, 0};
      ::poll(&wait, 1, 10000);
    });
    EXPECT_EQ(install(release(server.url("http"), archive)), "the update download stalled: nothing arrived for 1 s");
    expect_untouched("stalled");
    // Data did arrive first, so the error stands for a transfer that stopped partway and not for a
    // server that never answered.
    EXPECT_FALSE(pieces_.empty());
  }
}

TEST_F(SelfUpdaterTest, AFullDiskWhileUnpackingLeavesTheInstallAsItWas) {
  // 8 MB of zeros pack into a few kilobytes: the download fits, the unpacked file does not.
  auto members = release_members("0.4.0");
  members.push_back({"tallowby-0.4.0/lib/tallowby/big", std::string(8 << 20, '\0')});
  const auto archive = tarball(members);
  // The file size limit set below applies to the downloaded file too, so the archive has to fit
  // under the same 1 MiB.
  ASSERT_LT(archive.size(), 1u << 20);
  CannedServer server(ok_response(archive));

  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  // By default this signal ends the process. When it is ignored, the write fails instead, with the
  // "File too large" error expected below.
  const auto previous_signal = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = previous;
  // Only the soft limit is lowered, to 1048576 bytes, so the process can raise it again without
  // privileges.
  limited.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  // The result is only stored here, because limit and signal apply to the whole process and must
  // be restored before an assertion can leave the test.
  const auto error = install(release(server.url("http"), archive));
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, previous_signal);

  ASSERT_TRUE(error.has_value());
  EXPECT_THAT(*error, HasSubstr("could not unpack the update: the file lib/tallowby/big: File too large"));
  expect_untouched("full disk");
}

TEST_F(SelfUpdaterTest, APrepareRemovesWhatAnInterruptedUpdateLeftAndOlderVersions) {
  // One version older than the running 0.3.5 and one newer, so that the two calls to prepare can
  // show which of them may go.
  install_version("0.3.4");
  install_version("0.9.0-beta.1");
  fs::create_directories(root_ / "versions/0.4.0.partial/bin");
  write_file(root_ / "versions/0.4.0.tar.gz.partial", "half an archive");
  fs::create_directories(root_ / "versions/.incoming-abc");  // scripts/install-user's, left alone

  fs::remove(root_ / "current");
  fs::create_directory_symlink("versions/0.9.0-beta.1", root_ / "current");
  SelfUpdater updater(setup());
  ASSERT_EQ(updater.prepare(), std::nullopt);
  // The running version is not current (a newer one is installed, not yet started): leftovers go,
  // versions stay.
  EXPECT_THAT(versions(), ElementsAre(".incoming-abc", "0.3.4", "0.3.5", "0.9.0-beta.1"));

  fs::remove(root_ / "current");
  fs::create_directory_symlink("versions/0.3.5", root_ / "current");
  // Now the running version is current, so the older 0.3.4 goes. The newer 0.9.0-beta.1 stays
  // although it is not current.
  ASSERT_EQ(updater.prepare(), std::nullopt);
  EXPECT_THAT(versions(), ElementsAre(".incoming-abc", "0.3.5", "0.9.0-beta.1"));
  EXPECT_EQ(updater.platform_key(), "linux-x86_64");
}

TEST_F(SelfUpdaterTest, CopiesThatCannotUpdateThemselvesSaySoAndFetchNothing) {
  // The server is there to count requests: a refused copy must fail before it contacts anyone.
  CannedServer server(ok_response("x"));
  const auto r = release(server.url("http"), "x");
  struct Case {
    const char* what;
    std::function<void(SelfUpdaterSetup&)> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"listed by the package manager",
       [&](SelfUpdaterSetup& s) {
         // The package list holds one path per line, and the program's own path among them marks
         // the copy as the package manager's.
         s.executable = scratch_ / "usr/bin/tallowby";
         write_file(s.package_files, "/.\n/usr\n" + s.executable.string() + "\n/usr/share\n");
       },
       "Tallowby was installed by the system's package manager: update it there"},
      {"a build tree",
       [&](SelfUpdaterSetup& s) {
         s.executable = scratch_ / "build/desktop/tallowby";
         write_file(scratch_ / "build/CMakeCache.txt", "");
       },
       "this copy of Tallowby runs from its build tree, which is never updated; install it with scripts/install-user "
       "to have it update itself"},
      {"no key", [](SelfUpdaterSetup& s) { s.public_key.clear(); },
       "this build of Tallowby has no public key for update signatures, so it cannot update itself"},
      {"an unreadable key", [](SelfUpdaterSetup& s) { s.public_key = "AAAA"; },
       "the update public key is not a minisign public-key file"},
  };
  for (const auto& c : cases) {
    auto s = setup();
    c.arrange(s);
    SelfUpdater updater(s);
    // prepare and install give the same reason, so a caller learns of it whichever it calls first.
    EXPECT_EQ(updater.prepare(), c.error) << c.what;
    EXPECT_EQ(updater.install(r, [](std::uint64_t, std::optional<std::uint64_t>) {}), c.error) << c.what;
    expect_untouched(c.what);
    std::error_code ec;
    // Only the build tree case creates this file. It is removed so that no later case meets it,
    // and its absence in the other cases is no error.
    fs::remove(scratch_ / "build/CMakeCache.txt", ec);
  }
  EXPECT_THAT(server.requests(), IsEmpty());
}

TEST_F(SelfUpdaterTest, AnInstallWaitsForNobodyElsesLockAndAnInstalledCurrentVersionIsKept) {
  const auto archive = tarball(release_members("0.4.0"));
  CannedServer server(ok_response(archive));
  {
    // The lock is held until the end of this block. install fails at once instead of waiting for
    // it, and does so before downloading, as the empty request list shows.
    const auto held = RootLock::take(root_);
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(install(release(server.url("http"), archive)), "another install into " + root_.string() + " is running");
    expect_untouched("locked");
  }
  EXPECT_THAT(server.requests(), IsEmpty());

  // What an earlier run installed and made current is not fetched again.
  install_version("0.4.0");
  fs::remove(root_ / "current");
  fs::create_directory_symlink("versions/0.4.0", root_ / "current");
  // The installed copy has the same text as the one in the archive, so the request list, and not
  // the file, proves that nothing was fetched.
  EXPECT_EQ(install(release(server.url("http"), archive)), std::nullopt);
  EXPECT_THAT(server.requests(), IsEmpty());
  EXPECT_EQ(read_file(root_ / "current/bin/tallowby"), "#!/bin/sh\n0.4.0\n");
}

TEST_F(SelfUpdaterTest, AStaleCopyOfTheVersionThatIsNotCurrentIsReplaced) {
  // The directory of the target version exists but is not current, so it does not count as
  // installed and is replaced by the verified release.
  write_file(root_ / "versions/0.4.0/bin/tallowby", "#!/bin/sh\nstale\n", fs::perms(0755));
  const auto archive = tarball(release_members("0.4.0"));
  CannedServer server(ok_response(archive));
  ASSERT_EQ(install(release(server.url("http"), archive)), std::nullopt);
  EXPECT_EQ(read_file(root_ / "current/bin/tallowby"), "#!/bin/sh\n0.4.0\n");
}

// An ELF header for `machine` (x86-64 62, AArch64 183): enough of a program for the machine check.
std::string elf_program(std::uint16_t machine) {
  std::string header(64, '\0');
  // The literal is split because the E of ELF is a hexadecimal digit and would otherwise be read
  // as part of the escape. The last two bytes mark a 64-bit, little-endian file.
  header.replace(0, 6, "\x7f" "ELF\x02\x01");
  // The machine number occupies bytes 18 and 19, low byte first: 183 is stored as B7 00 and 62 as
  // 3E 00.
  header[18] = static_cast<char>(machine & 0xff);
  header[19] = static_cast<char>(machine >> 8);
  return header;
}

TEST_F(SelfUpdaterTest, AReleaseForAnotherPlatformOrProcessorIsRefused) {
  const auto archive = tarball(release_members("0.4.0"));
  CannedServer server(ok_response(archive));
  // The x86_64 archive signed as such but offered under another entry, or signed for another
  // version, or signed without naming its file.
  EXPECT_EQ(install(release(server.url("http"), archive, "0.4.0", "linux-aarch64")),
            "the update's signature was made for tallowby-0.4.0-linux-aarch64.tar.gz, not "
            "tallowby-0.4.0-linux-x86_64.tar.gz");
  expect_untouched("another platform's signature");
  // The signature is valid for these bytes; it is refused because its trusted comment does not say
  // which file it was made for.
  EXPECT_EQ(install({"0.4.0", "", "", server.url("http"), key_.sign(archive, true, "tallowby 0.4.0").file_base64()}),
            "the update's signature names no file; it must be made for tallowby-0.4.0-linux-x86_64.tar.gz");
  expect_untouched("no file named");

  // Signed for this platform, but its program is built for another processor.
  auto members = release_members("0.4.0");
  // Index 2 is the program, whose whole text becomes the bare header. The scripts used as programs
  // in the other tests carry no machine number and are accepted.
  members[2].data = elf_program(183);
  const auto foreign = tarball(members);
  CannedServer foreign_server(ok_response(foreign));
  EXPECT_EQ(install(release(foreign_server.url("http"), foreign)),
            "the update's bin/tallowby is built for another processor (ELF machine 183; this x86_64 computer is 62)");
  expect_untouched("another processor");

  // The same archive with 62 in the header installs, so the refusal above was due to the machine
  // number alone.
  members[2].data = elf_program(62);
  const auto native = tarball(members);
  CannedServer native_server(ok_response(native));
  EXPECT_EQ(install(release(native_server.url("http"), native)), std::nullopt);
  EXPECT_EQ(current(), "versions/0.4.0");
}

TEST_F(SelfUpdaterTest, CurrentNeverMovesToALowerVersion) {
  // 2.0.0 was installed by hand while 0.3.5 runs; a lagging feed offers 0.4.0.
  install_version("2.0.0");
  fs::remove(root_ / "current");
  fs::create_directory_symlink("versions/2.0.0", root_ / "current");
  const auto archive = tarball(release_members("0.4.0"));
  CannedServer server(ok_response(archive));
  SelfUpdater updater(setup());
  // The version is read from the current link and not from the running program, which is 0.3.5 in
  // this setup.
  EXPECT_EQ(updater.current_version(), "2.0.0");
  // A release older than the current one counts as nothing to do: the call succeeds, fetches
  // nothing and leaves the link alone.
  EXPECT_EQ(install(release(server.url("http"), archive)), std::nullopt);
  EXPECT_EQ(current(), "versions/2.0.0");
  EXPECT_THAT(versions(), ElementsAre("0.3.5", "2.0.0"));
  EXPECT_THAT(server.requests(), IsEmpty());
}

TEST_F(SelfUpdaterTest, ADownloadStopsAtItsSizeLimitWhateverTheServerAnnounces) {
  // Chunked: no length announced, and far more than the limit.
  LoopbackServer server([](int connection, int stop) {
    read_request_head(connection);
    send_all(connection, "HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\nTransfer-Encoding: chunked\r\n\r\n");
    // The size line is hexadecimal, so 1000 announces 4096 bytes. All 4096 chunks would make 16
    // MiB, far beyond the 65536 bytes allowed.
    const std::string chunk = "1000\r\n" + std::string(0x1000, 'x') + "\r\n";
    for (int i = 0; i < 4096; ++i) {
      // A zero timeout only looks whether the server was asked to stop, so the loop ends early
      // once the client has given up.
      pollfd wait{stop, POLLIN, 0};
      if (::poll(&wait, 1, 0) > 0) return;
      send_all(connection, chunk);
    }
  });
  auto limited = setup();
  limited.limits.max_size = 64 * 1024;
  const auto archive = tarball(release_members("0.4.0"));
  EXPECT_EQ(install(release(server.url("http"), archive), limited), "the update download is larger than 65536 bytes");
  // What was reported may fall short of the limit but must not exceed it, so progress never shows
  // more than was allowed.
  std::uint64_t received = 0;
  for (const auto& [length, total] : pieces_) received += length;
  EXPECT_LE(received, 64u * 1024);
  expect_untouched("past the limit");
}

TEST_F(SelfUpdaterTest, APrepareKeepsAVersionAnotherProcessStillRuns) {
  install_version("0.3.4");
  // This process maps a module of 0.3.4, as a shell that has not restarted since does.
  const auto module = root_ / "versions/0.3.4/lib/tallowby/libtallowby-shell.so";
  // The descriptor is closed right after mapping, and the mapping outlives it, so the version
  // counts as in use through the mapped file and not through an open one.
  const int fd = ::open(module.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* mapped = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  ASSERT_NE(mapped, MAP_FAILED);
  SelfUpdater updater(setup());
  // 0.3.5 is both running and current, so 0.3.4 would be removed here if it were not mapped.
  ASSERT_EQ(updater.prepare(), std::nullopt);
  EXPECT_THAT(versions(), ElementsAre("0.3.4", "0.3.5"));
  ::munmap(mapped, 4096);
  // Use is examined again on each call, so the same updater removes the version once the mapping
  // is gone.
  ASSERT_EQ(updater.prepare(), std::nullopt);
  EXPECT_THAT(versions(), ElementsAre("0.3.5"));
}

TEST_F(SelfUpdaterTest, ARestartOfAPerUserInstallRunsTheCurrentVersion) {
  const char* previous = std::getenv("XDG_DATA_HOME");
  // The text is copied because setenv may invalidate the pointer. Later, previous is only compared
  // with null, to tell an unset variable from an empty one.
  const std::string saved = previous ? previous : "";
  ::setenv("XDG_DATA_HOME", scratch_.c_str(), 1);
  const auto running = root_ / "versions/0.3.5/bin/tallowby";
  // With the data directory set to the scratch directory, root_ is the per-user install root. A
  // program below its versions directory is restarted through the current link, so an update takes
  // effect; a path outside the root comes back unchanged.
  EXPECT_EQ(program_to_restart(running), root_ / "current/bin/tallowby");
  EXPECT_EQ(program_to_restart("/usr/bin/tallowby"), fs::path("/usr/bin/tallowby"));
  // A data directory reached through a link: the running program's path has the link resolved.
  const auto link = scratch_.string() + "-link";
  fs::create_directory_symlink(scratch_, link);
  ::setenv("XDG_DATA_HOME", link.c_str(), 1);
  EXPECT_EQ(program_to_restart(running), root_ / "current/bin/tallowby");
  // This removes the link and not its target. The link lies beside the scratch directory, so the
  // fixture's cleanup would not reach it.
  fs::remove(link);
  ::setenv("XDG_DATA_HOME", scratch_.c_str(), 1);

  fs::remove(root_ / "current");
  fs::create_directory_symlink("versions/0.4.0", root_ / "current");  // nothing there
  // When current leads to no program, restarting the running version is better than starting
  // nothing.
  EXPECT_EQ(program_to_restart(running), running);
  // The environment is shared by all tests in the process, so the variable goes back to its old
  // value, or to being unset.
  if (previous) {
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
}  // namespace tallowby::desktop::platform::os
