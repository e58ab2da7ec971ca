/*
 * Wires the GPS, KML and CSV exports and the two clip commands into the frame host. Each export
 * command first checks that the record has something to write, then asks for a path through
 * ChooseFile. It then runs the export under a wait cursor and a progress bar that the export's
 * callback steps. ChooseFile uses the ExportFileChooser stored by SetExportFileChooser when one is
 * set, and otherwise a Qt save dialog that keeps the name's extension in step with the selected
 * filter.
 */
#include "record/ExportClipFeature.h"

#include "record/Clip.h"
#include "record/ClipDlgs.h"
#include "record/TextExport.h"
#include "record/TvexDoc.h"
#include "shell/Feature.h"
#include "shell/ProgressBar.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>

#include <filesystem>
#include <memory>

namespace {
ExportFileChooser& Chooser()
{
    // A function-local static, built on first use, holds the chooser; it stays empty until
    // SetExportFileChooser stores one.
    static ExportFileChooser chooser;
    return chooser;
}

// The extension of a filter's first pattern ("Text File (*.txt)" gives "txt"); fallback when
// the pattern names none ("All Files (*)").
QString FilterSuffix(const QString& filter, const QString& fallback)
{
    // Only the last pair of parentheses is read; a filter with no closing parenthesis after the
    // opening one gives the fallback.
    const qsizetype open = filter.lastIndexOf(u'('), close = filter.lastIndexOf(u')');
    if (open < 0 || close < open)
        return fallback;
    // Only the first space-separated pattern counts, so "(*.htm *.html)" gives "htm", while "All
    // Files (*)" fails the "*." test below and gives the fallback.
    const QString pattern = filter.mid(open + 1, close - open - 1).section(u' ', 0, 0, QString::SectionSkipEmpty);
    if (!pattern.startsWith(QStringLiteral("*.")))
        return fallback;
    const QString extension = pattern.mid(2);
    return extension.isEmpty() || extension.contains(u'*') || extension.contains(u'?') ? fallback : extension;
}

std::string ChooseFile(IFrameHost& host, const QString& caption, const QStringList& filters, const QString& suffix,
                       int& filter)
{
    // The default name: the record's file name without its extension.
    const std::string title =
        host.Path().empty() ? std::string("Untitled") : std::filesystem::path(host.Path()).filename().string();
    const QString name = QString::fromStdString(GpsExportDefaultName(title));
    // filter is 0 before either chooser runs; below, indexOf yields -1 if the selected filter is
    // not in the list.
    filter = 0;
    if (Chooser())
        return Chooser()(caption, filters, suffix, name, filter);
    QFileDialog dialog(host.Window(), caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    dialog.setNameFilters(filters);
    // A name typed without an extension gets the chosen filter's; the extension then decides
    // what is written (GPX or the text table).
    auto current = std::make_shared<QString>(suffix);
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, suffix, current](const QString& chosen) {
        const QString next = FilterSuffix(chosen, suffix);
        const QStringList files = dialog.selectedFiles();
        dialog.setDefaultSuffix(next);
        // The dialog completed such a name with the old extension (selecting that file when it
        // exists); given again, the name takes the new one.
        if (files.size() == 1 && next != *current && QFileInfo(files.first()).suffix() == *current)
            dialog.selectFile(QFileInfo(files.first()).completeBaseName());
        *current = next;
    });
    if (!host.Path().empty())
        dialog.setDirectory(QFileInfo(QString::fromStdString(host.Path())).absolutePath());
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // The GPS command ignores this index; for CSV, index 1 selects SI units.
    filter = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
    return dialog.selectedFiles().first().toStdString();
}

QMainWindow* MainWindow(IFrameHost& host)
{
    return qobject_cast<QMainWindow*>(host.Window());
}
} // namespace

void SetExportFileChooser(ExportFileChooser chooser)
{
    Chooser() = std::move(chooser);
}

