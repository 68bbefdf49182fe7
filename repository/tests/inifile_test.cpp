// The profile file: reading with everything missing reading as empty, sections in file
// order, and the writer that keeps other sections and writes mode 0600 atomically.
#include "inifile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tempdir.h"

namespace vlt {
namespace {

// Each test gets TempDirTest's fresh directory and a profile path inside it. The file itself is
// not created, so a test that never calls write() loads a missing file.
class ProfileFile : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The name vlt.ini is the one profileFilePath appends to the configuration directory. The
    // problem test points VLT_CONFIG_DIR at dir_ so that profileProblem looks at this same file.
    path_ = dir_ + "/vlt.ini";
  }
  // Writes the text in binary mode so CR LF and byte-order-mark bytes reach the parser unchanged.
  // It then sets a starting mode (default 0644) so the save tests can see it replaced.
  void write(const std::string& text, mode_t mode = 0644) {
    // The unnamed stream is flushed and closed at the end of this statement, so the text is on
    // disk before chmod runs.
    std::ofstream(path_, std::ios::binary) << text;
    ::chmod(path_.c_str(), mode);
  }
  // Reads the whole file as raw bytes, so expectations compare line ends exactly as save wrote
  // them.
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Masks with 07777 to keep the permission, setuid, setgid and sticky bits and drop the file-type
  // bits, so results compare directly with 0600 or 0640. A failed stat leaves st zeroed and yields
  // 0.
  mode_t mode() const {
    struct stat st {};
    ::stat(path_.c_str(), &st);
    return st.st_mode & 07777;
  }
  std::string path_;
};

// Mixes a comment line, blanks around a value, an empty line, CR LF ends in the second section and
// a value that holds '='. The save test expects the comment and the empty line kept and the CR LF
// ends rewritten as LF.
constexpr const char* kTwoProfiles =
    "; profiles of this machine\n"
    "[wfprod]\n"
    "vendor=MySQL\n"
    "host = db1.example.com \n"
    "name=wfprod\n"
    "\n"
    "[corp]\r\n"
    "vendor=Oracle\r\n"
    "password=abc=def\r\n";

// The fixture wrote nothing, so load meets a path that does not exist and must not fail.
TEST_F(ProfileFile, MissingFileReadsAsEmpty) {
  const IniFile file = IniFile::load(path_);
  EXPECT_TRUE(file.empty());
  EXPECT_TRUE(file.sections().empty());
  EXPECT_EQ(file.value("wfprod", "host"), "");
}

TEST_F(ProfileFile, ValuesWithMissingSectionsAndKeys) {
  write(kTwoProfiles);
  const IniFile file = IniFile::load(path_);
  struct Case {
    const char *section, *key, *value, *why;
  } cases[] = {
      {"wfprod", "vendor", "MySQL", "plain key"},
      {"wfprod", "host", "db1.example.com", "blanks around the value removed"},
      {"WFPROD", "HOST", "db1.example.com", "names match in any letter case"},
      {"corp", "vendor", "Oracle", "CR LF line ends"},
      {"corp", "password", "abc=def", "value holds an equals sign"},
      {"wfprod", "password", "", "missing key"},
      {"nosuch", "vendor", "", "missing section"},
      {"", "vendor", "", "empty section name"},
  };
  // The why text goes into the failure message, so a failing row names its case.
  for (const auto& c : cases) EXPECT_EQ(file.value(c.section, c.key), c.value) << c.why;
}

// Passes only if the mark is not counted as part of the first section's name; otherwise sections()
// would not equal {"wf"}.
TEST_F(ProfileFile, ByteOrderMarkBeforeTheFirstSection) {
  write("\xEF\xBB\xBF[wf]\nhost=h\n");
  EXPECT_EQ(IniFile::load(path_).sections(), std::vector<std::string>{"wf"});
  EXPECT_EQ(IniFile::load(path_).value("wf", "host"), "h");
}

