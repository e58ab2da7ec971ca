/*
 * Drives CGpsSatViewDlg with an opener that hands the test the view's message sink and returns a
 * FakeSource. Feeding payloads through the sink updates the labels and the sky plot, and the test
 * checks both. Destroying the source sets a flag, so the tests can tell the view has finished with
 * it after accept, reject or a run. A second fixture registers the opener globally so the main
 * window's command can open the view, then clears it again.
 */
#include "gps/SatelliteViewDlg.h"

#include "SirfCapture.h"
#include "record/Prompt.h"
#include "shell/MainWindow.h"
#include "support/QtApp.h"
#include "support/TempDir.h"
#include "support/WhenOpen.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A source that hands the view's sink to the test and notes when it is finished.
struct FakeSource : IGpsMessageSource {
    // finished points at the fixture's flag; the destructor sets it, so the flag shows that the
    // view has released its source.
    explicit FakeSource(bool* finished) : finished(finished) {}
    ~FakeSource() override { *finished = true; }
    bool* finished;
};

class SatelliteViewDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        dir.UseAsConfigHome();
    }

    GpsMessageSourceOpener Opener()
    {
        // The view calls this on Start with itself as owner. The lambda counts the call, keeps the
        // sink so the test can push payloads, and hands back ownership of a new FakeSource.
        return [this](QWidget* owner, IPrompt&, GpsMessageSink s) -> std::unique_ptr<IGpsMessageSource> {
            ++opened;
            this->owner = owner;
            sink = std::move(s);
            return std::make_unique<FakeSource>(&finished);
        };
    }

    CTempDir dir;
    CRecordingPrompt prompt;
    GpsMessageSink sink;
    QWidget* owner = nullptr;
    int opened = 0;
    bool finished = false;
};

TEST_F(SatelliteViewDlgTest, ShowsWhatTheUnitSends)
{
    CGpsSatViewDlg view(nullptr, prompt, Opener());
    EXPECT_EQ(view.windowTitle(), "GPS satellite view");
    EXPECT_EQ(view.PositionLabel()->text(), "lat:              lon:             alt:");
    EXPECT_EQ(view.TimeLabel()->text(), "UTC time:");
    EXPECT_EQ(view.SatellitesLabel()->text(), "0 SV's used in fix:");
    // Start runs the opener, so owner and sink are set only after this call.
    ASSERT_TRUE(view.Start());
    EXPECT_EQ(owner, &view);
    view.show();

    const auto capture = sirf_capture::Capture();
    // Indexes 0..6 run through the first fix's navigation message.
    for (size_t i = 0; i < 7; ++i)  // the first two seconds
        sink(capture[i]);
    EXPECT_EQ(view.PositionLabel()->text(), "lat:52.10000 N    lon:5.20000 E    alt:45");
    EXPECT_EQ(view.TimeLabel()->text(), "UTC time: Wed 25 Feb 2009  15:11:41");
    EXPECT_EQ(view.SatellitesLabel()->text(), "6 SV's used in fix: 23, 13, 4, 10, 25, 16");
    EXPECT_EQ(view.SkyPlot()->Plot().Channel(0).satellite, 23);
    EXPECT_EQ(view.SkyPlot()->Plot().Channel(6).signal, 44);
    // The first tracker message fills seven channels and the second repeats them, so seven
    // requests in all.
    EXPECT_EQ(view.SkyPlot()->RepaintRequests(), 7);  // once per channel that took a satellite

    // The rest of the capture: the same sky, so the plot asks for no repainting.
    for (size_t i = 7; i < capture.size(); ++i)
        sink(capture[i]);
    // The third second's tracker is the same sky, so the count does not grow.
    EXPECT_EQ(view.SkyPlot()->RepaintRequests(), 7);
    EXPECT_EQ(view.SatellitesLabel()->text(), "5 SV's used in fix: 23, 13, 10, 25, 16");

    // The control paints the plot: its picture has the discs the headless rendering has.
    const QImage shown = view.SkyPlot()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect client = view.SkyPlot()->contentsRect();
    const QImage alone = RenderSkyPlotImage(view.SkyPlot()->Plot(), client.width(), client.height(),
                                            view.SkyPlot()->logicalDpiY());
    int same = 0, black = 0;
    for (int y = 0; y < client.height(); ++y)
        for (int x = 0; x < client.width(); ++x) {
            // The alpha byte is masked off so only RGB is compared.
            const QRgb a = shown.pixel(client.x() + x, client.y() + y), b = alone.pixel(x, y);
            same += (a & 0xFFFFFF) == (b & 0xFFFFFF);
            black += (b & 0xFFFFFF) == 0;
        }
    // At least 500 black pixels in the headless picture, so the full match below is not between
    // two blank images.
    EXPECT_GT(black, 500);
    EXPECT_EQ(same, client.width() * client.height());

    // Accepting must release the source, which runs FakeSource's destructor.
    view.accept();
    EXPECT_TRUE(finished);
    EXPECT_EQ(view.result(), QDialog::Accepted);
}

