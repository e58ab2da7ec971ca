/*
 * Checks the text that FormatDataInfo builds from a document: sample and channel counts, the
 * board's hardware, serial and firmware lines, and the download time. Each test starts from a new
 * document whose configuration home is an empty temporary folder. WithData fills in a record, and
 * the identity, firmware and FinishDownload setters add the pieces whose presence and layout the
 * expected text depends on.
 */
#include "record/DataInfo.h"
#include "record/TvexDoc.h"
#include "support/RecordBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {
class DataInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.UseAsConfigHome();
        doc.OnNewDocument();
    }
    // At 100 Hz from second -2 up to 8 the record holds 10 × 100 = 1000 points, and the expected
    // text counts 3 channels, so 3000 samples in all.
    void WithData() { BuildRecord(doc, 100, 0xC0, true, -2, 8, [](int, uint16_t* w) { w[0] = 500; w[1] = 800; w[2] = 0; }); }

    CTempDir home;
    CRecordingPrompt prompt;
    CTvexDoc doc{prompt};
};
} // namespace

TEST_F(DataInfoTest, ADownloadedFlight)
{
    WithData();
    // The serial number is padded with zeros to five digits, so 417 shows as 00417.
    doc.SetBoardIdentity(2, 1, 417);
    doc.SetFirmwareVersion(415);
    // The time is in seconds since 1970, shown as weekday, two-digit day, month name and year,
    // then two spaces and hh:mm:ss.
    ASSERT_TRUE(doc.FinishDownload(1370163907)); // 2013-06-02 09:05:07 on the wall clock
    EXPECT_EQ(FormatDataInfo(doc), "Sample frequency: 100 Hz\n"
                                   "Nr of measuring points: 1000\n"
                                   "Nr of channels: 3\n"
                                   "Total nr of samples: 3000\n"
                                   "\nTVEX hardware version: 2.1"
                                   "\nTVEX serial number: 00417\n"
                                   "\nTVEX firmware version: 4.15\n"
                                   "\nData downloaded at: Sun 02 Jun 2013  09:05:07\n"
                                   "Data downloaded using version 4.2 of the windows software.\n");
}

// No range of times is moved or corrected: times before the week-0 date, negative ones and the
// largest unsigned 32-bit value are all shown as their plain calendar reading.
TEST_F(DataInfoTest, EveryDownloadDateIsShownAsItIs)
{
    WithData();
    struct Case {
        long long time;
        const char* text;
    } cases[] = {
        {1765621507, "Sat 13 Dec 2025  10:25:07"},   // week 1367 from 1999-08-22
        {1554595200, "Sun 07 Apr 2019  00:00:00"},   // the day of the rollover
        {4102444799, "Thu 31 Dec 2099  23:59:59"},
        {946684800, "Sat 01 Jan 2000  00:00:00"},
        // Before week 0 (1999-08-22): a clock never set, an old board
        {935279999, "Sat 21 Aug 1999  23:59:59"},
        {788918400, "Sun 01 Jan 1995  00:00:00"},
        {1, "Thu 01 Jan 1970  00:00:01"},
        {-86400, "Wed 31 Dec 1969  00:00:00"},
        {4294967295, "Sun 07 Feb 2106  06:28:15"},   // the largest time a data file holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // FinishDownload is called again on the same document for each case, and the test relies
        // on the latest time being the one the next FormatDataInfo shows.
        doc.FinishDownload(c.time);
        const std::string text = FormatDataInfo(doc);
        EXPECT_NE(text.find(std::string("Data downloaded at: ") + c.text + "\n"), std::string::npos) << text;
    }
}

TEST_F(DataInfoTest, PiecesAppearOnlyWithTheirConditions)
{
    // GPS points only: an empty first line, then the count.
    ASSERT_TRUE(doc.AllocateGpsPoints(3));
    for (int i = 0; i < 3; ++i)
        doc.SetGpsPoint(i, GpsPoint{});
    // With no samples the frequency and count lines are absent, yet the GPS line still keeps its
    // leading newline.
    EXPECT_EQ(FormatDataInfo(doc), "\nNr of GPS records: 3\n");

    // Hardware without serial number and without firmware or download details: no final break.
    doc.TruncateGpsPoints(0);
    WithData();
    // A serial number of 0 drops the serial line, and with no firmware or download time the text
    // ends right after "3.0", with no newline.
    doc.SetBoardIdentity(3, 0, 0);
    std::string text = FormatDataInfo(doc);
    EXPECT_EQ(text.substr(text.find("\nTVEX")), "\nTVEX hardware version: 3.0");

    struct Case {
        int firmware;
        const char* line;
    } firmware[] = {{305, "3.05\n"}, {330, "3.3\n"}, {400, "4.0\n"}, {221, "2.21\n"}};
    for (const Case& c : firmware) {
        doc.SetFirmwareVersion(c.firmware);
        text = FormatDataInfo(doc);
        EXPECT_NE(text.find(std::string("\nTVEX hardware version: 3.0\nTVEX firmware version: ") + c.line),
                  std::string::npos)
            << text;
    }
}
