#pragma once
// "Keep a transfer log": the download dialog's choice to write a transfer dump of every
// download (link/TransferDump.h) into the user's data folder, for a bug report.

#include <string>

bool KeepTransferLog();
void SetKeepTransferLog(bool keep);
// A new file name for the next log: <data folder>/Velmor/TVEX/transfer-logs/
// download-YYYYMMDD-HHMMSS.dump (honouring XDG_DATA_HOME); the folder is made. Empty when it
// cannot be.
std::string NewTransferLogPath();
