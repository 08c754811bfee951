#include "common/host/dospath.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/host/error.h"
#include "common/records/record_channels.h"
#include "common/text/cp737.h"
#include "tests/support/record_test_helpers.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A drive C: whose folder holds folders and files in capitals, as a DOS installation
// copied to the host does.
class DosNames : public InScratchFolder {
 protected:
  void SetUp() override {
    drive_ = (scratch_.path() / "DRIVEC").string();
    fs::create_directories(drive_ + "/ROOT/_DAT");
    fs::create_directories(drive_ + "/ROOT/_TMP");
    write_bytes(drive_ + "/ROOT/_DAT/ALAKOPA.DAT", "\"cuts\"\r\n");
    write_bytes(drive_ + "/ROOT/_DAT/PARAMBAS.DAT", "\"lumora\",\"1\",\"\"\r\n");
    write_bytes(drive_ + "/PATH.DAT", "\"C:\\ROOT\\\"\r\n");
    ::setenv("DOS_DRIVE_C", drive_.c_str(), 1);
    ::unsetenv("DOS_DRIVE_Q");
    ::unsetenv("DOS_DRIVE_A");
  }
  void TearDown() override {
    close_all_channels_quietly();
    ::unsetenv("DOS_DRIVE_C");
  }
  std::string drive_;
};

TEST_F(DosNames, ExistingComponentsAreFoundCaseBlind) {
  struct Case {
    const char* dos_name;
    std::string host;  // below the drive folder
  };
  const Case cases[] = {
      {"C:\\root\\_dat\\alakopa.dat", "/ROOT/_DAT/ALAKOPA.DAT"},
      {"c:\\Root\\_Dat\\Alakopa.Dat", "/ROOT/_DAT/ALAKOPA.DAT"},
      {"C:/root/_dat/alakopa.dat", "/ROOT/_DAT/ALAKOPA.DAT"},
      {"C:\\root/_dat\\\\alakopa.dat", "/ROOT/_DAT/ALAKOPA.DAT"},
      {"C:root\\_dat\\parambas.dat", "/ROOT/_DAT/PARAMBAS.DAT"},
      {"C:path.dat", "/PATH.DAT"},
      {"C:\\path.dat", "/PATH.DAT"},
      // A new name keeps its spelling, and so does everything after a missing folder.
      {"C:\\root\\_tmp\\proter04.tmp", "/ROOT/_TMP/proter04.tmp"},
      {"C:\\root\\new\\sub\\x.dat", "/ROOT/new/sub/x.dat"},
      {"C:\\root\\_dat\\", "/ROOT/_DAT/"},
  };
  for (const auto& c : cases) {
    const HostName host = resolve_name(c.dos_name);
    EXPECT_EQ(host.path, drive_ + c.host) << c.dos_name;
    EXPECT_EQ(host.drive, 'C') << c.dos_name;
  }
  EXPECT_EQ(resolve_name("C:").path, drive_);
  EXPECT_EQ(resolve_name("c:\\").path, drive_);
}

TEST_F(DosNames, EveryDriveFormOpens) {
  struct Case {
    const char* dos_name;
    std::string_view error;  // of opening it for reading
  };
  const Case cases[] = {
      {"C:path.dat", ""},
      {"c:PATH.DAT", ""},
      {"C:\\path.dat", ""},
      {"c:/Path.Dat", ""},
      {"C:root\\_dat\\alakopa.dat", ""},
      {"C:", msg::kAccessError},  // the drive's folder
      {"c:\\", msg::kAccessError},
      {"C:\\x", msg::kFileNotFound},
      {"c:x\\y", msg::kPathNotFound},
      {"C:path.dat\\y", msg::kPathNotFound},
      {"A:path.dat", msg::kDeviceUnavailable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { open_file(c.dos_name, 1, FileMode::reading); }), c.error) << c.dos_name;
    close_file(1);
  }
}

