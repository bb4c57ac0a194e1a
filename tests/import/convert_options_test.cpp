// The converter's option table: the command line's parse, its help, and the
// page's options, which must refuse a value with the command line's words.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "convert/explorer.hpp"
#include "convert/options.hpp"
#include "convert/output_name.hpp"
#include "files/path_name.hpp"

namespace quorvane::convert {
namespace {

// Everything an option can set, as one comparable text.
std::string Describe(const Request& request) {
  const ImportOptions& import = request.settings.import;
  std::ostringstream text;
  text << "view " << int(request.settings.view) << " fit " << int(import.fit) << " dither "
       << int(import.dither) << " match " << int(import.match) << " distance "
       << int(import.distance) << " pad " << import.pad << " rows " << import.rows.to_string()
       << " tone " << import.tone.brightness << "," << import.tone.contrast << ","
       << import.tone.saturation << "," << import.tone.gamma;
  if (import.levels)
    text << " levels " << import.levels->automatic << "," << import.levels->black << ","
         << import.levels->white;
  if (import.crop)
    text << " crop " << import.crop->width << "x" << import.crop->height << "+" << import.crop->x
         << "+" << import.crop->y;
  // An unset jobs prints as 0, which --jobs refuses, so it cannot be mistaken for a chosen value.
  text << " to " << (request.to ? int(*request.to) : -1) << " out-dir "
       << request.out_dir.value_or("-") << " preview " << request.preview.value_or("-")
       << " thumbnail " << request.thumbnail_size.value_or(-1) << " jobs "
       << request.jobs.value_or(0) << " help " << request.help << " version " << request.version;
  return text.str();
}

// Builds an argv as main receives it: the program name first and a null pointer after the last
// word, which the count leaves out. The pointers refer to the strings in words, so the name is
// inserted before they are taken; a later insertion could move the strings.
CommandLine Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "quorvane-convert");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(words.size()), argv.data());
}

// Mixes the accepted spellings: a shortened name with = (--dith=fs), a value stuck to a short
// option (-j4), an upper-case format with a dot (.PNG), and a plain argument between options. One
// value can set two fields: zx-ciede2000 gives match Zx and distance Ciede2000.
TEST(ConverterOptions, ParseSetsWhatEachOptionNames) {
  const CommandLine parsed =
      Parse({"in.jpg", "--fit",  "fill",      "--dith=fs", "-j4",     "--match",   "zx-ciede2000",
             "--pad",  "3",      "--rows",    "neutral",   "--gamma", "1.5",       "--levels",
             "16,235", "--crop", "10x20+1+2", "--to",      ".PNG",    "--out-dir", "d",
             "--view", "zx",     "out.png",   "--preview", "p.png"});
  ASSERT_FALSE(parsed.error) << *parsed.error;
  EXPECT_EQ(parsed.arguments, (std::vector<std::string>{"in.jpg", "out.png"}));
  Request expected;
  expected.settings.view = View::Zx;
  ImportOptions& import = expected.settings.import;
  import.fit = Fit::Fill;
  import.dither = Dither::FloydSteinberg;
  import.match = Match::Zx;
  import.distance = Distance::Ciede2000;
  import.pad = 3;
  import.rows.reset();
  for (int row = 0; row < 12; ++row) import.rows[row] = true;
  import.tone.gamma = 1.5;
  import.levels = Levels{false, 16, 235};
  import.crop = Crop{10, 20, 1, 2};
  expected.to = SaveFormat::Png;
  expected.out_dir = "d";
  expected.preview = "p.png";
  expected.jobs = 4;
  EXPECT_EQ(Describe(parsed.request), Describe(expected));
}

// Applies each option's stated default to a fresh Request, which must stay as it was; a default
// changed in the table or in Request alone fails here.
TEST(ConverterOptions, EachDefaultIsWhatARequestStartsWith) {
  for (const ConverterOption& option : ConverterOptions()) {
    if (option.default_value.empty() || option.name == "to") continue;  // --to has none by itself
    Request request;
    EXPECT_FALSE(option.set(option, option.default_value, request)) << option.name;
    EXPECT_EQ(Describe(request), Describe(Request())) << option.name;
  }
  // What an INPUT alone becomes is the page's first choice of format.
  Request request;
  ASSERT_FALSE(SetPageOption("to", FindOption("to")->default_value, request));
  EXPECT_EQ(request.to, kBesideFormat);
}

