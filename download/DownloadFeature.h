#pragma once
// File > Download... as the frame carries it out.

class IFrameHost;

// Offers to save a modified flight, starts a new record, opens the board port, runs the
// download dialog and finishes the record. True when a flight arrived.
bool DownloadFromBoard(IFrameHost& host);