TEST_F(DosNames, NamesWithoutADriveAreHostPaths) {
  fs::create_directory("LOCAL");
  write_bytes("LOCAL/FILE.TXT", "x");
  EXPECT_EQ(resolve_name("local\\file.txt").path, "LOCAL/FILE.TXT");
  EXPECT_EQ(resolve_name("path.dat").path, "path.dat");
  EXPECT_EQ(resolve_name(".\\local\\file.txt").path, "./LOCAL/FILE.TXT");
  EXPECT_EQ(resolve_name("local\\..\\local\\FILE.txt").path, "LOCAL/../LOCAL/FILE.TXT");
  EXPECT_EQ(resolve_name("local\\file.txt").drive, 0);

  // An absolute name: the scratch folder spelt with backslashes and in other case.
  std::string absolute = drive_ + "/root/_dat/alakopa.dat";
  std::replace(absolute.begin(), absolute.end(), '/', '\\');
  EXPECT_EQ(resolve_name(absolute).path, drive_ + "/ROOT/_DAT/ALAKOPA.DAT");
  EXPECT_EQ(resolve_name("\\NO_SUCH_ROOT\\X").path, "/NO_SUCH_ROOT/X");
  EXPECT_EQ(resolve_name("\\").path, "/");
}

TEST_F(DosNames, ExactSpellingWinsOverOtherCase) {
  write_bytes("data.dat", "lower");
  write_bytes("DATA.DAT", "upper");
  write_bytes("Data.Dat", "mixed");
  EXPECT_EQ(resolve_name("data.dat").path, "data.dat");
  EXPECT_EQ(resolve_name("DATA.DAT").path, "DATA.DAT");
  // No exact match: the smallest spelling, every time.
  EXPECT_EQ(resolve_name("dATA.DAT").path, "DATA.DAT");
}

TEST_F(DosNames, BadNames) {
  struct Case {
    std::string name;
    bool wildcards_allowed;
    std::string_view message;
  };
  const Case cases[] = {
      {"", false, msg::kBadFileNameOrNumber},
      {"", true, msg::kBadFileNameOrNumber},
      {"a\"b", false, msg::kBadFileName},
      {"a+b", false, msg::kBadFileName},
      {"a,b", false, msg::kBadFileName},
      {"a;b", false, msg::kBadFileName},
      {"a<b", false, msg::kBadFileName},
      {"a=b", false, msg::kBadFileName},
      {"a>b", false, msg::kBadFileName},
      {"a[b", false, msg::kBadFileName},
      {"a]b", false, msg::kBadFileName},
      {"a|b", false, msg::kBadFileName},
      {"a\tb", false, msg::kBadFileName},
      {std::string("a\0b", 3), false, msg::kBadFileName},
      {"a\x1F", false, msg::kBadFileName},
      {"ab:c", false, msg::kBadFileName},
      {"a:b", false, msg::kDeviceUnavailable},  // drive A:, not mapped
      {"C:a:b", false, msg::kBadFileName},
      {"::", false, msg::kBadFileName},
      {"1:x", false, msg::kBadFileName},
      {"C:\\ROOT\\a+b", false, msg::kBadFileName},
      {"a*.dat", false, msg::kBadFileName},
      {"a?.dat", false, msg::kBadFileName},
      // Wildcards stand in the last component only.
      {"C:\\R*\\a.dat", true, msg::kBadFileName},
      {"x?\\a.dat", true, msg::kBadFileName},
      {"x*\\", true, msg::kBadFileName},
      // A forbidden byte is a bad name even on a drive that does not exist.
      {"Q:a+b", false, msg::kBadFileName},
      {"Q:\\x.dat", false, msg::kDeviceUnavailable},
      {"q:x.dat", true, msg::kDeviceUnavailable},
      {"Q:", false, msg::kDeviceUnavailable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { resolve_name(c.name, c.wildcards_allowed); }), c.message)
        << "\"" << c.name << "\" wildcards " << c.wildcards_allowed;
  }
  // The same checks guard every operation that takes a name.
  EXPECT_EQ(error_of([] { split_name("a|b*"); }), msg::kBadFileName);
  EXPECT_EQ(error_of([] { split_name("Q:*.*"); }), msg::kDeviceUnavailable);
  EXPECT_EQ(error_of([] { split_name(""); }), msg::kBadFileNameOrNumber);
}