TEST_F(SatelliteViewDlgTest, ClosingFinishesTheSource)
{
    CGpsSatViewDlg view(nullptr, prompt, Opener());
    // The zero-delay timer fires once Run's event loop is running, so the source is already open
    // and not yet finished.
    QTimer::singleShot(0, &view, [&] {
        EXPECT_FALSE(finished);
        sink(sirf_capture::NavigationData(1760271, -4998560, -3537243, 4, 496, 0, {3}));
        view.reject();
    });
    EXPECT_EQ(view.Run(), QDialog::Rejected);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(finished);
    // The labels keep the last position after the dialog is closed.
    EXPECT_EQ(view.PositionLabel()->text(), "lat:33.90000 S    lon:70.60000 W    alt:-5");
}

TEST_F(SatelliteViewDlgTest, WithoutASourceTheViewEndsAtOnce)
{
    bool asked = false;
    // An opener that returns no source makes Run reject at once without showing the view.
    CGpsSatViewDlg view(nullptr, prompt, [&](QWidget*, IPrompt&, GpsMessageSink) {
        asked = true;
        return std::unique_ptr<IGpsMessageSource>();
    });
    EXPECT_EQ(view.Run(), QDialog::Rejected);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(view.isVisible());
}

}  // namespace

namespace {

class SatelliteViewCommandTest : public SatelliteViewDlgTest {
protected:
    // Clears the global opener, whose lambda captures this fixture, so it does not outlive the
    // test.
    void TearDown() override { SetSatelliteViewOpener({}); }
};

TEST_F(SatelliteViewCommandTest, TheCommandOpensTheViewOverTheMainWindow)
{
    CMainWindow window(prompt);
    window.UpdateCommandUi();
    QAction* command = window.CommandAction(ID_GPS_SATELLITE_VIEW);
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(command->isEnabled());  // always, once the view has registered its handler
    EXPECT_EQ(command->text(), "&GPS Satellite view...");

    // The opener is registered after the enabled check.
    SetSatelliteViewOpener(Opener());
    bool checked = false;
    // The checks run in the handler passed to WhenOpen for the view that trigger() opens; checked
    // proves the handler ran.
    WhenOpen<CGpsSatViewDlg>([&](CGpsSatViewDlg& view) {
        EXPECT_EQ(view.parentWidget(), &window);
        sink(sirf_capture::NavigationData(3910055, 355843, 5009682, 4, 496, 0, {23, 13}));
        EXPECT_EQ(view.SatellitesLabel()->text(), "2 SV's used in fix: 23, 13");
        checked = true;
        view.accept();
    });
    // Triggering opens the view over the window and returns after the handler accepts it, by which
    // time the source is finished.
    command->trigger();
    EXPECT_TRUE(checked);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(finished);
}

}  // namespace
