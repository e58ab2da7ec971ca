#pragma once
// Cutting away what the user does not want to keep, in place: Clip data shortens the window at
// its end and drops whole channels; Clip GPS thins the track around the launch. Both mark the
// record modified and tell the views; the data file then stores the reduced record.

#include <string>

class CTvexDoc;

// What the "Clip data" dialog asks.
struct ClipDataChoice {
    int endSecond = 0;             // data after this second goes (a later second changes nothing)
    bool keep[8] = {};             // channels 0..7 to keep
    bool keepDigital = false;      // keep the digital-inputs word
};

// The dialog's starting values: the record's end second and every recorded channel kept.
ClipDataChoice ClipDataDefaults(const CTvexDoc& doc);

// Why a choice cannot be carried out, or "" when it can: an end that would leave no second
// of data, or no measurement kept at all (a record needs at least one word per point).
std::string CheckClipData(const CTvexDoc& doc, const ClipDataChoice& choice);

// Carries out a choice that CheckClipData accepted: the end moves back (one HINT_CLIPPED),
// each recorded channel not kept is removed (HINT_CHANNELS | HINT_DATA each, in channel
// order, then the digital inputs), and the velocity goes with the acceleration. True when
// anything changed.
bool ClipData(CTvexDoc& doc, const ClipDataChoice& choice);

// What the "Clip GPS data" dialog asks.
struct ClipGpsChoice {
    bool cutBefore = false;
    int secondsBefore = 5;
    bool cutAfter = false;
    int secondsAfter = 500;
    bool nonMovement = false;      // drop points that did not move from the last kept one
    bool lowFix = false;           // drop 1D and 2D fixes
};

// The launch point of a track: the first point whose flight-phase bits (0..1) are set, passing
// over points whose low four bits are all set (they carry no phase); the last point when none.
// Other input bits do not count. -1 for an empty track.
int FindClipLaunch(CTvexDoc& doc);

// Thins the track: points more than secondsBefore before the launch go (the point before the
// launch always stays, so the launch waypoint survives), points from secondsAfter after it on
// go, then points that did not move or have no 3D fix go unless a change of the board's inputs
// keeps them. When the count changed: modified and HINT_GPS. True when points went.
bool ClipGps(CTvexDoc& doc, const ClipGpsChoice& choice);
