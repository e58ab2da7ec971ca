#pragma once
// The user's port choices, section "Com" of the settings ("Velmor" / "TVEX"). Read anew each
// time a port is created, so a change takes effect at the next command.

// PortNumber of the board: default USB when the USB driver is loaded, else COM1; a stored USB
// choice reads as 0 (no port) while the driver is not loaded.
int GetBoardPortSetting();
// Default: the board's port, written back at once when it is not 0.
int GetReceiverPortSetting();
// Default: the board's port when that is a COM port (written back at once), otherwise COM1.
int GetExpansionsPortSetting();
// The receiver's channel 0..7 as stored; default 0.
int GetReceiverChannelSetting();

// Stores the user's choice; it also ends a port of this run (SetSessionBoardPort).
void SetBoardPortSetting(int portNumber);
// A board port for this run only, never written to the settings (the virtual board started by
// the workbench): GetBoardPortSetting answers it until the user chooses a port. 0 ends it.
void SetSessionBoardPort(int portNumber);
int GetSessionBoardPort();
void SetReceiverPortSetting(int portNumber);
void SetExpansionsPortSetting(int portNumber);
void SetReceiverChannelSetting(int channel);
