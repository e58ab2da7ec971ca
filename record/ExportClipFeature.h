#pragma once
// The record's export and clip commands in the frame: Export gps data (GPX or the text table,
// by the extension), Export CSV, Export KML, Clip data and Clip GPS.

#include "record/CsvExport.h"
#include "record/GpsExport.h"
#include "shell/CommandIds.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

class IFrameHost;

// How a command asks for the file it writes: caption, name filters, default suffix and name;
// the answer is the path (empty: cancelled) and the index of the filter chosen. The frame uses
// a save-file dialog with the overwrite question; tests answer without one.
using ExportFileChooser = std::function<std::string(const QString& caption, const QStringList& filters,
                                                    const QString& suffix, const QString& name, int& filter)>;
// Replaces the chooser (an empty one restores the dialog).
void SetExportFileChooser(ExportFileChooser chooser);

// The commands, with the status-bar progress indicator while they write. Export gps data takes
// GPX or the text table by the chosen name; Export KML passes GpsExportFormat::Kml.
bool ExportGpsCommand(IFrameHost& host, std::optional<GpsExportFormat> format = std::nullopt);
bool ExportCsvCommand(IFrameHost& host);
// The clip commands: a dialog, then the record changes in place. True when it changed.
bool ClipDataCommand(IFrameHost& host);
bool ClipGpsCommand(IFrameHost& host);
