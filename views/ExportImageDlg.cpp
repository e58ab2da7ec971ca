// The picture export dialog: unit conversions and its checks.

#include "views/ExportImageDlg.h"

#include "record/Prompt.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <cmath>
#include <cstdio>

namespace {
// "%lf" on the text: a leading number is enough, as the C library reads it.
bool ScanDouble(const QString& text, double& value)
{
    // sscanf reads bytes, so the text is trimmed and turned into Latin-1 first.
    const QByteArray bytes = text.trimmed().toLatin1();
    double v = 0;
    char rest = 0;
    // Fewer than one conversion means the text has no leading number. Infinities and NaN are
    // refused as well, and value is left untouched on failure. "12.5cm" reads as 12.5.
    if (std::sscanf(bytes.constData(), "%lf%c", &v, &rest) < 1 || !std::isfinite(v))
        return false;
    value = v;
    return true;
}
} // namespace

CExportImageDlg::CExportImageDlg(IPrompt& prompt, QWidget* parent) : QDialog(parent), m_Prompt(prompt)
{
    setWindowTitle(QStringLiteral("Export current view to an image file"));
    auto* grid = new QGridLayout(this);
    const QStringList units{QStringLiteral("cm"), QStringLiteral("inch"), QStringLiteral("pixels")};
    m_Width = new QLineEdit(this);
    m_WidthUnit = new QComboBox(this);
    m_WidthUnit->addItems(units);
    m_Height = new QLineEdit(this);
    m_HeightUnit = new QComboBox(this);
    m_HeightUnit->addItems(units);
    m_Resolution = new QLineEdit(this);
    m_File = new QLineEdit(this);
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    auto* widthLabel = new QLabel(QStringLiteral("&Width: "), this);
    widthLabel->setBuddy(m_Width);
    auto* heightLabel = new QLabel(QStringLiteral("&Height:"), this);
    heightLabel->setBuddy(m_Height);
    auto* resolutionLabel = new QLabel(QStringLiteral("&Resolution:"), this);
    resolutionLabel->setBuddy(m_Resolution);
    auto* fileLabel = new QLabel(QStringLiteral("&Filename:"), this);
    fileLabel->setBuddy(m_File);
    grid->addWidget(widthLabel, 0, 0);
    grid->addWidget(m_Width, 0, 1);
    grid->addWidget(m_WidthUnit, 0, 2);
    grid->addWidget(heightLabel, 1, 0);
    grid->addWidget(m_Height, 1, 1);
    grid->addWidget(m_HeightUnit, 1, 2);
    grid->addWidget(resolutionLabel, 2, 0);
    grid->addWidget(m_Resolution, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("dpi"), this), 2, 2);
    grid->addWidget(fileLabel, 3, 0);
    grid->addWidget(m_File, 3, 1);
    grid->addWidget(browse, 3, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(buttons, 4, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &CExportImageDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CExportImageDlg::reject);
    connect(browse, &QPushButton::clicked, this, &CExportImageDlg::Browse);

    // The starting unit follows the locale: cm for metric, inches otherwise. The combo boxes only
    // show it once Load runs.
    const int unit = QLocale().measurementSystem() == QLocale::MetricSystem ? UNIT_CM : UNIT_INCH;
    m_WidthUnitValue = m_HeightUnitValue = unit;

    // A typed width or height is turned into inches at once. While Load or WriteSizeTexts set
    // these texts themselves, m_UpdatingTexts stops the rounded texts from being read back.
    connect(m_Width, &QLineEdit::textChanged, this, [this] {
        if (!m_UpdatingTexts)
            ReadSizeTexts();
    });
    connect(m_Height, &QLineEdit::textChanged, this, [this] {
        if (!m_UpdatingTexts)
            ReadSizeTexts();
    });
    // The texts are rewritten from the held inches, so switching a unit converts the shown number
    // and a pixel field follows the resolution. Nothing happens before Load has run.
    auto refresh = [this] {
        if (m_UpdatingTexts || !m_Loaded)
            return;
        // While the resolution is being typed ("-", "") nothing is reported; OK checks it.
        if (ReadFields(false))
            WriteSizeTexts();
    };
    connect(m_Resolution, &QLineEdit::textChanged, this, refresh);
    connect(m_WidthUnit, &QComboBox::currentIndexChanged, this, refresh);
    connect(m_HeightUnit, &QComboBox::currentIndexChanged, this, refresh);
}

void CExportImageDlg::showEvent(QShowEvent* event)
{
    // Fields the caller set before showing the dialog reach the controls on the first show only.
    if (!m_Loaded)
        Load();
    QDialog::showEvent(event);
}

