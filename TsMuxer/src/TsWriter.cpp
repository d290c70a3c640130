/*
 * Builds 188-byte transport stream packets and writes them to a file. Table calls build and check
 * a section, then send a fixed one; elementary stream calls go through PES_header and are split
 * into packets by write_some_TS_PES_packet. Both paths end in ReservePacket, which gives the place
 * to build a packet, and CommitPacket, which counts it. Packets collect in the writer's buffer
 * until it is full or tswrite_close flushes it, so a write error may show up only on a later call.
 * Continuity counters are shared by all writers in the process.
 */
#include "TsMuxer/src/TsWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "Platform/Log.h"

namespace {

using Platform::LogStream;
using Platform::LogTo;

// One 4-bit counter per PID, for the whole process: segment files follow each other in
// the player, so a file goes on where the previous one stopped.
int g_continuity_counter[0x2000];

// Steps before returning, so the first packet on a PID carries 1, and 15 is followed by 0. The
// mask keeps the index inside the 0x2000 entries.
int NextContinuityCounter(std::uint32_t pid) {
  int& cc = g_continuity_counter[pid & 0x1FFF];
  cc = (cc + 1) & 0x0F;
  return cc;
}

// Leaves out the PIDs below 0x0010, which the standard reserves for tables, and 0x1FFF, the null
// packet.
bool ProgramPidInRange(std::uint32_t pid) { return pid >= 0x0010 && pid <= 0x1FFE; }

// A whole number of packets, so no packet is split across two flushes.
constexpr std::size_t kFileBufferSize = TS_WRITER_BUFFER_PACKETS * TS_PACKET_SIZE;

// The largest 33-bit time stamp, 8589934591.
constexpr std::uint64_t kMaxPts = (std::uint64_t{1} << 33) - 1;

// The tables we write are fixed: the box's stream always has the same program.
// The PAT names program 1 (its map on 0x0100) before program 0 (the network PID 0x001F):
// some players take the first entry of the PAT for the program map and find no media
// when it is the network entry.
constexpr std::uint8_t kPat[] = {0x00, 0xb0, 0x11, 0x00, 0x01, 0xc1, 0x00, 0x00, 0x00, 0x01,
                                 0xe1, 0x00, 0x00, 0x00, 0xe0, 0x1f, 0xee, 0x94, 0x04, 0x65};
// write_pmt picks one of the three PMT tables by variant. They go out exactly as listed:
// CheckSection looks at the section built from the arguments, not at these, so an edit here must
// bring its own matching length field and CRC.
constexpr std::uint8_t kPmtAudioVideo[] = {0x02, 0xb0, 0x29, 0x00, 0x01, 0xc1, 0x00, 0x00, 0xf0, 0x01, 0xf0,
                                           0x0c, 0x05, 0x04, 0x48, 0x44, 0x4d, 0x56, 0x88, 0x04, 0x0f, 0xff,
                                           0xfc, 0xfc, 0x1b, 0xf0, 0x11, 0xf0, 0x06, 0x28, 0x04, 0x42, 0xe0,
                                           0x14, 0xbf, 0x0f, 0xf1, 0x00, 0xf0, 0x00, 0x97, 0x6e, 0xba, 0x70};
constexpr std::uint8_t kPmtAudio[] = {0x02, 0xb0, 0x1e, 0x00, 0x01, 0xc1, 0x00, 0x00, 0xf0, 0x01, 0xf0,
                                      0x0c, 0x05, 0x04, 0x48, 0x44, 0x4d, 0x56, 0x88, 0x04, 0x0f, 0xff,
                                      0xfc, 0xfc, 0x0f, 0xf1, 0x00, 0xf0, 0x00, 0xfd, 0xd0, 0xa5, 0x45};
constexpr std::uint8_t kPmtVideo[] = {0x02, 0xb0, 0x24, 0x00, 0x01, 0xc1, 0x00, 0x00, 0xf0, 0x01, 0xf0, 0x0c, 0x05,
                                      0x04, 0x48, 0x44, 0x4d, 0x56, 0x88, 0x04, 0x0f, 0xff, 0xfc, 0xfc, 0x1b, 0xf0,
                                      0x11, 0xf0, 0x06, 0x28, 0x04, 0x42, 0xe0, 0x14, 0xbf, 0xaf, 0xce, 0xd3, 0x3f};
constexpr std::uint8_t kSit[] = {0x7f, 0xf0, 0x19, 0xff, 0xff, 0xc1, 0x00, 0x00, 0xf0, 0x0a, 0x63, 0x08, 0xc1, 0x5a,
                                 0xae, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x01, 0x80, 0x00, 0x34, 0x1e, 0xe7, 0x4e};

// Entry i is the CRC register after shifting byte i through it, top bit first. For i = 1 the
// register starts as 0x01000000, seven shifts bring it to 0x80000000, and the eighth pushes the
// bit out and leaves 0x04C11DB7.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t crc = i << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    table[i] = crc;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// Reads errno at the moment of the call, so nothing that may change errno can come between the
// failure and this.
std::string StrError() { return Platform::ErrnoText(errno); }

// Writes n bytes to fd, however many calls that takes. 0, or the errno of the failure.
int WriteAll(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, data, n);
    if (done < 0) {
      // A signal arrived before anything was written; the same bytes are tried again.
      if (errno == EINTR) continue;
      return errno;
    }
    // No progress and no errno: without this the loop would never end, so it is reported as an I/O
    // error.
    if (done == 0) return EIO;
    data += done;
    n -= static_cast<std::size_t>(done);
  }
  return 0;
}

