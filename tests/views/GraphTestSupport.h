#pragma once
// Flight records for the graph tests: the virtual board's synthetic flight stored the way a
// download stores it, and small hand-made records.

#include "record/TvexDoc.h"
#include "sim/SimFlight.h"
#include "sim/SimTvxFlight.h"

#include <QGuiApplication>

#include <string>
#include <vector>

// Fills doc with a synthetic flight as the download would leave it (trimmed, velocity and
// automatic axis ranges computed).
inline void StoreSimFlight(CTvexDoc& doc, const CSimFlightParams& params)
{
    StoreTvxFlight(doc, SynthesizeFlight(params), params.Calibration);
}

inline void EnsureGuiApplication()
{
    static int argc = 1;
    static char name[] = "views_tests";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance())
        new QGuiApplication(argc, argv);
}