TEST_F(DosNames, GoodNames) {
  // Blanks, dots, Greek bytes and the other punctuation DOS allows.
  for (const char* name : {"a b.dat", "a.b.c", "x-y_z!#$%&'()@^`{}~.dat", "\x8F\xE0.dat", "C:\\root\\_dat\\"}) {
    EXPECT_EQ(error_of([&] { resolve_name(name); }), "") << name;
  }
  EXPECT_EQ(resolve_name("C:\\root\\_dat\\*.dat", true).path, drive_ + "/ROOT/_DAT/*.dat");
}

TEST_F(DosNames, EmptyDriveVariableIsNoDrive) {
  ::setenv("DOS_DRIVE_Q", "", 1);
  EXPECT_EQ(error_of([] { resolve_name("Q:x"); }), msg::kDeviceUnavailable);
}

TEST_F(DosNames, SplitsFolderAndLastComponent) {
  struct Case {
    const char* dos_name;
    std::string folder;
    std::string name;
    char drive;
  };
  const Case cases[] = {
      {"C:X*.TXT", drive_, "X*.TXT", 'C'},
      {"C:\\root\\_dat\\*.tmp", drive_ + "/ROOT/_DAT", "*.tmp", 'C'},
      {"c:/root/_DAT/alakopa.dat", drive_ + "/ROOT/_DAT", "alakopa.dat", 'C'},
      {"NAME", ".", "NAME", 0},
      {"???.zip", ".", "???.zip", 0},
      {"\\X", "/", "X", 0},
      {"C:\\root\\", drive_ + "/ROOT", "", 'C'},
      {"C:\\missing\\*.*", drive_ + "/missing", "*.*", 'C'},
  };
  for (const auto& c : cases) {
    const HostFolderAndName split = split_name(c.dos_name);
    EXPECT_EQ(split.folder, c.folder) << c.dos_name;
    EXPECT_EQ(split.name, c.name) << c.dos_name;
    EXPECT_EQ(split.drive, c.drive) << c.dos_name;
  }
}

// A drive's name that does not start at its root starts at the drive's current folder:
// the process's current folder where it lies inside the drive's folder, else the root.
class DriveRelativeNames : public DosNames {
 protected:
  void SetUp() override {
    DosNames::SetUp();
    fs::create_directories(drive_ + "/WORK/ROOT/_DAT");
    write_bytes(drive_ + "/WORK/ROOT/_DAT/ALAKOPA.DAT", "\"cuts\"\r\n");
    fs::create_directories(drive_ + "/ΕΡΓΑ/Υπο");
    write_bytes(drive_ + "/ΕΡΓΑ/Υπο/x.dat", "x");
  }
  void enter(const std::string& folder) { fs::current_path(folder); }
};

TEST_F(DriveRelativeNames, StartAtTheCurrentFolderInsideTheDrive) {
  enter(drive_ + "/WORK");
  struct Case {
    std::string dos_name;  // written in UTF-8 here, given in CP737
    std::string host;      // below the drive folder
  };
  const Case cases[] = {
      {"C:root\\_dat\\alakopa.dat", "/WORK/ROOT/_DAT/ALAKOPA.DAT"},
      {"c:Root\\", "/WORK/ROOT/"},
      {"C:", "/WORK"},
      {"C:.\\root", "/WORK/ROOT"},
      {"C:new\\x.dat", "/WORK/new/x.dat"},
      // ".." by the name, from the current folder, and back into it.
      {"C:..\\root\\_dat\\alakopa.dat", "/ROOT/_DAT/ALAKOPA.DAT"},
      {"C:root\\..\\..\\path.dat", "/PATH.DAT"},
      {"C:missing\\..\\root", "/WORK/ROOT"},  // DOS never looks the folder up
      {"C:..\\ΕΡΓΑ\\ΥΠΟ\\X.DAT", "/ΕΡΓΑ/Υπο/x.dat"},
      // From the root, as before.
      {"C:\\root\\_dat\\alakopa.dat", "/ROOT/_DAT/ALAKOPA.DAT"},
      {"C:\\", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_name(to_cp737(c.dos_name)).path, drive_ + c.host) << c.dos_name;
  }
  EXPECT_EQ(error_of([] { open_file("C:root\\_dat\\alakopa.dat", 1, FileMode::reading); }), "");
  close_file(1);
  // There is no folder above a drive's root.
  for (const char* dos_name : {"C:..\\..\\x", "C:\\..\\x", "C:..\\..", "c:root\\..\\..\\..\\ROOT"}) {
    EXPECT_EQ(error_of([&] { resolve_name(dos_name); }), msg::kPathNotFound) << dos_name;
  }
}