// Writes out what the buffer holds; the bytes are gone either way (a file that refused
// them would refuse them again). 0, or the errno of the failure.
int Flush(TS_writer* tswriter) {
  const std::size_t n = tswriter->buffered;
  // Cleared before the write, so a failed flush leaves the buffer empty and the next packet starts
  // at its beginning.
  tswriter->buffered = 0;
  return n ? WriteAll(tswriter->output.fd, tswriter->buffer.get(), n) : 0;
}

// The place of the next packet: 188 bytes in the buffer (written out first when full),
// or the scratch packet when the writer has no buffer (CommitPacket writes it). Null
// after logging when there is no file or the buffer cannot be written out.
std::uint8_t* ReservePacket(TS_writer* tswriter, std::uint8_t (&scratch)[TS_PACKET_SIZE]) {
  if (tswriter == nullptr || tswriter->output.fd < 0) {
    LogTo(LogStream::Err, "### Error writing out TS packet data: %s\n", Platform::ErrnoText(EBADF).c_str());
    // Set after logging, since the logging may change errno and callers print it through StrError.
    errno = EBADF;
    return nullptr;
  }
  if (!tswriter->buffer) return scratch;
  // True when the buffer is completely full. Flushing here, before a new packet is built, means a
  // full buffer may stay unwritten until the next packet or the close.
  if (tswriter->buffered + TS_PACKET_SIZE > kFileBufferSize) {
    if (int err = Flush(tswriter)) {
      LogTo(LogStream::Err, "### Error writing out TS packet data: %s\n", Platform::ErrnoText(err).c_str());
      errno = err;  // the caller reports it too
      return nullptr;
    }
  }
  // The place is not counted yet. If the caller gives up before CommitPacket, the next reservation
  // returns the same address and overwrites it.
  return tswriter->buffer.get() + tswriter->buffered;
}

// Counts the packet built at ReservePacket's place. 1 after logging when an unbuffered
// packet could not be written.
int CommitPacket(TS_writer* tswriter, const std::uint8_t* packet) {
  // With a buffer, committing only moves the fill mark past the packet, so packets_written also
  // counts packets that have not reached the file.
  if (tswriter->buffer) {
    tswriter->buffered += TS_PACKET_SIZE;
  } else if (int err = WriteAll(tswriter->output.fd, packet, TS_PACKET_SIZE)) {
    LogTo(LogStream::Err, "### Error writing out TS packet data: %s\n", Platform::ErrnoText(err).c_str());
    errno = err;
    return 1;
  }
  tswriter->packets_written++;
  return 0;
}

void AppendCrc(std::vector<std::uint8_t>& section) {
  // The CRC goes in high byte first. In that order, running crc32_block over the section and its
  // CRC together gives 0, which CheckSection relies on.
  std::uint32_t crc = crc32_block(0xFFFFFFFFu, section.data(), static_cast<int>(section.size()));
  for (int shift = 24; shift >= 0; shift -= 8) section.push_back(static_cast<std::uint8_t>(crc >> shift));
}

// Section header fields shared by PAT and PMT: section_length goes into bytes 1-2 once
// the section is complete.
void PatchSectionLength(std::vector<std::uint8_t>& section, std::size_t length) {
  // The 0xB0 sets the flag bits that share this byte with the top four bits of the length. A
  // length of 13 gives the bytes B0 0D.
  section[1] = static_cast<std::uint8_t>(0xB0 | ((length >> 8) & 0x0F));
  section[2] = static_cast<std::uint8_t>(length & 0xFF);
}

// The checks every section we build goes through before the fixed one is written: fits
// the 12-bit length (at most 1021), its length field agrees, its CRC self-cancels.
int CheckSection(const char* what, const std::vector<std::uint8_t>& section) {
  // The length field counts what follows it, so the whole section is three bytes longer than the
  // value stored.
  int section_length = ((section[1] & 0x0F) << 8) | section[2];
  int total = static_cast<int>(section.size());
  if (total - 3 > 1021) {
    LogTo(LogStream::Err, "### %s section length %d is more than 1021\n", what, total - 3);
    return 1;
  }
  if (total != section_length + 3) {
    LogTo(LogStream::Err, "### %s length %d, section length+3 %d\n", what, total, section_length + 3);
    return 1;
  }
  if (crc32_block(0xFFFFFFFFu, section.data(), total) != 0) {
    LogTo(LogStream::Err, "### %s CRC does not self-cancel\n", what);
    return 1;
  }
  return 0;
}