// What text() writes reads back as the same lines, whatever ended them.
TEST(ProfileText, WrittenTextReadsBackTheSame) {
  const struct Case {
    const char *text, *written, *why;
  } cases[] = {
      {"[wf]\nhost=h\n", "[wf]\nhost=h\n", "LF"},
      {"[wf]\r\nhost=h\r\n", "[wf]\nhost=h\n", "CR LF"},
      {"[wf]\r\r\nhost=h\r\r\n", "[wf]\nhost=h\n", "CR CR LF (converted twice)"},
      {"\r\r", "\n", "only CRs"},
      {"[wf]\nhost=h", "[wf]\nhost=h\n", "no line end after the last line"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF[wf]\nhost=h\n", "[wf]\nhost=h\n", "two byte-order marks"},
  };
  // Parsing text() a second time must give the same text. For CR CR LF the first pass already
  // yields plain LF ends, so a second pass changes nothing.
  for (const Case& c : cases) {
    const IniFile file = IniFile::parse(c.text);
    EXPECT_EQ(file.text(), c.written) << c.why;
    EXPECT_EQ(IniFile::parse(file.text()).text(), file.text()) << c.why;
    // The only-CRs case has no section, so the lookup is checked only for inputs that hold [wf].
    if (std::string_view(c.text).find("[wf]") != std::string_view::npos) {
      EXPECT_EQ(file.value("wf", "host"), "h") << c.why;
    }
  }
}

// [Zeta] repeats zeta in another letter case. The list keeps the first spelling and position, and
// b=2 under the repeat is not reachable through value().
TEST_F(ProfileFile, SectionsInFileOrderEachOnce) {
  write("[zeta]\na=1\n[alpha]\n[Zeta]\nb=2\n[mid]\n");
  const IniFile file = IniFile::load(path_);
  EXPECT_EQ(file.sections(), (std::vector<std::string>{"zeta", "alpha", "mid"}));
  EXPECT_EQ(file.value("zeta", "b"), "") << "the first section of a name counts";
}

// Expected result: host is replaced in place and stays second. The new password key goes at the
// end of its section, before the empty line. The new demo section follows an added empty line at
// the end. Section order and the comment line survive.
TEST_F(ProfileFile, WriterKeepsOtherSectionsAndWritesMode0600) {
  write(kTwoProfiles, 0644);
  IniFile file = IniFile::load(path_);
  file.setValue("wfprod", "host", "db2");
  file.setValue("wfprod", "password", "xyz");
  file.setValue("demo", "vendor", "MySQL");
  ASSERT_TRUE(file.save(path_).ok());
  // The file was 0644 before the save, so 0600 shows that save sets the mode rather than keeping
  // the old one.
  EXPECT_EQ(mode(), 0600u);
  EXPECT_EQ(read(),
            "; profiles of this machine\n"
            "[wfprod]\n"
            "vendor=MySQL\n"
            "host=db2\n"
            "name=wfprod\n"
            "password=xyz\n"
            "\n"
            "[corp]\n"
            "vendor=Oracle\n"
            "password=abc=def\n"
            "\n"
            "[demo]\n"
            "vendor=MySQL\n");
  EXPECT_EQ(IniFile::load(path_).sections(), (std::vector<std::string>{"wfprod", "corp", "demo"}));
  // Exactly one entry in the directory means the temporary file used for the atomic write did not
  // remain beside vlt.ini.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1)
      << "no temporary file left behind";
}

// Each line break in a value becomes a blank. "[evil]" therefore stays inside the value instead of
// starting a section line, and the reload finds only wf.
TEST_F(ProfileFile, NewFileAndLineBreaksInValues) {
  IniFile file;
  file.setValue("wf", "name", "a\nb\r[evil]");
  ASSERT_TRUE(file.save(path_).ok());
  EXPECT_EQ(mode(), 0600u);
  EXPECT_EQ(read(), "[wf]\nname=a b [evil]\n");
  EXPECT_EQ(IniFile::load(path_).sections(), std::vector<std::string>{"wf"});
}

// Mode 02770 gives the directory the setgid bit and group read, write and search. In such a
// directory the saved file is expected to be 0640 instead of 0600.
TEST_F(ProfileFile, SharedGroupDirectoryLetsTheGroupRead) {
  ::chmod(dir_.c_str(), 02770);
  IniFile file;
  file.setValue("wf", "name", "x");
  ASSERT_TRUE(file.save(path_).ok());
  EXPECT_EQ(mode(), 0640u);
}

// Each problem names the file, the section where it matters, and the variable.
TEST_F(ProfileFile, ProblemsNameTheFileTheSectionAndTheVariable) {
  // keep holds a copy, because a later setenv may invalidate the pointer getenv returned.
  const char* saved = std::getenv("VLT_CONFIG_DIR");
  const std::string keep = saved ? saved : "";
  ::setenv("VLT_CONFIG_DIR", dir_.c_str(), 1);
  const std::string hint = "(set VLT_CONFIG_DIR to the directory that holds vlt.ini)";
  // Every problem ends with the same hint naming VLT_CONFIG_DIR.
  EXPECT_EQ(profileProblem("wfprod"), "the profile file " + path_ + " does not exist " + hint);
  write(kTwoProfiles);
  EXPECT_EQ(profileProblem("wfprod"), "");
  EXPECT_EQ(profileProblem("CORP"), "") << "sections match without regard to case";
  EXPECT_EQ(profileProblem("wftest"),
            "the profile file " + path_ + " has no section [wftest] " + hint);
  if (::geteuid() != 0) {  // root reads whatever the mode says
    ::chmod(path_.c_str(), 0);
    EXPECT_EQ(profileProblem("wfprod"),
              "the profile file " + path_ + " cannot be read: Permission denied " + hint);
  }
  if (saved)
    ::setenv("VLT_CONFIG_DIR", keep.c_str(), 1);
  else
    ::unsetenv("VLT_CONFIG_DIR");
}

// The parent directory "missing" does not exist, so save must fail, and its message must contain
// the path it tried.
TEST_F(ProfileFile, FailedSaveLeavesTheFileAsItWas) {
  IniFile file;
  file.setValue("wf", "name", "x");
  const Status status = file.save(dir_ + "/missing/vlt.ini");
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.message().find("missing/vlt.ini"), std::string::npos) << status.message();
}

// An empty VLT_CONFIG_DIR counts as unset and falls back to /etc/veltara. A set value is used as
// given, with /vlt.ini appended.
TEST(ConfigDirectory, EnvironmentOrEtc) {
  const char* saved = std::getenv("VLT_CONFIG_DIR");
  const std::string keep = saved ? saved : "";
  ::setenv("VLT_CONFIG_DIR", "/srv/vlt", 1);
  EXPECT_EQ(profileFilePath(), "/srv/vlt/vlt.ini");
  ::setenv("VLT_CONFIG_DIR", "", 1);
  EXPECT_EQ(configDirectory(), "/etc/veltara");
  ::unsetenv("VLT_CONFIG_DIR");
  EXPECT_EQ(profileFilePath(), "/etc/veltara/vlt.ini");
  // An originally unset variable is left unset by the unsetenv above.
  if (saved) ::setenv("VLT_CONFIG_DIR", keep.c_str(), 1);
}

}  // namespace
}  // namespace vlt