TEST_F(DriveRelativeNames, GreekCurrentFolder) {
  enter(drive_ + "/ΕΡΓΑ");
  EXPECT_EQ(resolve_name(to_cp737("C:υπο\\X.DAT")).path, drive_ + "/ΕΡΓΑ/Υπο/x.dat");
  EXPECT_EQ(resolve_name(to_cp737("C:ΥΠΟ\\Νέο.dat")).path, drive_ + "/ΕΡΓΑ/Υπο/Νέο.dat");
  EXPECT_EQ(resolve_name(to_cp737("C:..\\ΕΡΓΑ")).path, drive_ + "/ΕΡΓΑ");
}

TEST_F(DriveRelativeNames, OutsideTheDriveTheRoot) {
  // The scratch folder holds the drive's folder; a folder whose name only begins with
  // the drive folder's is not inside it either.
  fs::create_directories(drive_ + "2/WORK");
  for (const std::string& folder : {scratch_.path().string(), drive_ + "2/WORK", std::string("/")}) {
    enter(folder);
    EXPECT_EQ(resolve_name("C:root\\_dat\\alakopa.dat").path, drive_ + "/ROOT/_DAT/ALAKOPA.DAT") << folder;
    EXPECT_EQ(resolve_name("C:").path, drive_) << folder;
    EXPECT_EQ(error_of([] { resolve_name("C:..\\x"); }), msg::kPathNotFound) << folder;
  }
}

TEST_F(DriveRelativeNames, LinksAreComparedAsTheKernelResolvesThem) {
  const std::string link = (scratch_.path() / "LINKC").string();
  fs::create_directory_symlink(drive_, link);
  // The drive mapped through a link, the current folder entered directly.
  ::setenv("DOS_DRIVE_C", link.c_str(), 1);
  enter(drive_ + "/WORK");
  EXPECT_EQ(resolve_name("C:root").path, link + "/WORK/ROOT");
  // The drive mapped directly, the current folder entered through the link.
  ::setenv("DOS_DRIVE_C", drive_.c_str(), 1);
  enter(link + "/WORK");
  EXPECT_EQ(resolve_name("C:root").path, drive_ + "/WORK/ROOT");
}

TEST_F(DriveRelativeNames, SplitsAtTheCurrentFolder) {
  enter(drive_ + "/WORK");
  struct Case {
    const char* dos_name;
    std::string folder;  // below the drive folder
    std::string name;
  };
  const Case cases[] = {
      {"C:", "/WORK", ""},  // the folder itself, no file in it
      {"C:X*.TXT", "/WORK", "X*.TXT"},
      {"C:root\\*.*", "/WORK/ROOT", "*.*"},
      // The last component as given, "." and ".." too (no file is listed by them).
      {"C:root\\..", "/WORK/ROOT", ".."},
      {"C:.", "/WORK", "."},
      {"C:..\\root\\_dat\\*.DAT", "/ROOT/_DAT", "*.DAT"},
      {"C:\\X*.TXT", "", "X*.TXT"},
  };
  for (const auto& c : cases) {
    const HostFolderAndName split = split_name(c.dos_name);
    EXPECT_EQ(split.folder, drive_ + c.folder) << c.dos_name;
    EXPECT_EQ(split.name, c.name) << c.dos_name;
  }
}

