#pragma once
// Flight records for the graph tests: the virtual board's synthetic flight stored the way a
// download stores it, and small hand-made records.

#include "record/TvexDoc.h"
#include "sim/SimFlight.h"

#include <QGuiApplication>

#include <string>
#include <vector>

// Fills doc with a synthetic flight as the download would leave it (trimmed, velocity and
// automatic axis ranges computed).
inline void StoreSimFlight(CTvexDoc& doc, const CSimFlightParams& params)
{
    const CSimFlight flight = SynthesizeFlight(params);
    const std::string line = "c " + std::to_string(flight.SampleRate) + " " + std::to_string(flight.ChannelMask) +
                             " 12 100 65535 65535 " + (flight.DigitalInputs ? "1" : "0") + " 0 0 0 0";
    doc.OnNewDocument();
    doc.SetConfiguration(line.c_str());
    const CSimCalibration& cal = params.Calibration;
    doc.SetCalibration(cal.PressSensitivity / 1000.0, cal.PressOffset / 10.0, cal.AccSensitivity / 1000.0,
                       cal.StartAcc / 1000.0);
    doc.SetFirmwareVersion(415);
    doc.ResetTimeRange(flight.StartSecond);
    doc.ExtendTo(flight.EndSecond());
    const size_t perSecond = static_cast<size_t>(flight.SampleRate) * flight.WordsPerPoint();
    for (int s = 0; s < flight.Seconds(); ++s)
        doc.StoreSeconds(flight.StartSecond + s, flight.Samples.data() + perSecond * s, false, false);
    doc.FinishDownload(1700000000);
}

inline void EnsureGuiApplication()
{
    static int argc = 1;
    static char name[] = "views_tests";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance())
        new QGuiApplication(argc, argv);
}
