/*
 * Checks ExportText, which writes a document's configuration sentences and then one CRLF line per
 * sample point, in raw words or in interpreted values. Reference rebuilds the data lines with one
 * snprintf per column, and the tests require the exporter's data section to equal it byte for
 * byte. The fixture sets a German default QLocale while the expected text uses decimal points, so
 * the export must not follow the Qt locale. Further tests cover the trigger and version sentences
 * and how failed writes are reported and cleaned up.
 */
#include "record/TextExport.h"
#include "record/TvexDoc.h"
#include "support/RecordBuilder.h"
#include "support/TempDir.h"
#include "support/FileSizeLimit.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/stat.h>

namespace {
// The lines as the formats say, one snprintf at a time: the reference the writer must match.
std::string Reference(CTvexDoc& doc, bool raw)
{
    std::string text;
    char piece[64];
    const CBoardConfig& c = doc.GetConfig();
    int point = 0;
    // Seconds run from the start up to but not including the end, each with GetSampleRate points,
    // and point keeps counting across seconds.
    for (int s = doc.GetStartSecond(); s < doc.GetEndSecond(); ++s) {
        // t restarts at each whole second and then grows by 1/rate, so its rounding under %7.3f
        // matches only if the exporter accumulates time in the same way.
        double t = s;
        for (int i = 0; i < c.GetSampleRate(); ++i, ++point) {
            std::snprintf(piece, sizeof piece, "%7.3f", t);
            text += piece;
            auto word = [&](int slot) { return doc.GetRawWord(point, slot); };
            // The column order is fixed as acceleration, pressure, digital inputs, then each
            // enabled ADC by index, whatever order the words have inside a point.
            if (c.GetChannel(CHANNEL_ACC)) {
                if (raw)
                    std::snprintf(piece, sizeof piece, " %4d", word(CHANNEL_ACC));
                else
                    std::snprintf(piece, sizeof piece, " %8.1f", doc.GetValue(point, CHANNEL_ACC));
                text += piece;
            }
            if (c.GetChannel(CHANNEL_PRESSURE)) {
                if (raw)
                    std::snprintf(piece, sizeof piece, " %4d", word(CHANNEL_PRESSURE));
                else
                    std::snprintf(piece, sizeof piece, " %9d", static_cast<int>(doc.GetValue(point, CHANNEL_PRESSURE) + 0.5));
                text += piece;
            }
            if (c.GetDigitalInputs()) {
                // The digital inputs are printed as four hex digits in both raw and interpreted
                // mode.
                std::snprintf(piece, sizeof piece, " %04X", word(SLOT_DIGITAL));
                text += piece;
            }
            for (int a = 0; a <= CHANNEL_ADC5; ++a) {
                if (!c.GetChannel(a))
                    continue;
                if (raw)
                    std::snprintf(piece, sizeof piece, " %4d", word(a));
                else
                    std::snprintf(piece, sizeof piece, " %9.3f", doc.GetValue(point, a));
                text += piece;
            }
            text += "\r\n";
            t += 1.0 / c.GetSampleRate();
        }
    }
    return text;
}

class TextExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.UseAsConfigHome();
        // A German locale would use decimal commas, yet the expected text keeps points.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        doc.OnNewDocument();
    }
    // The C locale is restored so later tests do not inherit the German default.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // 100 Hz from second -2: acceleration, pressure, digital inputs, ADC1 and ADC4; point 7 has
    // no data at all.
    void Flight(const char* mainLine = "c 100 210 12 100 3 5 1 2 0 1 1")
    {
        doc.SetConfiguration(mainLine);
        // The range covers seconds -2 up to 3, that is 5 seconds or 500 points at 100 Hz.
        doc.ResetTimeRange(-2);
        doc.ExtendTo(3);
        const int n = doc.GetWordsPerPoint();
        std::vector<uint16_t> second(static_cast<size_t>(100) * n);
        for (int s = -2; s < 3; ++s) {
            for (int i = 0; i < 100; ++i) {
                uint16_t* w = &second[static_cast<size_t>(i) * n];
                // p numbers the points across the whole flight, from 0 to 499.
                const int p = (s + 2) * 100 + i;
                for (int k = 0; k < n; ++k)
                    w[k] = p == 7 ? 0xFFFF : static_cast<uint16_t>((p * 37 + k * 101) % 1024);
            }
            doc.StoreSeconds(s, second.data(), false, false);
        }
        doc.SetFirmwareVersion(415);
    }

    std::string Export(bool raw)
    {
        const std::string path = dir.File(raw ? "raw.txt" : "interpreted.txt");
        int steps = 0;
        // The progress callback must run once per exported second.
        EXPECT_TRUE(ExportText(doc, raw, path, prompt, [&] { ++steps; }));
        EXPECT_EQ(steps, doc.GetSeconds());
        return ReadFileBytes(path);
    }

    CTempDir dir;
    CRecordingPrompt prompt;
    CTvexDoc doc{prompt};
};
} // namespace

