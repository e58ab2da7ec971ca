#pragma once
// Comparing a downloaded record with the flight the board holds, word for word.

#include "record/TvexDoc.h"
#include "sim/SimFlight.h"

#include <gtest/gtest.h>

#include <string>

// The record must hold the board's first `kept` points exactly (from second -2 on), and after
// them only filler points: copies of the last kept point with bit 15 of the digital inputs.
inline ::testing::AssertionResult HoldsFlightPrefix(const CTvexDoc& doc, const CSimFlight& flight, int kept)
{
    const int n = flight.WordsPerPoint();
    if (doc.GetWordsPerPoint() != n || doc.GetSampleRate() != flight.SampleRate)
        return ::testing::AssertionFailure() << "layout " << doc.GetWordsPerPoint() << " words at "
                                             << doc.GetSampleRate() << " Hz, board " << n << " at "
                                             << flight.SampleRate;
    if (doc.GetStartSecond() != flight.StartSecond)
        return ::testing::AssertionFailure() << "starts at second " << doc.GetStartSecond();
    const int points = doc.GetPointCount();
    if (kept < 1 || points < kept || points - kept >= flight.SampleRate + 5)
        return ::testing::AssertionFailure() << points << " points held, " << kept << " expected";
    const uint16_t* w = doc.GetSamples();
    for (int p = 0; p < kept; ++p)
        for (int i = 0; i < n; ++i)
            if (w[p * n + i] != flight.Samples[static_cast<size_t>(p) * n + i])
                return ::testing::AssertionFailure() << "point " << p << " word " << i << ": " << w[p * n + i]
                                                     << " instead of " << flight.Samples[static_cast<size_t>(p) * n + i];
    const int digital = flight.DigitalInputs ? n - 1 : -1;
    for (int p = kept; p < points; ++p)
        for (int i = 0; i < n; ++i) {
            uint16_t expected = w[(kept - 1) * n + i];
            if (i == digital)
                expected |= 0x8000;
            if (w[p * n + i] != expected)
                return ::testing::AssertionFailure() << "filler point " << p << " word " << i << ": " << w[p * n + i];
        }
    return ::testing::AssertionSuccess();
}

// A whole flight: everything, except that before firmware 4.0 the last five points before the
// erased flash are replaced by filler.
inline ::testing::AssertionResult HoldsWholeFlight(const CTvexDoc& doc, const CSimFlight& flight, int firmware)
{
    return HoldsFlightPrefix(doc, flight, flight.PointCount() - (firmware < 400 ? 5 : 0));
}
