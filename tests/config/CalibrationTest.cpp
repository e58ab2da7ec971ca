// The calibration values on the board and in the "TVEX calibration values" dialog.

#include "config/CalibrationDlg.h"
#include "config/CalibrationExchange.h"

#include "config/ConfigBoard.h"
#include "support/FileSizeLimit.h"

#include <QLineEdit>
#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>

namespace {
using ::testing::ElementsAre;

// Removes the default calibration file before and after each test, so OnDefaults starts without
// one and no saved default leaks into the next test.
class CalibrationTest : public ConfigBoardTest {
protected:
    void SetUp() override
    {
        ConfigBoardTest::SetUp();
        TestApp();
        std::error_code ec;
        std::filesystem::remove(GetDefaultCalibrationPath(), ec);
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove(GetDefaultCalibrationPath(), ec);
        ConfigBoardTest::TearDown();
    }
    // Reads the four fields in dialog order: PressSensitivity, PressOffset, AccSensitivity,
    // StartAcc. This differs from the CalibrationValues order, so {40, 0.5, 6, 150} shows as "6",
    // "150", "40", "0.5".
    static std::vector<QString> Shown(CCalibrationDlg& dlg)
    {
        std::vector<QString> texts;
        for (int i = 0; i < 4; ++i)
            texts.push_back(dlg.Field(i)->text());
        return texts;
    }
    // Expects at least four texts, in the same field order as Shown.
    static void Show(CCalibrationDlg& dlg, std::vector<QString> texts)
    {
        for (int i = 0; i < 4; ++i)
            dlg.Field(i)->setText(texts[static_cast<size_t>(i)]);
    }
    CTempDir m_Dir;
};

TEST_F(CalibrationTest, BoardExchangeOnZetaOnly)
{
    // Firmware 400 on the Zeta model takes calibration commands; the Sigma board at 350 below
    // refuses them.
    Serve(Options(SimModel::Zeta, 400));
    int version = 0;
    auto port = OpenBoard(m_Prompt, &version);
    ASSERT_TRUE(port->IsOpen());
    CalibrationValues values;
    values.PressSensitivity = 5.2956;
    values.PressOffset = -0.05;
    ASSERT_TRUE(StoreCalibrationToBoard(*port, version, values, m_Prompt));
    EXPECT_THAT(m_Prompt.Texts(), ElementsAre("Calibration values written to T-VEX board."));
    EXPECT_EQ(m_Prompt.Messages()[0].title, "Success");
    // Values are sent as rounded integers: 5.2956 in thousandths is 5295.6, which becomes 5296.
    // -0.05 in tenths is -0.5, which rounds away from zero to -1. The defaults 38 and 1 become
    // 38000 and 1000.
    ASSERT_TRUE(WaitForLine("c cal 5296 -1 38000 1000"));

    m_Prompt.Clear();
    CalibrationValues got{};
    ASSERT_TRUE(GetCalibrationFromBoard(*port, version, got, m_Prompt));
    // The read-back shows the rounding: 5296 thousandths is 5.296, and -1 tenth is -0.1.
    EXPECT_DOUBLE_EQ(got.PressSensitivity, 5.296);
    EXPECT_DOUBLE_EQ(got.PressOffset, -0.1);
    EXPECT_DOUBLE_EQ(got.AccSensitivity, 38.0);
    EXPECT_THAT(m_Prompt.Texts(), ElementsAre("Calibration values retrieved from T-VEX board."));

    Serve(Options(SimModel::Sigma, 350));
    port = OpenBoard(m_Prompt, &version);
    ASSERT_TRUE(port->IsOpen());
    // The received lines are cleared so ConfigLines below sees only what the refused calls sent.
    m_Board->ClearReceivedLines();
    m_Prompt.Clear();
    EXPECT_FALSE(GetCalibrationFromBoard(*port, version, got, m_Prompt));
    EXPECT_FALSE(StoreCalibrationToBoard(*port, version, values, m_Prompt));
    const std::string refused = "Get / Store calibration to T-VEX board not available on T-VEX Kappa / Sigma";
    EXPECT_THAT(m_Prompt.Texts(), ElementsAre(refused, refused));
    EXPECT_EQ(m_Prompt.Messages()[0].icon, PromptIcon::Stop);
    // A refused Get or Store sends no configuration line at all.
    EXPECT_TRUE(ConfigLines().empty());
    EXPECT_DOUBLE_EQ(got.PressOffset, -0.1) << "a refused Get leaves the values alone";
}

TEST_F(CalibrationTest, DialogDefaultsAndTheDefaultFile)
{
    CalibrationValues start{40, 0.5, 6, 150};
    CCalibrationDlg dlg(m_Prompt, start);
    EXPECT_EQ(dlg.windowTitle(), "TVEX calibration values");
    EXPECT_EQ(Shown(dlg), (std::vector<QString>{"6", "150", "40", "0.5"}));

    // No DEFAULT.TCF yet: the built-in values and the error with the file's path.
    dlg.OnDefaults();
    // With no DEFAULT.TCF the built-in values fill the fields, and the error names the path that
    // was tried.
    EXPECT_EQ(Shown(dlg), (std::vector<QString>{"5.295", "143.6", "38", "1"}));
    EXPECT_THAT(m_Prompt.Texts(), ElementsAre("Error while loading calibration values from the file\n" +
                                              GetDefaultCalibrationPath()));
    EXPECT_EQ(m_Prompt.Messages()[0].title, "Error");

    Show(dlg, {"5.3", "140", "39", "1.01"});
    m_Prompt.Clear();
    // The first confirmation is answered No, so nothing is written. The second call gets the
    // prompt's next answer and writes the file.
    m_Prompt.Answer(PromptAnswer::No);
    dlg.OnSetAsDefault();
    EXPECT_FALSE(std::filesystem::exists(GetDefaultCalibrationPath()));
    dlg.OnSetAsDefault();
    EXPECT_EQ(m_Prompt.Messages()[1].text, "Are you sure you want to overwrite the default calibration values with the "
                                           "current calibration values?");
    EXPECT_EQ(m_Prompt.Messages()[2].text, "The current calibration values have now been made default");
    EXPECT_EQ(m_Prompt.Messages()[2].title, "Defaults updated");
    // Keys are padded to one column and lines end in CRLF. The order is AccSensitivity, StartAcc,
    // PressSensitivity, PressOffset, unlike the dialog's field order.
    EXPECT_EQ(ReadFileBytes(GetDefaultCalibrationPath()),
              "AccSensitivity   39\r\nStartAcc         1.01\r\nPressSensitivity 5.3\r\nPressOffset      140\r\n");

    Show(dlg, {"1", "2", "3", "4"});
    m_Prompt.Clear();
    dlg.OnDefaults();
    // OnDefaults now loads the file just written instead of the built-in values.
    EXPECT_EQ(Shown(dlg), (std::vector<QString>{"5.3", "140", "39", "1.01"}));
    EXPECT_THAT(m_Prompt.Texts(), ElementsAre("Default calibration values restored"));

    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Values comes back in struct order: the field texts "5.3", "140", "39", "1.01" give {39,
    // 1.01, 5.3, 140}.
    EXPECT_EQ(dlg.Values(), (CalibrationValues{39, 1.01, 5.3, 140}));
}

TEST_F(CalibrationTest, DialogFilesAndBadFields)
{
    CCalibrationDlg dlg(m_Prompt, CalibrationValues{});
    QString chosen;
    // The chooser replaces the file dialog; whichever path `chosen` holds when a handler runs is
    // used.
    dlg.SetFileChooser([&](bool) { return chosen; });

    chosen = QString::fromStdString(m_Dir.File("a.tcf"));
    Show(dlg, {"5.2956", "-0.05", "38", "1"});
    dlg.OnToFile();
    EXPECT_EQ(ReadFileBytes(m_Dir.File("a.tcf")),
              "AccSensitivity   38\r\nStartAcc         1\r\nPressSensitivity 5.2956\r\nPressOffset      -0.05\r\n");

    // Only the key the file has changes; the others keep what the fields showed.
    WriteFileBytes(m_Dir.File("b.tcf"), "PressOffset 99.5\r\n");
    chosen = QString::fromStdString(m_Dir.File("b.tcf"));
    dlg.OnFromFile();
    EXPECT_EQ(Shown(dlg), (std::vector<QString>{"5.2956", "99.5", "38", "1"}));
    EXPECT_TRUE(m_Prompt.Texts().empty());

    chosen = QString::fromStdString(m_Dir.File("missing.tcf"));
    dlg.OnFromFile();
    chosen = QString::fromStdString(m_Dir.Path()); // a folder cannot be written as a file
    dlg.OnToFile();
    EXPECT_THAT(m_Prompt.Texts(),
                ElementsAre("Error while loading calibration values", "Error while saving calibration values"));
    // Neither failed load nor failed save changed the fields.
    EXPECT_EQ(Shown(dlg), (std::vector<QString>{"5.2956", "99.5", "38", "1"}));

    m_Prompt.Clear();
    dlg.show();
    dlg.Field(2)->setText("3x");
    dlg.accept();
    // accept validates every field first; a field that is not a number leaves the dialog visible
    // and Values unchanged.
    EXPECT_TRUE(dlg.isVisible()) << "a field that is no number keeps the dialog open";
    EXPECT_THAT(m_Prompt.Texts(), ElementsAre("Please enter a number."));
    EXPECT_EQ(dlg.Values(), CalibrationValues{});
}

TEST_F(CalibrationTest, DialogStoreAndGetThroughTheBoardPort)
{
    CSimBoardOptions o = Options(SimModel::Zeta, 415);
    o.Calibration = CSimCalibration{};
    Serve(o);
    CCalibrationDlg dlg(m_Prompt, CalibrationValues{});
    Show(dlg, {"5.1", "120.04", "41.5", "0.98"});
    dlg.OnStore();
    // 120.04 in tenths is 1200.4, which rounds to 1200, so the Get below shows 120.
    ASSERT_TRUE(WaitForLine("c cal 5100 1200 41500 980"));
    Show(dlg, {"0", "0", "0", "0"});
    m_Prompt.Clear();
    dlg.OnGet();
    EXPECT_THAT(m_Prompt.Texts(), ElementsAre("Calibration values retrieved from T-VEX board."));
    EXPECT_EQ(Shown(dlg), (std::vector<QString>{"5.1", "120", "41.5", "0.98"}));
}
// The board keeps 32-bit integers (thousandths; tenths for the offset): a value beyond them is
// refused with its range instead of being sent clamped.
TEST_F(CalibrationTest, ValuesBeyondTheBoardsIntegersAreRefusedNotClamped)
{
    const struct {
        double x;
        bool fits;
    } edges[] = {{2147483647.4, true},  {2147483647.5, false}, {-2147483648.4, true},
                 {-2147483648.5, false}, {std::nan(""), false}, {HUGE_VAL, false}};
    for (const auto& e : edges)
        EXPECT_EQ(FitsBoardInteger(e.x), e.fits) << e.x;
    EXPECT_EQ(RoundHalfAway(1e15), 2147483647) << "other callers keep the clamping";

    Serve(Options(SimModel::Zeta, 415));
    int version = 0;
    auto port = OpenBoard(m_Prompt, &version);
    ASSERT_TRUE(port->IsOpen());
    CalibrationValues values;
    // 1e12 in thousandths is far past the 32-bit limit, so the whole store is refused.
    values.AccSensitivity = 1e12;
    EXPECT_FALSE(StoreCalibrationToBoard(*port, version, values, m_Prompt));
    // The range shown is the 32-bit limits divided by 1000.
    EXPECT_THAT(m_Prompt.Texts(), ElementsAre("The calibration value AccSensitivity (1e+12) does not fit the T-VEX "
                                              "board, which takes -2147483.648 to 2147483.647; nothing was written."));
    EXPECT_EQ(m_Prompt.Messages()[0].icon, PromptIcon::Stop);
    port.reset();

    CCalibrationDlg dlg(m_Prompt, CalibrationValues{});
    dlg.SetFileChooser([](bool) { return QString(); });
    const struct {
        std::vector<QString> fields;
        const char* text;
    } refused[] = {{{"5.1", "120", "1e12", "1"}, "Please enter a value from -2147483.648 to 2147483.647."},
                   {{"5.1", "-3e8", "40", "1"}, "Please enter a value from -214748364.8 to 214748364.7."},
                   {{"-2147483.649", "120", "40", "1"}, "Please enter a value from -2147483.648 to 2147483.647."}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.text);
        m_Prompt.Clear();
        Show(dlg, r.fields);
        // Store and save to file run the same check, so each refused row gives its text twice and
        // reaches neither the board nor a file.
        dlg.OnStore();
        dlg.OnToFile();
        EXPECT_THAT(m_Prompt.Texts(), ElementsAre(r.text, r.text));
    }
    // Only the values that fit ever reached the board.
    Show(dlg, {"5.1", "120.04", "41.5", "0.98"});
    dlg.OnStore();
    ASSERT_TRUE(WaitForLine("c cal 5100 1200 41500 980"));
    // Only the final valid store reached the board.
    EXPECT_THAT(ConfigLines(), ElementsAre("c cal 5100 1200 41500 980"));
}

// A save that fails half-way (the disk full) keeps the file that was there.
TEST_F(CalibrationTest, AFailedSaveKeepsTheOldFile)
{
    const std::string path = m_Dir.File("keep.tcf");
    ASSERT_TRUE(SaveCalibrationFile(path, 38, 1, 5.295, 143.6));
    const std::string before = ReadFileBytes(path);

    bool saved = true;
    // A 16-byte size limit makes the new file's write fail part way; the save must report failure
    // and keep the old file.
    ASSERT_TRUE(WithFileSizeLimit(16, [&] { saved = SaveCalibrationFile(path, 40, 0.5, 6, 150); }));

    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFileBytes(path), before);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_Dir.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    // A single regular file shows the temporary file was removed after the failure.
    EXPECT_EQ(files, 1) << "no half-written file is left beside it";

