#pragma once
// How the record tells its views what changed: an integer hint plus an optional
// CTvexUpdateInfo whose Kind flags name the change.

class CTvexDoc;

enum : int {
    HINT_DATA = 1,            // the data set changed as a whole
    HINT_SECONDS_ADDED = 2,   // seconds were stored, starting at Second
    HINT_POINT_ADDED = 4,     // one live point was stored: Point
    HINT_GPS = 8,             // the GPS track changed as a whole
    HINT_GPS_POINT = 16,      // one GPS point was stored: GpsIndex
    HINT_CHANNELS = 32,       // the channel set changed
    HINT_INFO = 64,           // the info text changed
    HINT_CLIPPED = 128,       // EndSecond moved back from OldEndSecond to NewEndSecond
};

// The integer hint that travels beside the object.
enum : int {
    UPDATE_REFRESH = 0,          // see the object, or a plain refresh
    UPDATE_DISPLAY_SETTINGS = 1, // axis ranges or units changed
    UPDATE_NEW_FLIGHT = 2,       // a new flight came from the board: show all of it
};

class CTvexUpdateInfo {
public:
    CTvexUpdateInfo() = default;
    explicit CTvexUpdateInfo(int kind) : Kind(kind) {}

    int Kind = 0;
    int Second = 0;
    int Point = 0;
    int GpsIndex = 0;
    int OldEndSecond = 0;
    int NewEndSecond = 0;
};

// A view of the record. Views subscribe with CTvexDoc::AddView and are told of every change
// on the user-interface thread.
class ITvexView {
public:
    virtual ~ITvexView() = default;
    virtual void OnUpdate(ITvexView* sender, int hint, const CTvexUpdateInfo* info) = 0;
};