TEST(ConverterOptions, UsageErrorsComeBackAsMessages) {
  // Messages are compared word for word. A value with control characters is shown in double quotes
  // with escapes, ESC as \033 and a newline as \n, while a plain value stands as typed. --pad
  // tells a value that is no row number, 1.5, from one out of range, 72.
  const struct {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"--fit", "squash", "a.png"}, "unknown value 'squash' for --fit (stretch, fit, fill)"},
      {{"--view", "3\x1b[31md"}, "unknown value '\"3\\033[31md\"' for --view (53c, zx)"},
      {{"--match", "a\nb"},
       "unknown value '\"a\\nb\"' for --match (auto, flat, zx, ciede2000, flat-ciede2000, "
       "zx-ciede2000)"},
      {{"--to", "gif\n"}, "unknown output format '\"gif\\n\"'"},
      {{"--pad", "1.5"}, "--pad takes a palette row 0-71, not '1.5'"},
      {{"--pad", "72"}, "--pad takes a number from 0 to 71, not '72'"},
      {{"--gamma", "0"}, "--gamma takes a number from 0.1 to 10, not '0'"},
      {{"-j", "0"}, "--jobs takes a number from 1 to 1024, not '0'"},
      {{"--jobs=1e1"}, "--jobs takes a number from 1 to 1024, not '1e1'"},
      {{"--thumbnail", "0"}, "--thumbnail needs a size in pixels, not '0'"},
      {{"--rows", "0-99"},
       "--rows '0-99': each item is a row 0-71 or a range of rows such as 0-35"},
      {{"--levels", "9,3"}, "--levels '9,3': the black level must be below the white level"},
      {{"--crop", "1x"}, "bad value '1x' for --crop (WxH+X+Y)"},
      {{"--preview", "p.jpg"}, "--preview needs a .png file name, not 'p.jpg'"},
      {{"-x.jpg", "a.png"}, "unknown option '-x.jpg'"},
      {{"--bogus=3"}, "unknown option '--bogus=3'"},
      {{"a.png", "--jobs"}, "option '--jobs' needs a value"},
      // the first one stops the parse
      {{"--fit", "x", "--pad", "x"}, "unknown value 'x' for --fit (stretch, fit, fill)"},
  };
  for (const auto& c : cases) {
    const CommandLine parsed = Parse(c.words);
    ASSERT_TRUE(parsed.error) << c.words[0];
    EXPECT_EQ(*parsed.error, c.error);
  }
  // The help and the version end the parse, whatever follows them.
  for (const std::string flag : {"-h", "--help", "--version"}) {
    // squash would be refused if the parse went on, so the lack of an error shows that it stopped
    // at the flag.
    const CommandLine parsed = Parse({"a.png", flag, "--fit", "squash"});
    EXPECT_FALSE(parsed.error) << flag;
    EXPECT_TRUE(parsed.request.help || parsed.request.version) << flag;
  }
}

// Every value the page's form could send that the option refuses, refused in
// the command line's words.
TEST(ConverterOptions, ThePageRefusesAValueAsTheCommandLineDoes) {
  // Each value goes to every labelled option, and what one refuses another may take: 1.5 is no row
  // for --pad but a valid --gamma.
  const std::vector<std::string> bad = {"",    "x",    "-1000", "1.5", "1e9",  "72",
                                        "nan", "0-99", "9,3",   "1x",  "a\nb", "\x1b"};
  for (const ConverterOption& option : ConverterOptions()) {
    if (option.label.empty()) continue;
    for (const std::string& value : bad) {
      Request page;
      const std::optional<std::string> refused = SetPageOption(option.name, value, page);
      // The value is a word of its own, so even an empty one or -1000 must be taken as the
      // option's value and not as an input or another option.
      const CommandLine parsed = Parse({"--" + std::string(option.name), value, "a.png"});
      EXPECT_EQ(refused, parsed.error) << option.name << " " << value;
      if (!refused) {
        EXPECT_EQ(Describe(page), Describe(parsed.request)) << option.name;
      }
    }
  }
  Request request;
  // The page knows fewer options than the command line, which takes -j4 above; here the name
  // itself is refused, though 2 is a valid value.
  EXPECT_EQ(SetPageOption("jobs", "2", request), "unknown option '--jobs'");
}