TEST_F(TextExportTest, RawExportByteForByte)
{
    Flight();
    doc.Configuration().SetExpansionIgniter(5, 4);
    doc.Configuration().SetGpsEnabled(true);
    const std::string text = Export(true);
    const std::string head = "*** Configuration ***\r\n\r\n"
                             "Trigger: inverted breakwire.\r\n"
                             "Smart Recovery option enabled with pressure delta of 100.\r\n"
                             "Timed recovery set at 3 sec (drogue) and 5 sec (main).\r\n"
                             "Data is sampled at 100 Hz.\r\n"
                             "Inputs that were sampled: Acceleration, Pressure, the digital inputs, ADC1, ADC4.\r\n"
                             "Extra igniter 2 on board 3 set at 4 sec.\r\n"
                             "GPS logging enabled.\r\n"
                             "\r\nThis data was generated with version 4.2 of the TVEX windows software,\r\n"
                             "and downloaded from an TVEX board with firmware version 4.15\r\n\r\n\r\n"
                             "*** Raw data ***\r\n\r\n"
                             "   Time  Acc  Prs  Dig ADC1 ADC4\r\n";
    // The head must match exactly, including the three line breaks after the version sentence.
    ASSERT_EQ(text.substr(0, head.size()), head);
    const std::string data = text.substr(head.size());
    // Slots: ADC1, ADC4, acceleration, pressure, inputs; columns in the export's own order.
    EXPECT_EQ(data.substr(0, 34), " -2.000  202  303 0194    0  101\r\n");
    // Each raw line is 7 time characters, five 5-character columns and CRLF, which makes 34; the
    // minus of " -1.990" is thus at 35, and the next one at 69.
    EXPECT_EQ(data.find("-1.990"), 35u);
    EXPECT_EQ(data.find("-1.980"), 69u);
    // Point 7 is at -2 + 7/100 = -1.93, and 65535 has five digits, so it widens its %4d column
    // instead of being cut.
    EXPECT_NE(data.find("\r\n -1.930 65535 65535 FFFF 65535 65535\r\n"), std::string::npos);
    EXPECT_EQ(data, Reference(doc, true));
    // A successful export shows no message.
    EXPECT_TRUE(prompt.Texts().empty());
}

TEST_F(TextExportTest, InterpretedExportMatchesTheFormats)
{
    Flight();
    for (bool feet : {false, true}) {
        SCOPED_TRACE(feet);
        doc.SetUseFeet(feet);
        const std::string text = Export(false);
        const std::string header = feet ? "   Time  Acc [G]  Alt [ft]  Dig  ADC1 [v]  ADC4 [v]\r\n"
                                        : "   Time  Acc [G]   Alt [m]  Dig  ADC1 [v]  ADC4 [v]\r\n";
        const size_t at = text.find("*** Interpreted data ***\r\n\r\n" + header);
        ASSERT_NE(at, std::string::npos);
        // The smart-recovery altitude is derived from the configuration and the pressure
        // calibration, then shown in metres or in feet, rounded half up.
        const double main = doc.GetConfig().GetMainAltitude(doc.GetPressSensitivity(), doc.GetPressOffset());
        ASSERT_GT(main, 100.0); // a pressure delta of 100 counts is some hundreds of metres
        const int shown = static_cast<int>(main * (feet ? 3.280839895013123 : 1.0) + 0.5);
        EXPECT_NE(text.find("Smart Recovery option enabled with altitude setting of " + std::to_string(shown) +
                            (feet ? " ft.\r\n" : " m.\r\n")),
                  std::string::npos);
        // 28 is the length of "*** Interpreted data ***\r\n\r\n".
        const std::string data = text.substr(at + 28 + header.size());
        EXPECT_EQ(data, Reference(doc, false));
    }
}