TEST(Wildcards, MatchLikeDos) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"???.zip", "a.zip", true},
      {"???.zip", "ab.zip", true},
      {"???.zip", "abc.zip", true},
      {"???.zip", "abcd.zip", false},
      {"???.zip", "ABC.ZIP", true},
      {"???.zip", ".zip", true},
      {"???.zip", "abc.zi", false},
      {"???.zip", "abc", false},
      {"elvor*.*", "ELVOR038", true},
      {"elvor*.*", "elvor038.exe", true},
      {"elvor*.*", "elvor", true},
      {"elvor*.*", "elvo", false},
      {"elvor*.*", "talvenor.exe", false},
      {"*", "README", true},
      {"*", "README.TXT", false},
      {"*.*", "README", true},
      {"*.*", "README.TXT", true},
      {"*.dat", "alakopa.dat", true},
      {"*.dat", "alakopa.DAT", true},
      {"*.dat", "alakopa.data", false},
      {"*.dat", "alakopa", false},
      {"a*b.dat", "axxxx.dat", true},  // '*' ends its part: what follows it is not looked at
      {"a?c", "abc", true},
      {"a?c", "ac", false},  // '?' stands for nothing only at the end of its part
      {"ab?", "ab", true},
      {"ab?", "abcd", false},
      {"*.t?p", "x.tmp", true},
      {"*.t?p", "x.tp", false},
      {"*.tm?", "x.tm", true},
      {"alakopa.dat", "ALAKOPA.DAT", true},
      {"alakopa.dat", "alakopa.da", false},
      {"abc.", "abc", true},
      {"a.b.*", "a.b.c", true},
      {"*.c", "a.b.c", true},
      {"*.b", "a.b.c", false},
      {"\x8F*", "\x8F\xE0", true},
      {"\x8F*", "\xE0\x8F", false},
      // Greek letters of code page 737 match in either case; an accent is no case.
      {"\x98\x99*", "\x80\x81\xE0", true},  // αβ* ~ ΑΒω
      {"\xA9\xAA", "\x91\x91", true},       // σς ~ ΣΣ
      {"\xE1.dat", "\xEA.DAT", true},       // ά ~ Ά
      {"\xE1.dat", "\x80.dat", false},      // ά is not Α
      {"\xE1.dat", "\x98.dat", false},      // nor α
      {"\xB0?", "\xB0\xB1", true},          // other bytes only as they are
      {"\xB0", "\xB1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
  }
}

TEST(Wildcards, MatchUtf8HostNamesByTheirCharacters) {
  struct Case {
    std::string pattern;  // in UTF-8 here, given in CP737
    std::string name;     // a host name
    bool matches;
  };
  const Case cases[] = {
      {"???.zip", "ΑΒΓ.zip", true},  // '?' is one letter, not one byte
      {"??.zip", "ΑΒΓ.zip", false},
      {"???.zip", "ΑΒΓΔ.zip", false},
      {"αβ*", "ΑΒω", true},
      {"*.δατ", "a.ΔΑΤ", true},
      {"σς", "ΣΣ", true},
      {"ά.dat", "Ά.DAT", true},
      {"ά.dat", "Α.dat", false},
      {"ε*.*", "έργο.txt", false},  // an accent is no case
      {"ΕΡΓΑ", "εργα", true},
      {"?", "é", false},  // no CP737 form: only its bytes can match
      {"??", "é", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(to_cp737(c.pattern), c.name), c.matches) << c.pattern << " ~ " << c.name;
  }
}

// The capital of a letter as Unicode has it, for the Latin letters and the Greek ones.
char32_t unicode_capital(char32_t c) {
  if ((c >= U'a' && c <= U'z') || (c >= U'\u03B1' && c <= U'\u03C9' && c != U'\u03C2')) return c - 0x20;
  switch (c) {
    case U'\u03C2': return U'\u03A3';  // ς
    case U'\u03AC': return U'\u0386';  // ά
    case U'\u03AD': return U'\u0388';
    case U'\u03AE': return U'\u0389';
    case U'\u03AF': return U'\u038A';
    case U'\u03CC': return U'\u038C';
    case U'\u03CD': return U'\u038E';
    case U'\u03CE': return U'\u038F';
    case U'\u03CA': return U'\u03AA';  // ϊ
    case U'\u03CB': return U'\u03AB';
    default: return c;
  }
}

