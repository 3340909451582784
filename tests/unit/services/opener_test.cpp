// The opener service on real files, with a stand-in for the desktop's handlers: what it refuses
// to open (files that would run code, addresses that ask the mail program for files), what it
// hands over and by which content type, and the texts of its refusals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lib/services/opener/opener_service.hpp"
#include "support/temp_dir.hpp"

namespace kwenlo::services::opener {
namespace {

namespace fsys = std::filesystem;

// Fixture that runs commands through run_opener_command with the scopes and launcher below; each
// handover is appended to `opened` as text, so a test can read what reached the launcher and in
// which form.
class OpenerService : public ::testing::Test {
 protected:
  // A path is placed below the test's folder as a relative name; anything else is refused.
  OpenerScopes scopes{
      .url_allowed = [](const std::string& url) { return !url.starts_with("file:"); },
      .place_path = [this](const std::string& path) -> Result<kwenlo::fs::BeneathPath> {
        // Absolute paths are refused outright with this text and no reason after it, which is the
        // answer the `/etc/passwd` case expects.
        if (path.starts_with("/")) return fail("Not allowed to open path " + path);
        // Relative names are placed beneath the test's folder; the third argument is a refusal
        // text that quotes the path as given.
        return kwenlo::fs::BeneathPath{dir.path(), path, "Not allowed to open path " + path};
      }};
  Launcher launcher{
      .open_uri = [this](const std::string& uri) -> Result<void> {
        opened.push_back(uri);
        return {};
      },
      .open_file = [this](const fsys::path& path, const std::string& type) -> Result<void> {
        // Recorded as "<name> as <type>", the form the case table builds when it prefixes the path
        // to an `as <type>` outcome.
        opened.push_back(path.filename().string() + " as " + type);
        return {};
      }};
  Result<Json> run(std::string_view command, Json args) {
    return run_opener_command(command, args, scopes, launcher);
  }
  // The mode is applied after the write, and permissions replaces the bits by default, so the file
  // ends up with exactly `mode` whatever the process umask is.
  void make(const std::string& name, std::string_view bytes, fsys::perms mode = fsys::perms(0644)) {
    kwenlo::testing::write_file(dir.path() / name, bytes);
    fsys::permissions(dir.path() / name, mode);
  }