TEST_F(TextExportTest, TriggerAndVersionSentences)
{
    struct Case {
        const char* line;
        int firmware;
        const char* trigger;
        const char* version;
    } cases[] = {
        {"c 50 192 12 100 0 0 0 2 0 0 0", 0, "Trigger: inverted breakwire.\r\n", "software.\r\n\r\n\r\n"},
        {"c 50 192 12 100 0 0 0 1 1 0 0", 330, "Trigger: G-switch and breakwire.\r\n", "firmware version 3.3\r\n\r\n\r\n"},
        {"c 50 192 12 100 0 0 0 0 1 0 0", 305, "Trigger: G-switch.\r\n", "firmware version 3.05\r\n\r\n\r\n"},
        {"c 50 192 12 100 0 0 0 0 0 0 0", 400, "Trigger: .\r\n", "firmware version 4.0\r\n\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        doc.OnNewDocument();
        doc.SetConfiguration(c.line);
        doc.ResetTimeRange(0);
        doc.ExtendTo(1);
        doc.SetFirmwareVersion(c.firmware);
        const std::string text = Export(true);
        EXPECT_NE(text.find(std::string("\r\n\r\n") + c.trigger + "Data is sampled at 50 Hz.\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find(c.version), std::string::npos) << text;
        // None of these configuration lines yields a timed or smart recovery sentence.
        EXPECT_EQ(text.find("Timed recovery"), std::string::npos);
        EXPECT_EQ(text.find("Smart Recovery"), std::string::npos);
    }
}

TEST_F(TextExportTest, FailuresAreReportedAndLeaveNoTruncatedFile)
{
    Flight();
    std::string createError = "stale";
    // The folder does not exist, so the file cannot be created, and the error text replaces
    // whatever createError held before.
    EXPECT_FALSE(ExportText(doc, true, dir.File("no-such-folder/out.txt"), prompt, {}, &createError));
    ASSERT_EQ(prompt.Texts().size(), 1u);
    EXPECT_EQ(prompt.Messages()[0].text, "Could not Create the output file");
    EXPECT_EQ(prompt.Messages()[0].title, "Error");
    EXPECT_EQ(createError, "No such file or directory");  // for a caller that can show it

    // A disk that fills up half-way: the file is gone and the message names it.
    const std::string path = dir.File("full.txt");
    // An earlier export the user chose to replace survives a failed one.
    const std::string earlier = dir.File("earlier.txt");
    WriteFileBytes(earlier, "the export of last week\r\n");
    bool written = true, replaced = true;
    // Both exports run while files are capped at 4096 bytes, which the exported flight exceeds.
    ASSERT_TRUE(WithFileSizeLimit(4096, [&] {
        written = ExportText(doc, true, path, prompt);
        replaced = ExportText(doc, true, earlier, prompt);
    }));
    EXPECT_FALSE(written);
    // Three messages in all: the creation failure, then one for each failed export.
    ASSERT_EQ(prompt.Texts().size(), 3u);
    EXPECT_EQ(prompt.Texts()[1], "Could not write the output file " + path + ".\nFile too large");
    // The half-written file is removed, not left truncated.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(replaced);
    // The earlier file keeps its old content, so a failed export leaves the file it was meant to
    // replace untouched.
    EXPECT_EQ(ReadFileBytes(earlier), "the export of last week\r\n");

    // A device is written to, never removed.
    EXPECT_FALSE(ExportText(doc, false, "/dev/full", prompt));
    EXPECT_EQ(prompt.Texts().back(), "Could not write the output file /dev/full.\nNo space left on device");
    struct stat st {};
    // After the failure /dev/full must still be a character device: the exporter neither removed
    // nor replaced it.
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}
