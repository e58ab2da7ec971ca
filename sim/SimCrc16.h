#pragma once
// CRC-16/USB as the board appends it to its data replies: reflected polynomial 0x8005, start
// value 0xFFFF, result inverted. Check value 0xB4C8 for the ASCII digits "123456789".

#include <cstddef>
#include <cstdint>

uint16_t SimCrc16Usb(const uint8_t* data, size_t length);