TEST(ConverterOptions, HelpLinesFitEightyColumns) {
  for (const bool heif : {true, false}) {
    std::istringstream help(HelpText(heif));
    int lines = 0;
    for (std::string line; std::getline(help, line); ++lines) EXPECT_LE(line.size(), 79u) << line;
    // Without this an empty help would pass the width check.
    EXPECT_GT(lines, 60);
  }
  EXPECT_NE(HelpText(true).find(".webp .heic .heif .avif"), std::string::npos);
  EXPECT_EQ(HelpText(false).find(".heic"), std::string::npos);
  // each option on its own line, its value as the page offers it
  EXPECT_NE(HelpText(true).find("\n  --dither none|fs|atkinson|ordered\n"), std::string::npos);
  EXPECT_NE(HelpText(true).find("\n  --match auto|flat|zx images: match"), std::string::npos);
  EXPECT_NE(HelpText(true).find("\n  -j, --jobs N         with --to:"), std::string::npos);
}

// With no folder given, the output goes beside the input and its extension replaces the input's
// last one. A dot in a folder name or at the start of a file name begins no extension, so
// a.b/noext gains .tap and .hidden gains .png.
TEST(OutputNames, BesideTheInputInTheFolderOrKeptApart) {
  EXPECT_EQ(BatchOutput("shots/Beach.PNG", nullptr, SaveFormat::K53c), "shots/Beach.53c");
  EXPECT_EQ(BatchOutput("a.b/noext", nullptr, SaveFormat::Tap), "a.b/noext.tap");
  EXPECT_EQ(BatchOutput(".hidden", nullptr, SaveFormat::Png), ".hidden.png");
  // With a folder, only the file name of the input is kept: shots/Beach.PNG becomes Beach.wav in
  // out.
  const std::string dir = "out";
  EXPECT_EQ(BatchOutput("shots/Beach.PNG", &dir, SaveFormat::Wav),
            std::string("out") + kPathSeparator + "Beach.wav");
  // The number goes before the last extension and counts up from 2 until the name is free, so with
  // scene.53c and scene.2.53c taken the result is scene.3.53c. A number already in the name is
  // kept as part of it, giving scene.2.2.53c. Names differing in case count as different.
  const struct {
    std::string name;
    std::set<std::string> taken;
    std::string unique;
  } cases[] = {
      {"scene.53c", {}, "scene.53c"},
      {"scene.53c", {"scene.53c"}, "scene.2.53c"},
      {"scene.53c", {"scene.53c", "scene.2.53c", "other.53c"}, "scene.3.53c"},
      {"scene.2.53c", {"scene.2.53c"}, "scene.2.2.53c"},
      {"Scene.53c", {"scene.53c"}, "Scene.53c"},
  };
  for (const auto& c : cases) EXPECT_EQ(UniqueAmong(c.name, c.taken), c.unique) << c.name;
}

// A folder of its own for a test, removed after it.
class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("quorvane-") + test->name() + "-" + std::to_string(std::rand()));
    // std::rand repeats the same sequence in each run unless it is seeded, so a folder left by an
    // interrupted run can have this very name and must be cleared first.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // An empty name gives the folder with a trailing separator, which the Expansion test uses as a
  // prefix.
  std::string Path(const std::string& name) const { return Utf8OfPath(dir_ / name); }
  void Touch(const std::string& name) const { std::ofstream(dir_ / name) << "x"; }
  std::filesystem::path dir_;
};

using FreeNames = Folder;

// Names are taken from two sides: by what exists on disk, a directory included, and by the keys
// passed in. With photo.53c a file and photo (2).53c a directory, the first free name is photo
// (3).53c.
TEST_F(FreeNames, ATakenNameGoesToTheNextFreeOne) {
  EXPECT_EQ(FreeOutputName(Path("photo.53c"), {}), Path("photo.53c"));
  Touch("photo.53c");
  std::filesystem::create_directory(dir_ / "photo (2).53c");
  EXPECT_EQ(FreeOutputName(Path("photo.53c"), {}), Path("photo (3).53c"));
  // one given to an earlier input of the batch is taken too
  EXPECT_EQ(FreeOutputName(Path("photo.53c"), {KeyOfOutput(Path("photo (3).53c"))}),
            Path("photo (4).53c"));
  EXPECT_EQ(FreeOutputName(Path("my.scene.53c"), {KeyOfOutput(Path("my.scene.53c"))}),
            Path("my.scene (2).53c"));
}

