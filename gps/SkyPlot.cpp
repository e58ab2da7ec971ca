/*
 * Draws the sky plot. CSkyPlot keeps the last values for each of the twelve channels. Paint fits a
 * square into the client rectangle, draws an outer and an inner circle, then a disc, PRN and
 * signal for each channel holding a satellite. RenderSkyPlotImage and SaveSkyPlotPicture run the
 * same Paint onto an image, so a saved picture matches the window.
 */
#include "gps/SkyPlot.h"
#include "views/ImageWriter.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kMargin = 15;
constexpr int kDiscRadius = 10;

// Corners given the way the plot measures (right and bottom exclusive) to QPainter's inclusive
// rectangle, so outlines land on the same pixels.
// QPainter's outline of a QRect ellipse reaches x + width, so one less keeps it inside.
QRect Box(int left, int top, int right, int bottom) { return QRect(left, top, right - left - 1, bottom - top - 1); }

QFont PlotFont(int points, int dpiY)
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    // Points become pixels, rounded to nearest: 8 points at 96 dpi give (768 + 36) / 72 = 11
    // pixels, and 7 points give 9.
    font.setPixelSize(std::max(1, (points * dpiY + 36) / 72));
    // Crisp one-colour text like the circles and discs, and the same pixels on every run.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

}  // namespace

bool CSkyPlot::SetTrackerChannel(int c, int satellite, double azimuth, double elevation, int signal)
{
    if (c < 0 || c >= GPS_TRACKER_CHANNELS)
        return false;
    const Entry now{satellite, azimuth, elevation, signal};
    Entry& held = m_Channels[static_cast<size_t>(c)];
    // Equal values return false so the caller can skip the repaint.
    if (held == now)
        return false;
    held = now;
    return true;
}

QRect CSkyPlot::PlotSquare(const QRect& client)
{
    int left = client.left(), top = client.top();
    int right = left + client.width(), bottom = top + client.height();
    const int w = right - left, h = bottom - top;
    // The longer side is trimmed equally at both ends, then the margin comes off all round. A 300
    // by 290 client at 0, 0 gives QRect(20, 15, 260, 260). An odd difference leaves the longer
    // side one pixel longer.
    if (w > h) {
        left += (w - h) / 2;
        right -= (w - h) / 2;
    } else {
        top += (h - w) / 2;
        bottom -= (h - w) / 2;
    }
    left += kMargin;
    top += kMargin;
    right -= kMargin;
    bottom -= kMargin;
    return QRect(left, top, right - left, bottom - top);
}

QPoint CSkyPlot::SatellitePosition(const QRect& square, double azimuth, double elevation)
{
    const int left = square.left(), bottom = square.top() + square.height();
    const int halfW = square.width() / 2, halfH = square.height() / 2;
    // The radius shrinks linearly as elevation grows, from halfW at elevation 0, and azimuth turns
    // clockwise from the top. In that square, azimuth 0 and elevation 0 give (150, 15), the top of
    // the outer circle.
    const double r = (1.0 - elevation * 0.6366197723675394) * halfW;
    // Adding 0.5 before the cast rounds to nearest for positive coordinates.
    const int x = static_cast<int>(left + halfW + std::sin(azimuth) * r + 0.5);
    const int y = static_cast<int>(bottom - halfH - std::cos(azimuth) * r + 0.5);
    return QPoint(x, y);
}

void CSkyPlot::Paint(QPainter& painter, const QRect& client, int dpiY) const
{
    const QRect sq = PlotSquare(client);
    // A client whose shorter side is at most twice the margin leaves nothing to draw.
    if (sq.width() <= 0 || sq.height() <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    const QFont large = PlotFont(8, dpiY), small = PlotFont(7, dpiY);

    const int left = sq.left(), top = sq.top(), right = left + sq.width(), bottom = top + sq.height();
    painter.setPen(QPen(QColor(128, 128, 128), 0));
    painter.setBrush(Qt::white);
    painter.drawEllipse(Box(left, top, right, bottom));
    // The inner circle is inset by a quarter of the side, so its radius is half the outer one.
    const int qw = (right - left) / 4, qh = (bottom - top) / 4;
    painter.drawEllipse(Box(left + qw, top + qh, right - qw, bottom - qh));

    painter.setBackgroundMode(Qt::TransparentMode);
    const QPen black(Qt::black, 0);
    for (const Entry& e : m_Channels) {
        if (e.satellite <= 0)
            continue;
        const QPoint at = SatellitePosition(sq, e.azimuth, e.elevation);
        // A signal above 0 gives a black disc with a white PRN; otherwise the disc is white with a
        // black PRN.
        const bool heard = e.signal > 0;
        painter.setPen(black);
        painter.setBrush(heard ? Qt::black : Qt::white);
        painter.drawEllipse(Box(at.x() - kDiscRadius, at.y() - kDiscRadius, at.x() + kDiscRadius, at.y() + kDiscRadius));

        const QString id = QString::number(e.satellite);
        painter.setFont(large);
        QFontMetrics fm(large);
        painter.setPen(QPen(heard ? Qt::white : Qt::black, 0));
        // The PRN is centred on the disc. The signal value starts 5 pixels right of the centre,
        // one line plus 5 pixels above it.
        const int idLeft = at.x() - fm.horizontalAdvance(id) / 2;
        const int idTop = at.y() - fm.height() / 2;
        painter.drawText(idLeft, idTop + fm.ascent(), id);

        const QString signal = QString::number(e.signal);
        painter.setFont(small);
        QFontMetrics fs(small);
        painter.setPen(black);
        painter.drawText(at.x() + 5, at.y() - fs.height() - 5 + fs.ascent(), signal);
    }
    painter.restore();
}

QImage RenderSkyPlotImage(const CSkyPlot& plot, int w, int h, int dpi)
{
    // A dpi above 10000 is passed as 0, and a null image is returned unchanged.
    QImage image = NewWhitePicture(w, h, dpi > 10000 ? 0 : dpi, 1LL << 26);
    if (image.isNull())
        return image;
    QPainter painter(&image);
    plot.Paint(painter, QRect(0, 0, w, h), dpi);
    // Ending the painter completes the drawing before the image is returned.
    painter.end();
    return image;
}

bool SaveSkyPlotPicture(const CSkyPlot& plot, const QString& path)
{
    const QImage image = RenderSkyPlotImage(plot, SKY_PLOT_PICTURE_WIDTH, SKY_PLOT_PICTURE_HEIGHT, 96);
    // Returns false when the image could not be made or the PNG could not be written.
    return !image.isNull() && image.save(path, "PNG");
}