bool ExportGpsCommand(IFrameHost& host, std::optional<GpsExportFormat> format)
{
    CTvexDoc& doc = host.Doc();
    if (doc.GetGpsCount() <= 0)
        return false;
    // Only KML is passed explicitly; for the GPS command the format stays empty, and
    // GpsFormatForPath picks the format from the chosen path's extension.
    const bool kml = format == GpsExportFormat::Kml;
    int filter = 0;
    const std::string path =
        kml ? ChooseFile(host, QStringLiteral("Export KML"),
                         {QStringLiteral("KML File (*.kml)"), QStringLiteral("All Files (*)")}, QStringLiteral("kml"), filter)
            : ChooseFile(host, QStringLiteral("Export gps data"),
                         {QStringLiteral("GPS Exchange File (*.gpx)"), QStringLiteral("Text File (*.txt)"),
                          QStringLiteral("All Files (*)")},
                         QStringLiteral("gpx"), filter);
    if (path.empty())
        return false;
    // The window is repainted at once, before the export blocks this thread.
    host.Window()->repaint();
    CWaitCursor wait(host.Prompt());
    CProgressBar progress(MainWindow(host), QStringLiteral("Exporting gps data"), 40, GpsExportProgressRange(doc));
    return ExportGps(doc, format ? *format : GpsFormatForPath(path), path, host.Prompt(), [&] { progress.StepIt(); });
}

bool ExportCsvCommand(IFrameHost& host)
{
    CTvexDoc& doc = host.Doc();
    if (!doc.HasData())
        return false;
    int filter = 0;
    const std::string path = ChooseFile(
        host, QStringLiteral("Export CSV"),
        {QStringLiteral("CSV, display units (*.csv)"), QStringLiteral("CSV, SI units (*.csv)"), QStringLiteral("All Files (*)")},
        QStringLiteral("csv"), filter);
    if (path.empty())
        return false;
    host.Window()->repaint();
    CWaitCursor wait(host.Prompt());
    CProgressBar progress(MainWindow(host), QStringLiteral("Exporting data"), 40, ExportProgressRange(doc));
    // Index 1 is "CSV, SI units"; index 0, "All Files" and -1 all export in display units.
    return ExportCsv(doc, filter == 1 ? CsvUnits::SI : CsvUnits::Display, path, host.Prompt(),
                     [&] { progress.StepIt(); });
}

bool ClipDataCommand(IFrameHost& host)
{
    CClipDataDlg dialog(host.Prompt(), host.Doc(), host.Window());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Refresh runs after any accepted dialog, even when ClipData reports no change.
    const bool changed = ClipData(host.Doc(), dialog.Choice());
    host.Refresh();
    return changed;
}

bool ClipGpsCommand(IFrameHost& host)
{
    if (host.Doc().GetGpsCount() <= 0) {
        // With no GPS records the command only beeps, and the dialog is never opened.
        QApplication::beep();
        return false;
    }
    CClipGpsDlg dialog(host.Prompt(), host.Window());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const bool changed = ClipGps(host.Doc(), dialog.Choice());
    host.Refresh();
    return changed;
}

void InstallFeature_exportclip(IFrameHost& host)
{
    // The handlers capture host by reference, so host must outlive them.
    host.Handle(ID_EXPORT_GPS, [&host] { ExportGpsCommand(host); });
    host.Handle(ID_CLIP_DATA, [&host] { ClipDataCommand(host); });
    host.Handle(ID_CLIP_GPS, [&host] { ClipGpsCommand(host); });

    IFrameHost::Command csv;
    csv.info = {ID_EXPORT_CSV, "&File", "Export &CSV...", nullptr,
                "Export the physical values as comma-separated values for spreadsheets\nExport CSV",
                CommandTarget::Doc, EnableRule::DataNotReceiving, CheckRule::None};
    // Both new commands are placed after ID_EXPORT_GPS in the File menu.
    csv.after = ID_EXPORT_GPS;
    host.AddCommand(csv);
    host.Handle(ID_EXPORT_CSV, [&host] { ExportCsvCommand(host); });

    IFrameHost::Command kml;
    kml.info = {ID_EXPORT_KML, "&File", "Export &KML...", nullptr,
                "Export the GPS track for globe viewers\nExport KML", CommandTarget::Doc, EnableRule::GpsRecord,
                CheckRule::None};
    kml.after = ID_EXPORT_GPS;
    host.AddCommand(kml);
    host.Handle(ID_EXPORT_KML, [&host] { ExportGpsCommand(host, GpsExportFormat::Kml); });
}
