/*
 * Checks the calibration settings text file and the board's calibration command, all through free
 * functions. The tests cover saving the four values as aligned key/value lines and loading them
 * back in any order. They check the 1024-byte size limit on loading, the conversion to and from
 * the board's integer command line, and the default file under the user's config folder.
 */
#include "config/CalibrationFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

TEST(CalibrationFile, DefaultsAreWrittenWithoutNeedlessDecimals)
{
    CTempDir dir;
    std::string path = dir.File("cal.tcf");
    ASSERT_TRUE(SaveCalibrationFile(path, 38.0, 1.0, 5.295, 143.6));
    // Each key is padded to one column, and whole numbers lose their decimals: 38.0 is written as
    // 38 and 1.0 as 1. Every line ends in CRLF.
    EXPECT_EQ(ReadFileBytes(path), "AccSensitivity   38\r\n"
                                   "StartAcc         1\r\n"
                                   "PressSensitivity 5.295\r\n"
                                   "PressOffset      143.6\r\n");
}

TEST(CalibrationFile, KeysInAnyOrderAndMissingOnesKeepTheirValues)
{
    CTempDir dir;
    // Each case gives the file text and the four values expected after loading. A value absent
    // from the text must keep its starting value of 1, 2, 3 or 4.
    struct Case {
        const char* text;
        double acc, start, sens, offset;
    } cases[] = {
        {"PressOffset 150.5\r\nAccSensitivity 40\r\nStartAcc 0.5\r\nPressSensitivity 6\r\n", 40, 0.5, 6, 150.5},
        {"PressOffset      100\r\n", 1, 2, 3, 100},
        {"pressoffset 100\r\nAccsensitivity 9\r\n", 1, 2, 3, 4},  // keys are case-sensitive
        {"Unknown 5 StartAcc 7", 1, 7, 3, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        WriteFileBytes(dir.File("c.tcf"), k.text);
        double acc = 1, start = 2, sens = 3, offset = 4;
        ASSERT_TRUE(LoadCalibrationFile(dir.File("c.tcf"), &acc, &start, &sens, &offset));
        EXPECT_DOUBLE_EQ(acc, k.acc);
        EXPECT_DOUBLE_EQ(start, k.start);
        EXPECT_DOUBLE_EQ(sens, k.sens);
        EXPECT_DOUBLE_EQ(offset, k.offset);
    }
}

TEST(CalibrationFile, OversizedAndMissingFilesAreRefused)
{
    CTempDir dir;
    double acc = 1, start = 2, sens = 3, offset = 4;
    // "PressOffset 100" is 15 bytes, so 1010 spaces make 1025 bytes, one past the limit. The 1009
    // spaces below make exactly 1024 bytes, which is accepted.
    WriteFileBytes(dir.File("big.tcf"), "PressOffset 100" + std::string(1010, ' '));
    ASSERT_EQ(ReadFileBytes(dir.File("big.tcf")).size(), 1025u);
    EXPECT_FALSE(LoadCalibrationFile(dir.File("big.tcf"), &acc, &start, &sens, &offset));
    // A refused file leaves the output variables untouched.
    EXPECT_DOUBLE_EQ(offset, 4);
    WriteFileBytes(dir.File("ok.tcf"), "PressOffset 100" + std::string(1009, ' '));
    EXPECT_TRUE(LoadCalibrationFile(dir.File("ok.tcf"), &acc, &start, &sens, &offset));
    EXPECT_FALSE(LoadCalibrationFile(dir.File("none.tcf"), &acc, &start, &sens, &offset));
}

TEST(CalibrationFile, BoardIntegersRoundHalfAwayFromZero)
{
    CalibrationValues v;
    v.PressSensitivity = 5.2956;
    v.PressOffset = -0.05;
    // Sensitivity 5.2956 × 1000 = 5295.6 gives 5296. Offset -0.05 × 10 = -0.5 rounds away from
    // zero to -1. The default 38 and 1 become 38000 and 1000.
    EXPECT_EQ(FormatCalibrationCommand(v), "c cal 5296 -1 38000 1000\r\n");
    EXPECT_EQ(RoundHalfAway(2.5), 3);
    EXPECT_EQ(RoundHalfAway(-2.5), -3);
    EXPECT_EQ(RoundHalfAway(-2.4), -2);

    CalibrationValues got{};
    ASSERT_TRUE(ParseCalibrationAnswer("c cal 5295 1436 38000 1000\r\n", got));
    EXPECT_DOUBLE_EQ(got.PressSensitivity, 5.295);
    EXPECT_DOUBLE_EQ(got.PressOffset, 143.6);
    EXPECT_DOUBLE_EQ(got.AccSensitivity, 38.0);
    EXPECT_DOUBLE_EQ(got.StartAcc, 1.0);
    // An answer with fewer than four numbers is rejected.
    EXPECT_FALSE(ParseCalibrationAnswer("c cal 1 2 3", got));
}

TEST(CalibrationFile, DefaultFileComesFromTheUsersConfigFolder)
{
    CTempDir dir;
    dir.UseAsConfigHome();
    EXPECT_EQ(GetDefaultCalibrationPath(), dir.Path() + "/config/Velmor/DEFAULT.TCF");
    ASSERT_TRUE(SaveCalibrationFile(GetDefaultCalibrationPath(), 40, 1, 5, 150));
    double acc = 0, start = 0, sens = 0, offset = 0;
    EXPECT_TRUE(LoadDefaultCalibration(&acc, &start, &sens, &offset));
    EXPECT_DOUBLE_EQ(acc, 40);
    EXPECT_DOUBLE_EQ(offset, 150);
}