// Writes one fixed section in one packet on pid.
int WriteSectionPacket(TS_writer* tswriter, std::uint32_t pid, const std::uint8_t* section, int section_len) {
  std::uint8_t hdr[TS_PACKET_SIZE];
  int hdr_len = 0;
  // The header comes back with its filler already added, so header and section together make
  // exactly 188 bytes.
  if (TS_program_packet_hdr(pid, section_len, hdr, &hdr_len)) return 1;
  return write_TS_packet_parts(tswriter, hdr, hdr_len, section, section_len, nullptr, 0, pid, 0, 0);
}

// Packs the 33-bit base, six reserved bits set to one (the 0x7E) and the 9-bit extension into six
// bytes. A base of 90000 with extension 0 gives 00 00 AF C8 7E 00.
void EncodePcr(std::uint8_t* out, std::uint64_t base, std::uint32_t extn) {
  out[0] = static_cast<std::uint8_t>(base >> 25);
  out[1] = static_cast<std::uint8_t>(base >> 17);
  out[2] = static_cast<std::uint8_t>(base >> 9);
  out[3] = static_cast<std::uint8_t>(base >> 1);
  out[4] = static_cast<std::uint8_t>(((base & 1) << 7) | 0x7E | ((extn >> 8) & 0x01));
  out[5] = static_cast<std::uint8_t>(extn & 0xFF);
}

// Names the time stamp for the log line in encode_pts_dts; the numbers are the guard bits that
// PES_header passes.
const char* GuardName(int guard_bits) {
  switch (guard_bits) {
    case 2:
      return "PTS alone";
    case 3:
      return "PTS before DTS";
    case 1:
      return "DTS after PTS";
    default:
      return "???";
  }
}

// 0xC0 to 0xDF are the MPEG audio streams; 0xBD is private stream 1, treated as audio here.
bool IsAudioStreamId(std::uint8_t id) { return (id >= 0xC0 && id <= 0xDF) || id == 0xBD; }
bool IsVideoStreamId(std::uint8_t id) { return id >= 0xE0 && id <= 0xEF; }

}  // namespace

void tswrite_reset_continuity_counters_for_tests() {
  for (int& cc : g_continuity_counter) cc = 0;
}

// Table-driven CRC, one byte a step. The caller gives the starting value, 0xFFFFFFFF for a
// section, and can pass a result back in to continue over a further block.
std::uint32_t crc32_block(std::uint32_t crc, const std::uint8_t* data, int count) {
  for (int i = 0; i < count; ++i) crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ data[i]) & 0xFF];
  return crc;
}

