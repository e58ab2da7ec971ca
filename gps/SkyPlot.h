#pragma once
// The sky plot: the satellites of the receiver's twelve channels by azimuth and elevation,
// each a disc with its PRN (black when the channel has a signal, white when not) and its
// signal beside it, over the horizon and 45-degree circles. Draws through QPainter, so the
// same code paints the window and pictures, headless.

#include "gps/GpsMessages.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <array>

class QPainter;

class CSkyPlot {
public:
    struct Entry {
        int satellite = 0;       // PRN; 0: empty, not drawn
        double azimuth = 0.0;    // radians, clockwise from north
        double elevation = 0.0;  // radians above the horizon
        int signal = 0;          // dB-Hz
        bool operator==(const Entry&) const = default;
    };

    // Replaces channel c (0..11) and answers true when anything differs from what it held;
    // false (nothing to repaint) when all four are the same or c is out of range.
    bool SetTrackerChannel(int c, int satellite, double azimuth, double elevation, int signal);
    const Entry& Channel(int c) const { return m_Channels.at(static_cast<size_t>(c)); }

    // The square the circles fill inside a client rectangle: centred on the longer side, then
    // 15 pixels in from every edge. As (left, top, right, bottom) with right and bottom
    // exclusive, the way the plot measures.
    static QRect PlotSquare(const QRect& client);
    // Where a satellite's disc is centred in the square: the centre at 90 degrees, the inner
    // circle at 45, the outer circle at the horizon; north up, east right.
    static QPoint SatellitePosition(const QRect& square, double azimuth, double elevation);

    // Paints over a white background already in place; dpiY scales the two fonts (8 and 7
    // points), the discs keep 20 pixels across at every resolution.
    void Paint(QPainter& painter, const QRect& client, int dpiY) const;

private:
    std::array<Entry, GPS_TRACKER_CHANNELS> m_Channels{};
};

// The plot as a w × h picture on white at dpi; a null image for sizes out of reason.
QImage RenderSkyPlotImage(const CSkyPlot& plot, int w, int h, int dpi);

// The size of the view's plot control at 96 dpi, the size of saved pictures.
constexpr int SKY_PLOT_PICTURE_WIDTH = 342;
constexpr int SKY_PLOT_PICTURE_HEIGHT = 290;
// The plot as a PNG file of that size; false when the file cannot be written.
bool SaveSkyPlotPicture(const CSkyPlot& plot, const QString& path);