void CExportImageDlg::Load()
{
    // The guard keeps the textChanged and currentIndexChanged handlers quiet while the controls
    // are filled. m_Loaded is still false at this point, which also blocks the refresh handler.
    m_UpdatingTexts = true;
    m_File->setText(QString::fromStdString(fileName));
    m_WidthUnit->setCurrentIndex(m_WidthUnitValue);
    m_HeightUnit->setCurrentIndex(m_HeightUnitValue);
    m_Resolution->setText(QString::number(resolution));
    m_UpdatingTexts = false;
    m_Loaded = true;
    WriteSizeTexts();
}

void CExportImageDlg::WriteSizeTexts()
{
    m_UpdatingTexts = true;
    auto text = [this](double inches, int unit) {
        char buffer[64];
        // For example, 4 inches at 96 dpi shows as "10.16" in cm, "4.00" in inches and "384" in
        // pixels; adding 0.5 before trunc rounds a non-negative pixel count to the nearest whole
        // pixel.
        if (unit == UNIT_CM)
            std::snprintf(buffer, sizeof buffer, "%.2f", inches * 2.54);
        else if (unit == UNIT_INCH)
            std::snprintf(buffer, sizeof buffer, "%.2f", inches);
        else
            std::snprintf(buffer, sizeof buffer, "%.0f", std::trunc(resolution * inches + 0.5));
        return QString::fromLatin1(buffer);
    };
    m_Width->setText(text(widthInches, m_WidthUnitValue));
    m_Height->setText(text(heightInches, m_HeightUnitValue));
    m_UpdatingTexts = false;
}

void CExportImageDlg::ReadSizeTexts()
{
    // A text with no leading number leaves the held size unchanged, so a field that is still being
    // typed keeps the last good size.
    auto toInches = [this](const QString& text, int unit, double& inches) {
        double v = 0;
        if (!ScanDouble(text, v))
            return;
        if (unit == UNIT_CM)
            inches = v * 0.39370078740157477;
        else if (unit == UNIT_INCH)
            inches = v;
        else if (resolution >= 1) // pixels without a resolution have no size
            inches = v / resolution;
    };
    toInches(m_Width->text(), m_WidthUnitValue, widthInches);
    toInches(m_Height->text(), m_HeightUnitValue, heightInches);
}

bool CExportImageDlg::ReadFields(bool report)
{
    // currentIndex is -1 when no item is selected; that case is treated as cm.
    m_WidthUnitValue = std::max(0, m_WidthUnit->currentIndex());
    m_HeightUnitValue = std::max(0, m_HeightUnit->currentIndex());
    const QString text = m_Resolution->text().trimmed();
    if (text.isEmpty()) {
        resolution = 0;
    } else {
        bool ok = false;
        // toLongLong accepts whole numbers only. The range check keeps the value's magnitude
        // within int, and the sign is dropped, so "-300" becomes 300. An empty field gives 0,
        // which passes here but is refused by accept.
        const long long v = text.toLongLong(&ok);
        if (!ok || v < -2147483647 || v > 2147483647) {
            if (report) {
                m_Prompt.Message("Please enter an integer.", "TVEX", PromptIcon::Exclamation);
                m_Resolution->setFocus();
            }
            return false;
        }
        resolution = static_cast<int>(v < 0 ? -v : v);
    }
    // The file name is taken only after the resolution has been read successfully.
    fileName = m_File->text().toStdString();
    return true;
}

void CExportImageDlg::accept()
{
    // The sizes are already held in inches (read as they were typed); the rounded texts are
    // not read back.
    if (!ReadFields())
        return;
    // The checks run in turn: an integer resolution (with its own message), then a resolution of
    // at least 1, then a file name. The dialog stays open after any failed check.
    if (resolution < 1) {
        m_Prompt.Message("The resolution should be at least 1", "Wrong resolution given", PromptIcon::Exclamation);
        return;
    }
    if (fileName.empty()) {
        m_Prompt.Message("Please enter a file name for the output image", "No output file given", PromptIcon::Exclamation);
        return;
    }
    QDialog::accept();
}

void CExportImageDlg::Browse()
{
    QString name = m_File->text();
    // The extension is cut off before the name is given to the save dialog, whose default suffix
    // is gif.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("gif"));
    dialog.setNameFilters({QStringLiteral("Compuserve GIF (*.gif)"), QStringLiteral("Windows Bitmap (*.bmp)")});
    dialog.selectFile(name);
    // Only the first selected file is used; Cancel leaves the text as it was.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        m_File->setText(dialog.selectedFiles().first());
}

std::string DefaultPictureName(const std::string& recordPath, const std::string& suffix)
{
    if (recordPath.empty())
        return "Untitled.gif";
    std::string path = recordPath;
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot counts as the extension only when it comes after the last '/'. "/data/flight.tvx" with
    // "-3D.gif" gives "/data/flight-3D.gif", while "dir.v1/rec" becomes "dir.v1/rec.gif".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.erase(dot);
    return path + suffix;
}