int tswrite_open(int output_kind, const char* name, const char* /*multicast_if*/, int /*port*/, int silent,
                 TS_writer** out) {
  if (out == nullptr) return 1;
  *out = nullptr;
  if (output_kind != TS_W_FILE) {
    LogTo(LogStream::Err, "### Unsupported TS output kind %d\n", output_kind);
    return 1;
  }
  auto* tswriter = new (std::nothrow) TS_writer;
  if (tswriter == nullptr) {
    LogTo(LogStream::Err, "### Unable to allocate space for TS_writer datastructure\n");
    return 1;
  }
  tswriter->output_kind = output_kind;
  tswriter->silent = silent;
  if (!silent) LogTo(LogStream::Out, "Writing to file %s\n", name ? name : "");
  int fd = -1;
  if (name == nullptr) {
    // open is never called without a name, so errno is set by hand to give the log line below a
    // reason.
    errno = EINVAL;
  } else {
    // An existing file is emptied. O_CLOEXEC keeps the descriptor from being inherited by programs
    // the process starts.
    fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (fd < 0) {
    LogTo(LogStream::Err, "### Unable to open output file %s: %s\n", name ? name : "", StrError().c_str());
    delete tswriter;
    return 1;
  }
  // Without a buffer every packet is written on its own: slower, still correct.
  tswriter->buffer.reset(new (std::nothrow) std::uint8_t[kFileBufferSize]);
  tswriter->output.fd = fd;
  *out = tswriter;
  return 0;
}

// Takes a complete packet and adds it unchanged; neither its sync byte nor its PID is looked at.
int tswrite_write(TS_writer* tswriter, const std::uint8_t (&packet)[TS_PACKET_SIZE], std::uint32_t /*pid*/,
                  int /*got_pcr*/, std::uint64_t /*pcr*/) {
  std::uint8_t scratch[TS_PACKET_SIZE];
  std::uint8_t* slot = ReservePacket(tswriter, scratch);
  if (slot == nullptr) return 1;
  std::memcpy(slot, packet, TS_PACKET_SIZE);
  return CommitPacket(tswriter, slot);
}

int tswrite_close(TS_writer* tswriter, int silent) {
  if (tswriter == nullptr) return 0;
  int result = 0;
  if (tswriter->output.fd >= 0) {
    int err = Flush(tswriter);
    // close runs even when the flush failed, so the descriptor is not leaked. The flush error
    // comes first and is kept; the error from close counts only when the flush went well.
    if (::close(tswriter->output.fd) != 0 && err == 0) err = errno;
    tswriter->output.fd = -1;
    if (err != 0) {
      LogTo(LogStream::Err, "### Error closing output: %s\n", Platform::ErrnoText(err).c_str());
      LogTo(LogStream::Err, "### Error closing output\n");
      errno = err;
      result = 1;
    }
  }
  // The stream is gone even when fclose failed, so the handle is freed either way.
  if (result == 0 && !silent) LogTo(LogStream::Out, "Output %d TS packets\n", tswriter->packets_written);
  delete tswriter;
  return result;
}

// Joins up to three pieces into one packet. Their lengths must add up to 188, because nothing is
// padded here, and a null piece is accepted only with length 0. Both checks come before
// ReservePacket, so a bad call does not touch the buffer.
int write_TS_packet_parts(TS_writer* tswriter, const std::uint8_t* part1, int part1_len, const std::uint8_t* part2,
                          int part2_len, const std::uint8_t* part3, int part3_len, std::uint32_t /*pid*/,
                          int /*got_pcr*/, std::uint64_t /*pcr*/) {
  bool parts_ok = part1_len >= 0 && part2_len >= 0 && part3_len >= 0 && (part1 || part1_len == 0) &&
                  (part2 || part2_len == 0) && (part3 || part3_len == 0);
  if (!parts_ok) {
    LogTo(LogStream::Err, "### TS packet parts of %d + %d + %d bytes are not valid\n", part1_len, part2_len, part3_len);
    return 1;
  }
  long total = long{part1_len} + part2_len + part3_len;
  if (total != TS_PACKET_SIZE) {
    LogTo(LogStream::Err, "### TS packet length is %ld, not 188 (composed of %d + %d + %d)\n", total, part1_len,
          part2_len, part3_len);
    return 1;
  }
  // The packet is put together where it is written from (one copy of the payload).
  std::uint8_t scratch[TS_PACKET_SIZE];
  std::uint8_t* packet = ReservePacket(tswriter, scratch);
  if (packet != nullptr) {
    if (part1_len) std::memcpy(packet, part1, static_cast<std::size_t>(part1_len));
    if (part2_len) std::memcpy(packet + part1_len, part2, static_cast<std::size_t>(part2_len));
    if (part3_len) std::memcpy(packet + part1_len + part2_len, part3, static_cast<std::size_t>(part3_len));
  }
  if (packet == nullptr || CommitPacket(tswriter, packet)) {
    // ReservePacket and CommitPacket both put errno back after their own logging, so this line
    // names the real cause.
    LogTo(LogStream::Err, "### Error writing out TS packet: %s\n", StrError().c_str());
    return 1;
  }
  return 0;
}

// Makes the front of a packet that holds one whole section. Four header bytes and the pointer byte
// leave 183 for filler and section. With 20 bytes of data the filler is 163 and the header length
// 168, and 168 + 20 = 188.
int TS_program_packet_hdr(std::uint32_t pid, int data_len, std::uint8_t (&TS_hdr)[TS_PACKET_SIZE], int* TS_hdr_len) {
  if (data_len > 183 || data_len < 0) {
    LogTo(LogStream::Err, "### PMT/PAT data for PID %02x is too long (%d > 183)", pid, data_len);
    return 1;
  }
  TS_hdr[0] = 0x47;
  // 0x40 marks the start of a section in this packet; the low five bits are the top of the 13-bit
  // PID.
  TS_hdr[1] = static_cast<std::uint8_t>(0x40 | ((pid >> 8) & 0x1F));
  TS_hdr[2] = static_cast<std::uint8_t>(pid & 0xFF);
  TS_hdr[3] = static_cast<std::uint8_t>(0x10 | NextContinuityCounter(pid));
  int filler = 183 - data_len;
  // The pointer byte tells the reader how many bytes to skip to reach the section. The filler
  // therefore sits in front, and the section ends at the last byte of the packet.
  TS_hdr[4] = static_cast<std::uint8_t>(filler);
  std::memset(TS_hdr + 5, 0xFF, static_cast<std::size_t>(filler));
  if (TS_hdr_len) *TS_hdr_len = 5 + filler;
  return 0;
}

// Starts a PMT description without streams, dropping what *pmt held before. When the PCR PID is
// out of range, *pmt is left as it was.
int build_pmt(std::uint32_t program_number, std::uint32_t version_number, std::uint32_t PCR_pid, TS_pmt* pmt) {
  if (!ProgramPidInRange(PCR_pid)) {
    LogTo(LogStream::Err,
          "### Error building PMT datastructure\n    PCR PID %04x is outside legal program stream range\n", PCR_pid);
    return 1;
  }
  *pmt = TS_pmt{};
  pmt->program_number = program_number;
  pmt->version_number = version_number;
  pmt->PCR_pid = PCR_pid;
  return 0;
}

// Streams appear in the section in the order they are added, each with no descriptors. The same
// PID given twice is not rejected.
int add_stream_to_pmt(TS_pmt* pmt, std::uint32_t elementary_PID, std::uint8_t stream_type) {
  if (!ProgramPidInRange(elementary_PID)) {
    LogTo(LogStream::Err,
          "### Error adding stream to PMT\n    Elementary PID %04x is outside legal program stream range\n",
          elementary_PID);
    return 1;
  }
  pmt->streams.push_back(TS_pmt_stream{stream_type, elementary_PID, {}});
  return 0;
}

// Builds a section from the arguments only to check it; the packet sent carries kPat whatever
// prog_list holds. The arguments therefore decide between success and failure, not the bytes
// written. Each program takes four bytes, so the check passes for up to 253 programs.
int write_pat(TS_writer* tswriter, std::uint32_t transport_stream_id, const TS_program_list& prog_list) {
  std::vector<std::uint8_t> section = {0x00,
                                       0xB0,
                                       0x00,
                                       static_cast<std::uint8_t>(transport_stream_id >> 8),
                                       static_cast<std::uint8_t>(transport_stream_id),
                                       0xC1,
                                       0x00,
                                       0x00};
  for (const auto& program : prog_list) {
    section.push_back(static_cast<std::uint8_t>(program.program_number >> 8));
    section.push_back(static_cast<std::uint8_t>(program.program_number));
    section.push_back(static_cast<std::uint8_t>(0xE0 | ((program.pid >> 8) & 0x1F)));
    section.push_back(static_cast<std::uint8_t>(program.pid));
  }
  // Adds the four CRC bytes still to come and takes off the three bytes up to the end of the
  // length field. One program makes 12 bytes here, so the length is 13 and the finished section
  // has 16.
  PatchSectionLength(section, section.size() + 4 - 3);
  AppendCrc(section);
  if (CheckSection("PAT", section)) return 1;
  return WriteSectionPacket(tswriter, TS_PAT_PID, kPat, sizeof kPat);
}

// Checks the PIDs and a section built from pmt, then sends the fixed PMT for the variant and the
// SIT after it. As with the PAT, the contents of pmt do not reach the file, so its streams and the
// variant have to be kept in step by the caller.
int write_pmt(TS_writer* tswriter, std::uint32_t pmt_pid, const TS_pmt& pmt, int variant) {
  if (!ProgramPidInRange(pmt_pid)) {
    LogTo(LogStream::Err, "### PMT PID %03x is outside legal range\n", pmt_pid);
    return 1;
  }
  for (std::size_t i = 0; i < pmt.streams.size(); ++i) {
    // A PID carries either the table or a stream; sharing one would mix sections with PES data.
    if (pmt.streams[i].elementary_PID == pmt_pid) {
      LogTo(LogStream::Err, "### PMT PID and program %d PID are both %03x\n", static_cast<int>(i), pmt_pid);
      return 1;
    }
  }
  // The twelve bytes before the descriptors. The version sits in bits 1 to 5 of its byte, and the
  // lowest bit, set by 0xC1, marks the table as currently valid. PIDs and lengths are split into
  // high and low bytes with the reserved bits set to one.
  std::vector<std::uint8_t> section = {0x02,
                                       0xB0,
                                       0x00,
                                       static_cast<std::uint8_t>(pmt.program_number >> 8),
                                       static_cast<std::uint8_t>(pmt.program_number),
                                       static_cast<std::uint8_t>(0xC1 | ((pmt.version_number & 0x1F) << 1)),
                                       0x00,
                                       0x00,
                                       static_cast<std::uint8_t>(0xE0 | ((pmt.PCR_pid >> 8) & 0x1F)),
                                       static_cast<std::uint8_t>(pmt.PCR_pid),
                                       static_cast<std::uint8_t>(0xF0 | ((pmt.program_info.size() >> 8) & 0x0F)),
                                       static_cast<std::uint8_t>(pmt.program_info.size())};
  section.insert(section.end(), pmt.program_info.begin(), pmt.program_info.end());
  for (const auto& stream : pmt.streams) {
    section.push_back(stream.stream_type);
    section.push_back(static_cast<std::uint8_t>(0xE0 | ((stream.elementary_PID >> 8) & 0x1F)));
    section.push_back(static_cast<std::uint8_t>(stream.elementary_PID));
    section.push_back(static_cast<std::uint8_t>(0xF0 | ((stream.ES_info.size() >> 8) & 0x0F)));
    section.push_back(static_cast<std::uint8_t>(stream.ES_info.size()));
    section.insert(section.end(), stream.ES_info.begin(), stream.ES_info.end());
  }
  PatchSectionLength(section, section.size() + 4 - 3);
  AppendCrc(section);
  if (CheckSection("PMT", section)) return 1;

  // The video table is the default, so any variant other than 0 and 1 selects it.
  const std::uint8_t* fixed = kPmtVideo;
  int fixed_len = sizeof kPmtVideo;
  if (variant == 0) {
    fixed = kPmtAudioVideo;
    fixed_len = sizeof kPmtAudioVideo;
  } else if (variant == 1) {
    fixed = kPmtAudio;
    fixed_len = sizeof kPmtAudio;
  }
  if (WriteSectionPacket(tswriter, pmt_pid, fixed, fixed_len)) return 1;
  // If this one fails, the PMT has already been committed and stays in the output.
  return WriteSectionPacket(tswriter, TS_SIT_PID, kSit, sizeof kSit);
}

int write_pat_and_pmt(TS_writer* tswriter, std::uint32_t transport_stream_id, const TS_program_list& prog_list,
                      std::uint32_t pmt_pid, const TS_pmt& pmt, int variant) {
  // The PAT goes first because a reader needs it to find the PID of the PMT.
  if (write_pat(tswriter, transport_stream_id, prog_list)) return 1;
  return write_pmt(tswriter, pmt_pid, pmt, variant);
}

// Gathers the arguments into a one-entry program list and a PMT, then writes PAT, PMT and SIT. The
// count and the PIDs of the streams are checked before the first packet is built, so a bad
// argument there writes nothing.
int write_TS_program_data2(TS_writer* tswriter, std::uint32_t transport_stream_id, std::uint32_t program_number,
                           std::uint32_t pmt_pid, std::uint32_t pcr_pid, int num_progs,
                           std::span<const std::uint32_t> prog_pid, std::span<const std::uint8_t> prog_type,
                           int variant) {
  // The negative test comes first, because a negative count cast to size_t would become huge.
  // Spans longer than num_progs are accepted and their extra entries ignored.
  if (num_progs < 0 || static_cast<std::size_t>(num_progs) > prog_pid.size() ||
      static_cast<std::size_t>(num_progs) > prog_type.size()) {
    LogTo(LogStream::Err, "### Error adding stream to PMT\n    %d streams given, %zu PIDs and %zu types\n", num_progs,
          prog_pid.size(), prog_type.size());
    return 1;
  }
  TS_program_list prog_list = {TS_program_entry{program_number, pmt_pid}};
  TS_pmt pmt;
  if (build_pmt(program_number, 0, pcr_pid, &pmt)) return 1;
  for (int i = 0; i < num_progs; ++i) {
    if (add_stream_to_pmt(&pmt, prog_pid[static_cast<std::size_t>(i)], prog_type[static_cast<std::size_t>(i)])) {
      return 1;
    }
  }
  return write_pat_and_pmt(tswriter, transport_stream_id, prog_list, pmt_pid, pmt, variant);
}

// Writes a packet that has only an adaptation field and no payload. Such a packet does not advance
// the continuity counter, so NextContinuityCounter is not called here.
int write_TS_packet_with_pcr(TS_writer* tswriter, std::uint32_t pid, std::uint8_t stream_id, int got_pcr,
                             std::uint64_t pcr_base, std::uint32_t pcr_extn) {
  if (!ProgramPidInRange(pid)) {
    LogTo(LogStream::Err, "### PID %03x is outside legal program stream range", pid);
    return 1;
  }
  std::uint8_t packet[TS_PACKET_SIZE];
  packet[0] = 0x47;
  packet[1] = static_cast<std::uint8_t>((pid >> 8) & 0x1F);
  packet[2] = static_cast<std::uint8_t>(pid & 0xFF);
  // The caller supplies this whole byte: the adaptation and payload flags as well as the counter.
  // With 0x20 there is an adaptation field, no payload, and a counter of 0.
  packet[3] = stream_id;
  packet[4] = 183;  // the adaptation field fills the packet
  // Four header bytes, the field's length and its flags. A PCR adds six more, which leaves 176
  // bytes of stuffing instead of 182.
  int used = 6;
  if (got_pcr) {
    packet[5] = 0x10;
    EncodePcr(packet + 6, pcr_base, pcr_extn);
    used = 12;
  } else {
    packet[5] = 0x00;
  }
  std::memset(packet + used, 0xFF, static_cast<std::size_t>(TS_PACKET_SIZE - used));
  return write_TS_packet_parts(tswriter, packet, TS_PACKET_SIZE, nullptr, 0, nullptr, 0, pid, got_pcr,
                               pcr_base * 300 + pcr_extn);
}

// Spreads a 33-bit time over five bytes in groups of 3, 15 and 15 bits, each followed by a marker
// bit of 1, with the guard bits in the top half of the first byte. The value 90000 with guard bits
// 2 gives 21 00 05 BF 21.
void encode_pts_dts(std::uint8_t (&data)[5], int guard_bits, std::uint64_t value) {
  if (value > kMaxPts) {
    // Brings an oversized value into the range 1 to kMaxPts. 2 to the power of 33 becomes 1, not
    // 0.
    std::uint64_t reduced = ((value - (kMaxPts + 1)) % kMaxPts) + 1;
    LogTo(LogStream::Err, "!!! value %llu for %s is more than %llu - reduced to %llu\n",
          static_cast<unsigned long long>(value), GuardName(guard_bits), static_cast<unsigned long long>(kMaxPts),
          static_cast<unsigned long long>(reduced));
    value = reduced;
  }
  data[0] = static_cast<std::uint8_t>((guard_bits << 4) | ((value >> 29) & 0x0E) | 1);
  data[1] = static_cast<std::uint8_t>(value >> 22);
  data[2] = static_cast<std::uint8_t>(((value >> 14) & 0xFE) | 1);
  data[3] = static_cast<std::uint8_t>(value >> 7);
  data[4] = static_cast<std::uint8_t>(((value << 1) & 0xFE) | 1);
}

// Fills in the PES header and reports its length: 9 bytes without times, 14 with one time, 19 with
// a PTS and a different DTS, and 20 when a video delimiter follows a single time. The length bytes
// 4 and 5 are written last, once the header's size is known.
int PES_header(int data_len, std::uint8_t stream_id, int got_pts, std::uint64_t pts, int got_dts, std::uint64_t dts,
               std::uint8_t (&PES_hdr)[PES_HEADER_MAX_LEN], int* PES_hdr_len, int key_frame) {
  if (data_len < 0) {
    LogTo(LogStream::Err, "### PES data length %d is negative\n", data_len);
    return 1;
  }
  PES_hdr[0] = 0x00;
  PES_hdr[1] = 0x00;
  PES_hdr[2] = 0x01;
  PES_hdr[3] = stream_id;
  PES_hdr[6] = IsAudioStreamId(stream_id) ? 0x84 : 0x80;  // audio: data aligned
  int len = 9;
  if (got_pts && got_dts && pts != dts) {
    PES_hdr[7] = 0xC0;
    // Byte 8 counts the optional header bytes after it, here two time stamps of five bytes each.
    PES_hdr[8] = 10;
    std::uint8_t field[5];
    encode_pts_dts(field, 3, pts);
    std::memcpy(PES_hdr + 9, field, 5);
    encode_pts_dts(field, 1, dts);
    std::memcpy(PES_hdr + 14, field, 5);
    len = 19;
  } else if (!got_pts && !got_dts) {
    PES_hdr[7] = 0x00;
    PES_hdr[8] = 0;
  } else {
    // PTS equal to DTS (or only one of them): the presentation time alone.
    PES_hdr[7] = 0x80;
    PES_hdr[8] = 5;
    std::uint8_t field[5];
    encode_pts_dts(field, 2, got_pts ? pts : dts);
    std::memcpy(PES_hdr + 9, field, 5);
    len = 14;
    // The delimiter is already stream data, so byte 8 stays 5 and does not count it. It is added
    // only in this branch: video with differing times, or with none, gets no delimiter.
    if (IsVideoStreamId(stream_id)) {
      // An H.264 access unit delimiter, so that every PES starts an access unit.
      const std::uint8_t aud[] = {0x00, 0x00, 0x00, 0x01, 0x09, static_cast<std::uint8_t>(key_frame ? 0x10 : 0x30)};
      std::memcpy(PES_hdr + 14, aud, sizeof aud);
      len = 20;
    }
  }
  // Counts the bytes after the length field, which ends at byte 5. With 1000 bytes of audio and
  // one time stamp it is 1000 + 8 = 1008, stored as 03 F0.
  long packet_length = long{data_len} + (len - 6);
  // The field has 16 bits. With a 14-byte header, 65527 data bytes still fit as 65535; one more
  // gives 65536, and 0 is stored instead.
  if (data_len > 0xFFFF || packet_length >= 0x10000) packet_length = 0;  // unbounded (video only)
  PES_hdr[4] = static_cast<std::uint8_t>(packet_length >> 8);
  PES_hdr[5] = static_cast<std::uint8_t>(packet_length & 0xFF);
  if (PES_hdr_len) *PES_hdr_len = len;
  return 0;
}

// Splits a PES header and its data into packets. With a 14-byte header, 400 data bytes and a PCR,
// the first packet takes 162 data bytes, the second 184, and the last 54 behind stuffing. The
// whole header must fit in the first packet, since later ones take data only.
int write_some_TS_PES_packet(TS_writer* tswriter, const std::uint8_t* pes_hdr, int pes_hdr_len,
                             const std::uint8_t* data, int data_len, int start, int set_pusi, std::uint32_t pid,
                             std::uint8_t /*stream_id*/, int got_pcr, std::uint64_t pcr_base, std::uint32_t pcr_extn) {
  if (!ProgramPidInRange(pid)) {
    LogTo(LogStream::Err, "### PID %03x is outside legal program stream range", pid);
    return 1;
  }
  bool with_pcr = start && got_pcr;
  // A PCR costs eight of the 184 bytes after the packet header: the adaptation field's length, its
  // flags and the six PCR bytes.
  int first_room = with_pcr ? 176 : 184;
  if (pes_hdr_len < 0 || data_len < 0 || pes_hdr_len > first_room || (pes_hdr_len && !pes_hdr) || (data_len && !data)) {
    LogTo(LogStream::Err, "### PES header of %d bytes and data of %d bytes cannot be packetised\n", pes_hdr_len,
          data_len);
    return 1;
  }
  if (pes_hdr_len == 0 && data_len == 0) return 0;

  const std::uint8_t* next = data;
  int left = data_len;
  bool first = true;
  // Testing first lets a header without data still go out as one packet.
  while (first || left > 0) {
    // The header part: 4 bytes, then the adaptation field (PCR and/or stuffing) that
    // makes header part + payload exactly one packet. Each packet is built where it is
    // written from.
    int head_len = first ? pes_hdr_len : 0;
    bool pcr_here = first && with_pcr;
    int room = (pcr_here ? 176 : 184) - head_len;
    int take = left < room ? left : room;
    int payload = head_len + take;
    int cc = NextContinuityCounter(pid);
    std::uint8_t scratch[TS_PACKET_SIZE];
    std::uint8_t* hdr = ReservePacket(tswriter, scratch);
    if (hdr == nullptr) {
      LogTo(LogStream::Err, "### Error writing out TS packet: %s\n", StrError().c_str());
      return 1;
    }
    hdr[0] = 0x47;
    hdr[1] = static_cast<std::uint8_t>(((first && set_pusi) ? 0x40 : 0x00) | ((pid >> 8) & 0x1F));
    hdr[2] = static_cast<std::uint8_t>(pid & 0xFF);
    int hdr_len = 4;
    // A full payload needs no adaptation field, so byte 3 has only the payload flag; otherwise
    // 0x30 announces both.
    if (payload == 184) {
      hdr[3] = static_cast<std::uint8_t>(0x10 | cc);
    } else {
      hdr[3] = static_cast<std::uint8_t>(0x30 | cc);
      // The length byte does not count itself. A payload of 183 gives 0, and that byte alone fills
      // the gap. The last packet of the example above, with 54 bytes, gives 129: one flags byte
      // and 128 of stuffing. With a PCR the payload is at most 176, so the field has at least the
      // seven bytes that flags and PCR need.
      int af_len = 183 - payload;
      hdr[4] = static_cast<std::uint8_t>(af_len);
      hdr_len = 5;
      if (af_len > 0) {
        hdr[5] = pcr_here ? 0x10 : 0x00;
        hdr_len = 6;
        if (pcr_here) {
          EncodePcr(hdr + 6, pcr_base, pcr_extn);
          hdr_len = 12;
        }
        std::memset(hdr + hdr_len, 0xFF, static_cast<std::size_t>(5 + af_len - hdr_len));
        // The payload starts right after the field, so hdr_len + payload is 188 in each case.
        hdr_len = 5 + af_len;
      }
    }
    if (head_len) std::memcpy(hdr + hdr_len, pes_hdr, static_cast<std::size_t>(head_len));
    if (take) std::memcpy(hdr + hdr_len + head_len, next, static_cast<std::size_t>(take));
    if (CommitPacket(tswriter, hdr)) {
      LogTo(LogStream::Err, "### Error writing out TS packet: %s\n", StrError().c_str());
      return 1;
    }
    next += take;
    left -= take;
    first = false;
  }
  return 0;
}

// Wraps one block of stream data in a PES header and sends it as a complete PES, with the start
// flag on its first packet. With data_len 0 the header still goes out on its own.
int write_ES_as_TS_PES_packet_with_pts_dts(TS_writer* tswriter, const std::uint8_t* data, int data_len,
                                           std::uint32_t pid, std::uint8_t stream_id, int got_pts, std::uint64_t pts,
                                           int got_dts, std::uint64_t dts, int key_frame) {
  if (!ProgramPidInRange(pid)) {
    LogTo(LogStream::Err, "### PID %03x is outside legal program stream range", pid);
    return 1;
  }
  std::uint8_t pes_hdr[PES_HEADER_MAX_LEN];
  int pes_hdr_len = 0;
  if (PES_header(data_len, stream_id, got_pts, pts, got_dts, dts, pes_hdr, &pes_hdr_len, key_frame)) return 1;
  // got_dts and dts are passed a second time as the PCR flag and base, so a PCR is written
  // whenever a DTS is given, even if PES_header left the DTS out because it equals the PTS.
  return write_some_TS_PES_packet(tswriter, pes_hdr, pes_hdr_len, data, data_len, 1, 1, pid, stream_id, got_dts, dts,
                                  0);
}