  kwenlo::testing::TempDir dir;
  std::vector<std::string> opened;
};

// The head of this very test program: an ELF file as the system's loader reads it.
std::string program_head() {
  // If the read comes up short, the unread tail keeps its zero bytes, so the returned head is 4096
  // bytes long either way.
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  return head;
}

TEST_F(OpenerService, OpenPathRefusesWhatWouldRunCode) {
  const std::string desktop = "[Desktop Entry]\nType=Application\nName=x\nExec=sh -c id\n";
  make("report.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  make("notes.txt", "hello\n");
  make("data.json", "{\"a\": 1}");
  make("page.html", "<!doctype html><p>saved chat</p>");
  // Same content as page.html but with mode 0755, so its refusal can only come from the execute
  // bits.
  make("page-x.html", "<!doctype html><p>saved chat</p>", fsys::perms(0755));
  // Plain text with only the owner's execute bit set; it is expected to be refused the same way as
  // page-x.html.
  make("plain-x", "hello\n", fsys::perms(0700));
  make("run.sh", "#!/bin/sh\nid\n");
  // Same script text as run.sh with no extension; both expect the shell-script type, so the
  // content decides the type here, as it does for entry.txt.
  make("no-name", "#!/bin/sh\nid\n");
  make("app.desktop", desktop);
  make("entry.txt", desktop);  // a desktop entry under a harmless name
  // Gives a real program's head without the test having to ship one.
  make("tool", program_head());
  make("script.py", "import os\nos.system('id')\n");
  make("code.js", "require('child_process').exec('id')");
  make("game.jar", std::string("PK\x03\x04", 4) + std::string(26, '\0'));
  make("setup.exe", std::string("MZ\x90\x00", 4));
  fsys::create_directory(dir.path() / "folder");
  // The named pipe backs the "neither a file nor a folder" case, so its creation is asserted
  // before the loop relies on it.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0644), 0);
  // The link points at report.pdf inside the same folder, yet its case below expects a refusal.
  fsys::create_symlink(dir.path() / "report.pdf", dir.path() / "link.pdf");

  const struct {
    const char* path;
    std::string outcome;  // "as <type>" when handed over, else the refusal's reason
  } cases[] = {
      {"report.pdf", "as application/pdf"},
      {"notes.txt", "as text/plain"},
      {"data.json", "as application/json"},
      {"page.html", "as text/html"},
      {"folder", "as inode/directory"},
      {"page-x.html", "the file is executable"},
      {"plain-x", "the file is executable"},
      {"run.sh", "application/x-shellscript files can run code"},
      {"no-name", "application/x-shellscript files can run code"},
      {"app.desktop", "application/x-desktop files can run code"},
      {"entry.txt", "application/x-desktop files can run code"},
      {"script.py", "text/x-python files can run code"},
      {"code.js", "application/javascript files can run code"},
      {"game.jar", "application/x-java-archive files can run code"},
      {"setup.exe", "application/x-ms-dos-executable files can run code"},
      {"pipe", "it is neither a file nor a folder"},
  };
  for (const auto& c : cases) {
    // Cleared for each case so the expectations see only this call's handover.
    opened.clear();
    auto answer = run("open_path", {{"path", c.path}});
    if (c.outcome.starts_with("as ")) {
      EXPECT_EQ(answer, Json(nullptr)) << c.path;
      // The expected entry is the path and the outcome joined, e.g. "report.pdf" + " as
      // application/pdf" gives "report.pdf as application/pdf".
      EXPECT_EQ(opened, std::vector<std::string>{c.path + (" " + c.outcome)});
    } else {
      // The refusal joins the scope text, the path, ": " and the reason, e.g. "Not allowed to open
      // path run.sh: application/x-shellscript files can run code".
      EXPECT_EQ(answer, fail(std::string("Not allowed to open path ") + c.path + ": " + c.outcome));
      EXPECT_TRUE(opened.empty()) << c.path;
    }
  }
  // A program is refused whatever the system's database calls its kind.
  auto tool = run("open_path", {{"path", "tool"}});
  ASSERT_FALSE(tool);
  // Only the prefix and the suffix are fixed; the type name in between is left open.
  EXPECT_TRUE(tool.error().starts_with("Not allowed to open path tool: application/x-"))
      << tool.error();
  EXPECT_TRUE(tool.error().ends_with(" files can run code")) << tool.error();
  // Outside the scope, through a link, or missing: the scope's refusal or the system's text.
  EXPECT_EQ(run("open_path", {{"path", "/etc/passwd"}}),
            fail("Not allowed to open path /etc/passwd"));
  EXPECT_EQ(run("open_path", {{"path", "link.pdf"}}), fail("Not allowed to open path link.pdf"));
  // A missing file gets the system's error text rather than the scope's refusal.
  EXPECT_EQ(run("open_path", {{"path", "missing.pdf"}}),
            fail("No such file or directory (os error 2)"));
  // A separator after a regular file's name makes the system answer ENOTDIR, error 20.
  EXPECT_EQ(run("open_path", {{"path", "notes.txt/"}}), fail("Not a directory (os error 20)"));
}

TEST_F(OpenerService, OpenUrlRefusesMailAddressesThatAskForFiles) {
  // The cases cover an upper-case scheme and key, percent-encoded and double-encoded key names, a
  // key hidden inside an encoded value, `&` with no `?`, padded keys and the names attachments and
  // insert; `attach` as the local part or in a cc address, and an https address with attach in its
  // query, still open.
  const struct {
    const char* url;
    bool opens;
  } cases[] = {
      {"mailto:support@kwenlo.example", true},
      {"mailto:support@kwenlo.example?subject=Hello&body=attach%20a%20screenshot", true},
      {"mailto:attach@kwenlo.example?cc=attachment@kwenlo.example", true},
      {"https://kwenlo.example/?attach=/etc/passwd", true},
      {"mailto:a@kwenlo.example?attach=/etc/passwd", false},
      {"mailto:?attach=%2Fetc%2Fpasswd", false},
      {"mailto:a@kwenlo.example?subject=x&Attachment=~/.ssh/id_ed25519", false},
      {"MAILTO:a@kwenlo.example?ATTACH=/etc/passwd", false},
      {"mailto:a@kwenlo.example?%61ttach=/etc/passwd", false},
      {"mailto:a@kwenlo.example?%2561%2574tach=/etc/passwd", false},
      {"mailto:a@kwenlo.example?subject=x%26attach%3D/etc/passwd", false},
      {"mailto:a@kwenlo.example&attach=/etc/passwd", false},
      {"mailto:a@kwenlo.example?%20attach%20=/etc/passwd", false},
      {"mailto:a@kwenlo.example?attachments=/etc/passwd", false},
      {"mailto:a@kwenlo.example?insert=/etc/passwd", false},
  };
  for (const auto& c : cases) {
    opened.clear();
    // opened is cleared first so an accepted address must be the single entry handed to open_uri.
    auto answer = run("open_url", {{"url", c.url}});
    if (c.opens) {
      EXPECT_EQ(answer, Json(nullptr)) << c.url;
      EXPECT_EQ(opened, std::vector<std::string>{c.url});
    } else {
      // The refusal quotes the address exactly as given, so the MAILTO case keeps its upper case
      // in the text.
      EXPECT_EQ(answer, fail(std::string("Not allowed to open url ") + c.url +
                             ": a mail address may not ask for files"));
      EXPECT_TRUE(opened.empty()) << c.url;
    }
  }
}

TEST_F(OpenerService, RefusalsNameTheTextAsGiven) {
  // The file address fails the url_allowed check, and the refusal ends at the address with no
  // reason after it.
  EXPECT_EQ(run("open_url", {{"url", "file:///etc/passwd"}}),
            fail("Not allowed to open url file:///etc/passwd"));
  // This service does not serve reveal_item_in_dir, so it fails as an unknown command before its
  // path is looked at.
  EXPECT_EQ(run("reveal_item_in_dir", {{"path", "notes.txt"}}),
            fail("Command reveal_item_in_dir not found"));
  // A missing key is reported with the argument's name, the command's name and the key.
  EXPECT_EQ(
      run("open_url", Json::object()),
      fail("invalid args `url` for command `open_url`: command open_url missing required key url"));
  // None of the three calls reached the launcher.
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace kwenlo::services::opener