TEST(Patterns, MatchAsAShellMatchesAName) {
  // A pattern has to cover the whole name, so a*b*c fails on a trailing Z. A star may match
  // nothing, even before a leading dot. In *a*a on aaa, a star has to take one of the letters for
  // the last a to end the name.
  const struct {
    std::string pattern, name;
    bool matches;
  } cases[] = {
      {"*.png", "a.png", true},
      {"*.png", "a.pngx", false},
      {"*.png", ".png", true},
      {"photo?.png", "photo1.png", true},
      {"photo?.png", "photo10.png", false},
      {"photo?.png", "photo.png", false},
      {"a*b*c", "aXXbYc", true},
      {"a*b*c", "aXXbYcZ", false},
      {"*a*a", "aaa", true},
      {"*", "", true},
      {"?", "", false},
      {"?.53c", "\xc3\xa9.53c", true},  // one character, two bytes
      {"??.53c", "\xc3\xa9.53c", false},
      {"a**", "a", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

using Expansion = Folder;

TEST_F(Expansion, APatternIsItsMatchesInOrderAndAnOutputBesideItMustMatchOne) {
  // Created in reverse order, so the sorted result below cannot come from the order of creation.
  Touch("two.atr");
  Touch("one.atr");
  Touch("one.png");
  const std::string folder = Path("");
  EXPECT_EQ(ExpandPattern(folder + "*.atr"),
            (std::vector<std::string>{folder + "one.atr", folder + "two.atr"}));
  EXPECT_EQ(ExpandPattern(folder + "one.*"),
            (std::vector<std::string>{folder + "one.atr", folder + "one.png"}));
  // no pattern, or none matched: the argument as typed
  EXPECT_EQ(ExpandPattern(folder + "none*.atr"), (std::vector<std::string>{folder + "none*.atr"}));
  EXPECT_EQ(ExpandPattern(folder + "one.atr"), (std::vector<std::string>{folder + "one.atr"}));

  // Of the two .atr files t*.atr matches only two.atr, while *.atr matches both. One match may
  // stand beside an OUTPUT; two may not unless --to is given.
  const std::string several = folder + "*.atr", one = folder + "t*.atr";
  // With expand false the patterns stay as typed, and from_explorer makes the second of two names
  // an input instead of the OUTPUT. each_beside_itself is true in the two rows that have neither
  // an OUTPUT nor --to.
  const struct {
    std::vector<std::string> typed;
    bool expand, from_explorer, to;
    std::vector<std::string> names;
    bool each_beside_itself;
    std::optional<std::string> error;
  } cases[] = {
      // alone, each match beside itself
      {{several}, true, false, false, {folder + "one.atr", folder + "two.atr"}, true, {}},
      // with an OUTPUT: exactly one match, or a usage error
      {{one, "out.png"}, true, false, false, {folder + "two.atr", "out.png"}, false, {}},
      {{several, "out.png"},
       true,
       false,
       false,
       {folder + "one.atr", folder + "two.atr", "out.png"},
       false,
       "a pattern matching several files needs --to"},
      // with --to, every match an input
      {{several, "x.png"},
       true,
       false,
       true,
       {folder + "one.atr", folder + "two.atr", "x.png"},
       false,
       {}},
      // a shell's own expansion is names already
      {{several, "out.png"}, false, false, false, {several, "out.png"}, false, {}},
      // dropped on the program: every one an input
      {{"a.png", "b.png"}, true, true, false, {"a.png", "b.png"}, true, {}},
  };
  for (const auto& c : cases) {
    const Arguments read = ReadArguments(c.typed, c.expand, c.from_explorer, c.to);
    EXPECT_EQ(read.names, c.names) << c.typed[0];
    EXPECT_EQ(read.each_beside_itself, c.each_beside_itself) << c.typed[0];
    EXPECT_EQ(read.error, c.error) << c.typed[0];
  }
}

}  // namespace
}  // namespace quorvane::convert
