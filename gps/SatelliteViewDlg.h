#pragma once
// "GPS satellite view": the sky plot, the position of the current fix, the GPS time and the
// satellites used in the fix, live from the GPS unit's own messages. The window is thin: the
// texts and channels come from CSatelliteModel, the drawing from CSkyPlot.
//
// The view only listens. Whatever delivers the unit's messages (the GPS link through the
// board) is opened when the view starts and finished when it closes; it calls OnGpsMessage on
// the user-interface thread with each complete, valid payload.

#include "gps/SatelliteModel.h"
#include "gps/SkyPlot.h"

#include <QDialog>
#include <QFrame>
#include <functional>
#include <memory>
#include <span>

class IPrompt;
class QLabel;

// An open source of the unit's messages. Destroying it finishes the link and closes and
// deletes the board port it holds; no message is delivered after that.
class IGpsMessageSource {
public:
    virtual ~IGpsMessageSource() = default;
};

using GpsMessageSink = std::function<void(std::span<const uint8_t>)>;
// Opens the source for the view over owner, delivering to sink. Returns null when it cannot
// (no board, port not open, firmware below the GPS gate), after showing its own messages.
using GpsMessageSourceOpener =
    std::function<std::unique_ptr<IGpsMessageSource>(QWidget* owner, IPrompt& prompt, GpsMessageSink sink)>;

// The sky plot control: a bordered static that paints itself white and draws the plot.
class CSkyPlotWidget : public QFrame {
public:
    explicit CSkyPlotWidget(QWidget* parent = nullptr);

    // Repaints only when the channel's values changed.
    void SetTrackerChannel(int c, int satellite, double azimuth, double elevation, int signal);
    const CSkyPlot& Plot() const { return m_Plot; }
    // How many repaints the channels have asked for (a stable sky asks for none).
    int RepaintRequests() const { return m_RepaintRequests; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CSkyPlot m_Plot;
    int m_RepaintRequests = 0;
};

class CGpsSatViewDlg : public QDialog {
public:
    CGpsSatViewDlg(QWidget* parent, IPrompt& prompt, GpsMessageSourceOpener opener);
    ~CGpsSatViewDlg() override;

    // Opens the source and runs the view modally; when the source does not open the view
    // ends at once with Rejected, never shown.
    int Run();
    // Opens the source; false when it did not open. Run calls it; tests may call it and
    // show the view without the modal loop.
    bool Start();

    // One payload from the unit (first byte the message id); ids other than 0x02 and 0x04
    // are ignored.
    void OnGpsMessage(std::span<const uint8_t> payload);

    const CSatelliteModel& Model() const { return m_Model; }
    CSkyPlotWidget* SkyPlot() const { return m_SkyPlot; }
    QLabel* PositionLabel() const { return m_Position; }
    QLabel* TimeLabel() const { return m_Time; }
    QLabel* SatellitesLabel() const { return m_Satellites; }

    void done(int result) override;

private:
    IPrompt& m_Prompt;
    GpsMessageSourceOpener m_Opener;
    std::unique_ptr<IGpsMessageSource> m_Source;
    CSatelliteModel m_Model;
    CSkyPlotWidget* m_SkyPlot = nullptr;
    QLabel* m_Position = nullptr;
    QLabel* m_Time = nullptr;
    QLabel* m_Satellites = nullptr;
};

// The command "&GPS Satellite view...": the view over the main window, fed by the GPS link.
void ShowSatelliteView(QWidget* owner, IPrompt& prompt);
// What the command opens to feed the view; empty (the default) means the GPS link,
// OpenGpsLinkForSatelliteView. Tests put a source of their own in.
void SetSatelliteViewOpener(GpsMessageSourceOpener opener);

// Opens the board and the GPS link for the view. This is the one place where the view meets
// the link: the board is opened here, and the link started over it must deliver every
// message to sink on the user-interface thread until the returned source is destroyed.
std::unique_ptr<IGpsMessageSource> OpenGpsLinkForSatelliteView(QWidget* owner, IPrompt& prompt, GpsMessageSink sink);
