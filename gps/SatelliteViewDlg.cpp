/*
 * Builds the satellite view window and its link to the unit. The dialog opens a message source
 * through an opener, feeds each payload to its CSatelliteModel and pushes only what changed into
 * its labels and sky plot. CLinkSource owns the board port, a Qt executor and the GPS link, and
 * releases the link before closing the port. OpenGpsLinkForSatelliteView is the default opener; a
 * process-wide opener slot, which ShowSatelliteView reads, can replace it.
 */
#include "gps/SatelliteViewDlg.h"

#include "gps/GpsLinkWindow.h"
#include "link/BoardPort.h"
#include "link/BoardSession.h"
#include "record/QtExecutor.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

namespace {

// Dialog units of the view's layout to pixels in the dialog's font.
QSize DialogUnits(const QWidget* w, int dx, int dy)
{
    const QFontMetrics fm(w->font());
    // The base units are the average width of the 52 letters and the font height, never below 1. A
    // dialog unit is a quarter of the first and an eighth of the second. With bases 7 and 16, 171
    // by 145 units give 299 by 290 pixels.
    const int baseX = std::max(1, fm.horizontalAdvance(
                                      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52);
    const int baseY = std::max(1, fm.height());
    return QSize(dx * baseX / 4, dy * baseY / 8);
}

}  // namespace

CSkyPlotWidget::CSkyPlotWidget(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setAccessibleName(QStringLiteral("Visible SV's"));
}

void CSkyPlotWidget::SetTrackerChannel(int c, int satellite, double azimuth, double elevation, int signal)
{
    // The plot reports whether the values differed, so an unchanged channel neither repaints nor
    // adds to the count.
    if (m_Plot.SetTrackerChannel(c, satellite, azimuth, elevation, signal)) {
        ++m_RepaintRequests;
        update();
    }
}

void CSkyPlotWidget::paintEvent(QPaintEvent* event)
{
    // The frame's border is drawn first; the white fill and the clip stay inside the contents
    // rectangle so the plot never covers the border.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect client = contentsRect();
    painter.fillRect(client, Qt::white);
    painter.setClipRect(client);
    m_Plot.Paint(painter, client, logicalDpiY());
}

CGpsSatViewDlg::CGpsSatViewDlg(QWidget* parent, IPrompt& prompt, GpsMessageSourceOpener opener)
    : QDialog(parent), m_Prompt(prompt), m_Opener(std::move(opener))
{
    setWindowTitle(QStringLiteral("GPS satellite view"));
    m_SkyPlot = new CSkyPlotWidget(this);
    m_SkyPlot->setFixedSize(DialogUnits(this, 171, 145));
    // The labels start with the model's initial texts, so they match the model before the first
    // message.
    m_Position = new QLabel(QString::fromLatin1(GPS_VIEW_NO_POSITION_TEXT), this);
    m_Time = new QLabel(QString::fromLatin1(GPS_VIEW_NO_TIME_TEXT), this);
    m_Satellites = new QLabel(QString::fromLatin1(GPS_VIEW_NO_FIX_TEXT), this);
    for (QLabel* label : {m_Position, m_Time, m_Satellites})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_SkyPlot, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(ok, 0, 1, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(m_Position, 1, 0, 1, 2);
    grid->addWidget(m_Time, 2, 0, 1, 2);
    grid->addWidget(m_Satellites, 3, 0, 1, 2);
    setMinimumSize(DialogUnits(this, 255, 191));
}

CGpsSatViewDlg::~CGpsSatViewDlg() = default;

bool CGpsSatViewDlg::Start()
{
    // The source is opened at most once. The sink captures this, and the dialog owns the source
    // and releases it in done or with itself.
    if (!m_Source && m_Opener)
        m_Source = m_Opener(this, m_Prompt, [this](std::span<const uint8_t> payload) { OnGpsMessage(payload); });
    return m_Source != nullptr;
}

int CGpsSatViewDlg::Run()
{
    // Without a source, exec is never reached, so the view is never shown.
    if (!Start())
        return QDialog::Rejected;
    return exec();
}

void CGpsSatViewDlg::done(int result)
{
    // OK, Cancel and the close button all end the link and give the port back first.
    m_Source.reset();
    QDialog::done(result);
}

void CGpsSatViewDlg::OnGpsMessage(std::span<const uint8_t> payload)
{
    const CSatelliteModel::Change change = m_Model.OnGpsMessage(payload);
    if (change.texts) {
        m_Position->setText(QString::fromStdString(m_Model.PositionText()));
        m_Time->setText(QString::fromStdString(m_Model.TimeText()));
        m_Satellites->setText(QString::fromStdString(m_Model.SatellitesText()));
    }
    for (int c = 0; c < GPS_TRACKER_CHANNELS; ++c) {
        // Only channels with their bit set are pushed, so a tracker message that changes nothing
        // leaves the plot alone.
        if (change.channels & (1u << c)) {
            const GpsTrackerChannel& ch = m_Model.Channel(c);
            m_SkyPlot->SetTrackerChannel(c, ch.satellite, ch.azimuth, ch.elevation, ch.signal);
        }
    }
}

namespace {

// The board's port and the GPS link on it, for as long as the view lives: the view only
// listens, each message going to its sink on this thread.
class CLinkSource : public IGpsMessageSource, private IGpsMessageSink {
public:
    // m_Target is declared before m_Executor, so it already exists when the executor is built with
    // its address.
    CLinkSource(std::unique_ptr<CBoardPort> port, GpsMessageSink sink)
        : m_Port(std::move(port)), m_Executor(&m_Target), m_Sink(std::move(sink))
    {
    }
    ~CLinkSource() override
    {
        // The link runs over the port, so it is finished and destroyed before the port is closed.
        if (m_Link)
            m_Link->Finish();
        m_Link.reset();
        m_Port->Close();
    }
    bool Open(QWidget* owner, int version, IPrompt& prompt)
    {
        // The source itself is the link's sink; its OnGpsMessage forwards each payload to the
        // view's sink.
        m_Link = OpenGpsLink(owner, *m_Port, version, m_Executor, prompt, *this);
        return m_Link != nullptr;
    }

private:
    void OnGpsMessage(std::span<const uint8_t> payload) override { m_Sink(payload); }

    std::unique_ptr<CBoardPort> m_Port;
    QObject m_Target; // the executor's posts die with the source
    CQtExecutor m_Executor;
    GpsMessageSink m_Sink;
    std::unique_ptr<IGpsLink> m_Link;
};

} // namespace

std::unique_ptr<IGpsMessageSource> OpenGpsLinkForSatelliteView(QWidget* owner, IPrompt& prompt, GpsMessageSink sink)
{
    int version = 0;
    // OpenBoard also fills version, which the link is given for its firmware check.
    std::unique_ptr<CBoardPort> port = OpenBoard(prompt, &version);
    if (!port || !port->IsOpen())
        return nullptr;
    auto source = std::make_unique<CLinkSource>(std::move(port), std::move(sink));
    if (!source->Open(owner, version, prompt))
        return nullptr; // the link has said why (the firmware gate); the port closes
    return source;
}

namespace {
GpsMessageSourceOpener& SatelliteViewOpener()
{
    // A function-local static, so the slot exists on first use whatever the initialisation order.
    static GpsMessageSourceOpener opener;
    return opener;
}
}  // namespace

void SetSatelliteViewOpener(GpsMessageSourceOpener opener) { SatelliteViewOpener() = std::move(opener); }

void ShowSatelliteView(QWidget* owner, IPrompt& prompt)
{
    const GpsMessageSourceOpener& set = SatelliteViewOpener();
    // An empty slot falls back to the board link. The view lives on the stack for the whole modal
    // run.
    CGpsSatViewDlg view(owner, prompt, set ? set : GpsMessageSourceOpener(OpenGpsLinkForSatelliteView));
    view.Run();
}