TEST(Wildcards, EveryPairOfBytesMatchesWhenTheirCapitalsAreTheSame) {
  for (int a = 1; a < 256; ++a) {
    for (int b = 1; b < 256; ++b) {
      if (a == '*' || a == '?' || a == '.' || b == '.') continue;
      const std::string pattern(1, static_cast<char>(a)), name(1, static_cast<char>(b));
      const bool same = unicode_capital(cp737_to_unicode(static_cast<unsigned char>(a))) ==
                        unicode_capital(cp737_to_unicode(static_cast<unsigned char>(b)));
      ASSERT_EQ(wildcard_match(pattern, name), same) << std::hex << a << " ~ " << b;
    }
  }
}

// Folders copied byte for byte from DOS media have CP737 names on the host; they keep
// being found by their bytes.
TEST_F(DosNames, GreekNamesInCp737BytesAreFoundInEitherCase) {
  const std::string works = drive_ + "/\x84\x90\x82\x80";  // ΕΡΓΑ
  fs::create_directories(works);
  write_bytes(works + "/\xEA\x8C\x80.DAT", "x");  // ΆΝΑ.DAT
  struct Case {
    const char* dos_name;
    std::string host;
  };
  const Case cases[] = {
      {"C:\\\x9C\xA8\x9A\x98\\\xE1\xA4\x98.dat", works + "/\xEA\x8C\x80.DAT"},  // εργα\άνα.dat
      {"C:\\\x84\xA8\x9A\x80\\\xEA\x8C\x98.DAT", works + "/\xEA\x8C\x80.DAT"},  // ΕργΑ\ΆΝα.DAT
      // Without its accent it is another name: a new file, spelt in UTF-8.
      {"C:\\\x9C\xA8\x9A\x98\\\x98\xA4\x98.dat", works + "/ανα.dat"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_name(c.dos_name).path, c.host) << printable(c.dos_name);
}

// Host folders made by today's tools have UTF-8 names; a DOS name reaches them through
// its characters.
TEST_F(DosNames, GreekNamesAreUtf8OnTheHost) {
  fs::create_directories(drive_ + "/ΕΡΓΑ/_tmp");
  write_bytes(drive_ + "/ΕΡΓΑ/Άνα.dat", "x");
  fs::create_directories(drive_ + "/οδο\u03C2");  // ending in ς
  struct Case {
    std::string dos_name;  // written in UTF-8 here, given in CP737
    std::string host;      // below the drive folder
  };
  const Case cases[] = {
      {"C:\\ΕΡΓΑ\\ΆΝΑ.DAT", "/ΕΡΓΑ/Άνα.dat"},
      {"C:\\εργα\\άνα.dat", "/ΕΡΓΑ/Άνα.dat"},
      {"C:\\ΕΡΓΑ\\_TMP\\proter04.tmp", "/ΕΡΓΑ/_tmp/proter04.tmp"},
      {"C:\\ΟΔΟΣ\\", "/οδο\u03C2/"},
      {"C:\\οδο\u03C3", "/οδο\u03C2"},  // σ against ς: one capital
      // New names: a new file, and everything below a missing folder, in UTF-8.
      {"C:\\ΕΡΓΑ\\Νέο.dat", "/ΕΡΓΑ/Νέο.dat"},
      {"C:\\ΝΕΟΣ\\ΦΑΚΕΛΟΣ\\α.dat", "/ΝΕΟΣ/ΦΑΚΕΛΟΣ/α.dat"},
      // A box-drawing byte is a character like any other.
      {"C:\\ΕΡΓΑ\\│.dat", "/ΕΡΓΑ/│.dat"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_name(to_cp737(c.dos_name)).path, drive_ + c.host) << c.dos_name;
  }

  // A file created under a Greek name has the UTF-8 name on the host.
  open_file(to_cp737("C:\\εργα\\_tmp\\Κλείδωμα.tmp"), 1, FileMode::writing);
  close_file(1);
  EXPECT_TRUE(fs::is_regular_file(drive_ + "/ΕΡΓΑ/_tmp/Κλείδωμα.tmp"));
  EXPECT_EQ(error_of([&] { open_file(to_cp737("C:\\ΕΡΓΑ\\_TMP\\ΚΛΕΊΔΩΜΑ.TMP"), 1, FileMode::reading); }), "");
  close_file(1);
}

TEST_F(DosNames, BothSpellingsOfOneName) {
  const std::string cp737_works = to_cp737("ΕΡΓΑ");
  fs::create_directories(drive_ + "/" + cp737_works);
  fs::create_directories(drive_ + "/ΕΡΓΑ");
  fs::create_directories(drive_ + "/εργα");
  // The bytes as given win, so an installation that works today finds what it found.
  EXPECT_EQ(resolve_name("C:\\" + cp737_works).path, drive_ + "/" + cp737_works);
  // Then the UTF-8 spelling of the name as given.
  EXPECT_EQ(resolve_name("C:\\" + to_cp737("εργα")).path, drive_ + "/εργα");
  // Neither: the smallest name, every time.
  EXPECT_EQ(resolve_name("C:\\" + to_cp737("Εργα")).path, drive_ + "/" + cp737_works);
  fs::remove(drive_ + "/" + cp737_works);
  EXPECT_EQ(resolve_name("C:\\" + to_cp737("Εργα")).path, drive_ + "/ΕΡΓΑ");
}

TEST(HostNames, SpellingsBothWays) {
  EXPECT_EQ(host_spelling(to_cp737("Άνα_ς.dat")), "Άνα_ς.dat");
  EXPECT_EQ(host_spelling("\xB0\xFF"), "░\u00A0");
  EXPECT_EQ(host_spelling(std::string("A\x7F", 2)), std::string("A\x7F", 2));  // ASCII as it is
  EXPECT_EQ(dos_spelling("Άνα_ς.dat"), to_cp737("Άνα_ς.dat"));
  EXPECT_EQ(dos_spelling("café"), "café");                          // é: no CP737 form
  EXPECT_EQ(dos_spelling("\x84\x90\x82\x80"), "\x84\x90\x82\x80");  // no UTF-8
}

TEST(Wildcards, HasWildcards) {
  EXPECT_TRUE(has_wildcards("*.dat"));
  EXPECT_TRUE(has_wildcards("a?"));
  EXPECT_FALSE(has_wildcards("alakopa.dat"));
  EXPECT_FALSE(has_wildcards(""));
}

TEST_F(DosNames, MatchingFilesFindsGreekNamesOfEitherSpelling) {
  const std::string folder = drive_ + "/ROOT/_TMP";
  for (const std::string& name : {std::string("ΑΒΓ.zip"), to_cp737("ΔΕΖ.ZIP"), std::string("ΑΒΓΔ.zip")}) {
    write_bytes(folder + "/" + name, "x");
  }
  std::vector<std::string> names = matching_files(folder, "???.zip");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{to_cp737("ΔΕΖ.ZIP"), "ΑΒΓ.zip"}));
}

TEST_F(DosNames, MatchingFilesSkipsHiddenFilesAndFolders) {
  const std::string folder = drive_ + "/ROOT/_TMP";
  for (const char* name : {"A.TMP", "b.tmp", "C.TXT", ".hidden.tmp"}) write_bytes(folder + "/" + name, "x");
  fs::create_directory(folder + "/SUB.TMP");
  fs::create_symlink(folder + "/A.TMP", folder + "/LINK.TMP");
  fs::create_symlink(folder + "/SUB.TMP", folder + "/DIRLINK.TMP");
  std::vector<std::string> names = matching_files(folder, "*.tmp");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.TMP", "LINK.TMP", "b.tmp"}));
  EXPECT_TRUE(matching_files(folder + "/none", "*.*").empty());
  EXPECT_TRUE(matching_files(folder, "*.zip").empty());
}

}  // namespace
