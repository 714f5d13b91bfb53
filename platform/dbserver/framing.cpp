/*
 * Builds answer frames in place in an output buffer and reads a frame's length back. A frame is
 * opened with a zeroed 4-byte header, its payload is appended after it, and closing it writes the
 * payload length, least significant byte first. Row values and field descriptions go inside such
 * frames as length-prefixed columns.
 */
#include "framing.h"

#include <charconv>

namespace {

// A number's decimal text as one value of a row.
void appendNumberColumn(std::string &packet, long long value) {
  char number[24];
  appendColumn(packet, number, static_cast<size_t>(std::to_chars(number, number + sizeof number, value).ptr - number));
}

}  // namespace

uint32_t frameLength(const char *h) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(h);
  // u[3] is widened before the shift so a top byte of 128 or more cannot overflow int; bytes 10 01
  // 00 00 give 266.
  return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
}

size_t openFrame(std::string &out) {
  out.append(4, '\0');
  return out.size() - 4;
}

size_t closeFrame(std::string &out, size_t frame) {
  size_t length = out.size() - frame - 4;
  // A 300-byte payload gets header bytes 0x2C 0x01 0 0.
  for (int i = 0; i < 4; i++) out[frame + i] = static_cast<char>((length >> (8 * i)) & 0xff);
  return length;
}

void appendFrame(std::string &out, const std::string &payload) {
  size_t frame = openFrame(out);
  out += payload;
  closeFrame(out, frame);
}

std::string errorPayload(const std::string &message) {
  std::string text = message.substr(0, 1000);
  for (char &c : text)
    if (c == '\n') c = ' ';
  return "-1:" + text + "\n";
}

void appendColumn(std::string &packet, const char *data, size_t size) {
  if (!data) {
    packet += "-2:";
    return;
  }
  char length[24];
  // to_chars writes no terminator; the end pointer minus the buffer gives the digit count, so a
  // 5-byte value gets the prefix "5:".
  packet.append(length, static_cast<size_t>(std::to_chars(length, length + sizeof length, size).ptr - length));
  packet += ':';
  packet.append(data, size);
}

void appendColumn(std::string &packet, const std::string &text) { appendColumn(packet, text.data(), text.size()); }

void appendFieldFrame(std::string &out, const FieldInfo &f) {
  size_t frame = openFrame(out);
  appendColumn(out, f.table);
  appendColumn(out, f.name);
  appendNumberColumn(out, f.type);
  appendNumberColumn(out, f.length);
  appendColumn(out, f.notNull ? "Y" : "N", 1);
  appendColumn(out, f.primaryKey ? "Y" : "N", 1);
  closeFrame(out, frame);
}