    // Any value is written whole, however many digits it has, and reads back the same.
    ASSERT_TRUE(SaveCalibrationFile(path, 1e60, -1.5e300, 5.295, 143.6));
    CalibrationValues loaded{0, 0, 0, 0};
    ASSERT_TRUE(LoadCalibrationFile(path, &loaded.AccSensitivity, &loaded.StartAcc, &loaded.PressSensitivity,
                                    &loaded.PressOffset));
    EXPECT_EQ(loaded, (CalibrationValues{1e60, -1.5e300, 5.295, 143.6}));
}

} // namespace

// The copy installed with the program holds the built-in values in the file's own form.
TEST(CalibrationDefaults, TheShippedDefaultFileHoldsTheBuiltInValues)
{
    // The source tree is two levels above the test data folder.
    const std::filesystem::path source = std::filesystem::path(TVEX_TEST_DATA).parent_path().parent_path();
    const std::string path = (source / "config" / "DEFAULT.TCF").string();
    const CalibrationValues d;
    // The shipped file must match, byte for byte, what FormatCalibrationText writes for the
    // default CalibrationValues.
    EXPECT_EQ(ReadFileBytes(path), FormatCalibrationText(d.AccSensitivity, d.StartAcc, d.PressSensitivity, d.PressOffset));
    CalibrationValues loaded{0, 0, 0, 0};
    ASSERT_TRUE(LoadCalibrationFile(path, &loaded.AccSensitivity, &loaded.StartAcc, &loaded.PressSensitivity,
                                    &loaded.PressOffset));
    EXPECT_EQ(loaded, d);
    // Loading must fail on a directory rather than read it as an empty file.
    EXPECT_FALSE(LoadCalibrationFile(source.string(), &loaded.AccSensitivity, &loaded.StartAcc,
                                     &loaded.PressSensitivity, &loaded.PressOffset))
        << "a directory is no calibration file";
}

