#pragma once
// The telemetry simulation's encoder: turns a flight record into the byte stream the board's
// transmitter would have sent during that flight, ten packets a second, as a run of chunks
// that the receive worker plays one per tenth of a second.
//
// Chunk: one length byte n, then n bytes (a framed packet); n = 0 is a tenth of a second
// without a packet. First a preamble of eight rounds of ten packets from the record's first
// second (a calibration packet, then nine data packets with counter 0), then one packet per
// tenth of a second of the record. A packet is built from the point at the start of its tenth
// of a second, and its counter counts tenths of a second since second 0 (0 up to a quarter of
// a second after it), whatever the sample rate: a rate that is not a multiple of ten keeps the
// received time axis true. Points after second 0 that are fillers (digital inputs bit 15) send
// an empty chunk, which the receive fills by interpolation.

#include <cstdint>
#include <vector>

class CTvexDoc;

// The chunks for the record; empty when it holds no whole second of data or no sample rate.
std::vector<uint8_t> EncodeTelemetry(CTvexDoc& doc);

// The downlink as the radio delivers it: the chunks' contents, one after the other. A chunk
// that runs past the end of the buffer gives what is there.
std::vector<uint8_t> TelemetryStreamFromChunks(const std::vector<uint8_t>& chunks);
