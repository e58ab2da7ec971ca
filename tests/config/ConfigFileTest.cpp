// The configuration line table and the configuration file reader alone, without a board: what
// the command-line store and the dialog rely on before any byte goes to the port.

#include "config/ConfigFile.h"
#include "config/ConfigLines.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {
const char* const kPyro = "c pyro 3 4294967295 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
const char* const kMain = "c 200 192 12 300 0 0 1 0 1 1 0";

// Each row parses what it formats: a row wired to another kind's parser or formatter, or a
// formatter that drops a field, breaks the round trip or the keyword.
TEST(ConfigLinesTest, EachKindFormatsWhatItParses)
{
    const std::pair<int, std::string> lines[] = {
        {CONFIG_MAIN, kMain},
        {CONFIG_IGN, "c ign 1 2 3 4 5 6 7 8"},
        {CONFIG_GPS, "c gps 1"},
        {CONFIG_XMIT, "c xmit 4800 10 0"},
        {CONFIG_CHAN, "c chan 7"},
        {CONFIG_PYRO, kPyro},
    };
    for (const auto& [kind, line] : lines) {
        SCOPED_TRACE(line);
        CBoardConfig first;
        ASSERT_TRUE(ParseConfigLine(first, kind, line.c_str(), true));
        const std::string formatted = FormatConfigLine(first, kind);
        ASSERT_GE(formatted.size(), 2u);
        EXPECT_EQ(formatted.substr(formatted.size() - 2), "\r\n");
        EXPECT_EQ(ConfigFileLineKind(formatted.substr(0, formatted.size() - 2)), kind);
        CBoardConfig second;
        ASSERT_TRUE(ParseConfigLine(second, kind, formatted.c_str(), true));
        EXPECT_EQ(FormatConfigLine(second, kind), formatted);
        // The query asks for this kind's line: "c?" for the main line, else "c <keyword>?".
        const std::string query = ConfigQuery(kind);
        const std::string keyword = kind == CONFIG_MAIN ? "c" : line.substr(0, line.find(' ', 2));
        EXPECT_EQ(query, keyword + "?\r\n");
    }
}

// The four functions take any int (fuzzed); a kind outside the table is no line at all.
TEST(ConfigLinesTest, KindsOutsideTheTableAreNoLine)
{
    CBoardConfig config;
    for (int kind : {-1, static_cast<int>(CONFIG_LINE_COUNT), 1000}) {
        SCOPED_TRACE(kind);
        EXPECT_FALSE(IsConfigLineSupported(kind, 415));
        EXPECT_STREQ(ConfigQuery(kind), "");
        EXPECT_EQ(FormatConfigLine(config, kind), "");
        EXPECT_FALSE(ParseConfigLine(config, kind, kMain, true));
    }
    // The gates at their edges.
    EXPECT_TRUE(IsConfigLineSupported(CONFIG_MAIN, 0));
    EXPECT_FALSE(IsConfigLineSupported(CONFIG_IGN, 219));
    EXPECT_TRUE(IsConfigLineSupported(CONFIG_IGN, 399));
    EXPECT_FALSE(IsConfigLineSupported(CONFIG_IGN, 400));
    EXPECT_FALSE(IsConfigLineSupported(CONFIG_GPS, 249));
    EXPECT_TRUE(IsConfigLineSupported(CONFIG_XMIT, 310));
    EXPECT_FALSE(IsConfigLineSupported(CONFIG_CHAN, 349));
    EXPECT_TRUE(IsConfigLineSupported(CONFIG_PYRO, 400));
}

TEST(ConfigFileTest, LinesApplyInTheOrderOfTheKindsOverWhatWasThere)
{
    // The channel line stands above the transmitter line, which clears the channel.
    const ConfigFileResult file =
        ParseConfigFileText(std::string("\r\nc chan 5\r\nc xmit 4800 10 0  \n") + kMain + "\n", "board.txt");
    ASSERT_TRUE(file.Ok()) << file.Message;
    EXPECT_EQ(file.LineNumber[CONFIG_CHAN], 2);
    EXPECT_EQ(file.LineNumber[CONFIG_XMIT], 3);
    EXPECT_EQ(file.Lines[CONFIG_XMIT], "c xmit 4800 10 0");
    EXPECT_FALSE(file.Has(CONFIG_GPS));

    CBoardConfig config;
    ASSERT_TRUE(ParseConfigLine(config, CONFIG_GPS, "c gps 1", true));
    ApplyConfigFile(file, config);
    EXPECT_EQ(config.GetXmitChannel(), 5);
    EXPECT_TRUE(config.GetGpsEnabled()) << "a kind the file leaves out keeps its setting";
    EXPECT_EQ(FormatConfigLine(config, CONFIG_MAIN).substr(0, 6), "c 200 ");
}

TEST(ConfigFileTest, AFileThatCannotBeStoredSaysWhy)
{
    CTempDir dir;
    const struct {
        std::string text;
        ConfigFileStatus status;
        std::string message;
    } cases[] = {
        {"c gps 1\n", ConfigFileStatus::NoMainLine, "f.txt has no main configuration line"},
        {"", ConfigFileStatus::NoMainLine, "f.txt has no main configuration line"},
        {std::string(kMain) + "\nc gps 1 2\n", ConfigFileStatus::BadLine,
         "f.txt:2: not a valid configuration line: c gps 1 2 (text after the last number)"},
        {"c gps x\n", ConfigFileStatus::BadLine, "f.txt:1: not a valid configuration line: c gps x ('x' is not a number)"},
        {"hello\n", ConfigFileStatus::BadLine, "f.txt:1: not a valid configuration line: hello (unknown line)"},
        {std::string(kMain) + "\n" + std::string(kMaxConfigFileBytes, ' '), ConfigFileStatus::TooLarge,
         "f.txt is too large for a configuration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ConfigFileResult text = ParseConfigFileText(c.text, "f.txt");
        EXPECT_EQ(text.Status, c.status);
        EXPECT_EQ(text.Message, c.message);
        // The same through a real file, named by its path.
        WriteFileBytes(dir.File("f.txt"), c.text);
        const ConfigFileResult file = ReadConfigFile(dir.File("f.txt"));
        EXPECT_EQ(file.Status, c.status);
        EXPECT_EQ(file.Message, dir.Path() + "/" + c.message);
    }
    const ConfigFileResult missing = ReadConfigFile(dir.File("none.txt"));
    EXPECT_EQ(missing.Status, ConfigFileStatus::CannotOpen);
    EXPECT_EQ(missing.Message, "cannot open " + dir.File("none.txt"));

    // A file of exactly the largest size is read.
    std::string largest = std::string(kMain) + "\n";
    largest += std::string(kMaxConfigFileBytes - largest.size(), '\n');
    EXPECT_TRUE(ParseConfigFileText(largest, "f.txt").Ok());
}
} // namespace