// Run from the build folder (as scripts/run.sh runs it), the workbench and tvex find the shipped
// defaults beside themselves, after the user's own copy.
TEST(CalibrationDefaults, ProgramsInTheBuildFolderFindTheDefaultFileBesideThemselves)
{
    const std::filesystem::path source = std::filesystem::path(TVEX_TEST_DATA).parent_path().parent_path();
    const std::string shipped = ReadFileBytes((source / "config" / "DEFAULT.TCF").string());
    for (const char* program : {"tvex-workbench", "cli/tvex"}) {
        const std::filesystem::path exe = std::filesystem::path(TVEX_BINARY_DIR) / program;
        ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
        // The build puts a copy of the shipped defaults next to each program.
        EXPECT_EQ(ReadFileBytes((exe.parent_path() / "DEFAULT.TCF").string()), shipped) << program;
    }
    CTempDir home;
    home.UseAsConfigHome();
    const std::vector<std::string> paths = GetDefaultCalibrationSearchPaths();
    ASSERT_GE(paths.size(), 2u);
    // The user's own default path is searched first and the folder of the running program second;
    // that folder comes from /proc/self/exe.
    EXPECT_EQ(paths[0], GetDefaultCalibrationPath());
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(paths[1], self + "/DEFAULT.TCF");
}
