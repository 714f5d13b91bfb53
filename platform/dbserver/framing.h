// The frames of wire protocol 6 as the server writes and reads them: a
// 4-byte payload length, least significant byte first, then the payload
// (at most kMaxPayload bytes). Answers are built in place in a client's
// output buffer; a frame's length is filled in once its payload is whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "store.h"

// The payload length announced by the 4 header bytes at h.
uint32_t frameLength(const char *h);
// Opens a frame at the end of out: room for its length header. Returns
// where the frame starts, for closeFrame.
size_t openFrame(std::string &out);
// Fills in the length of the frame opened at frame and returns it.
size_t closeFrame(std::string &out, size_t frame);
// Appends a whole frame of payload.
void appendFrame(std::string &out, const std::string &payload);
// The payload of an error answer: "-1:", the message (at most 1000 bytes,
// newlines as spaces) and a newline.
std::string errorPayload(const std::string &message);
// One value of a row: its length in decimal, ':' and its bytes; "-2:" for
// SQL NULL (data null).
void appendColumn(std::string &packet, const char *data, size_t size);
void appendColumn(std::string &packet, const std::string &text);
// The frame of a field description: table, name, type, length, and Y or N
// for not null and for primary key.
void appendFieldFrame(std::string &out, const FieldInfo &f);
