#pragma once
// The transport stream writer: H.264 and AAC access units as 188-byte MPEG-2 transport
// packets (ISO/IEC 13818-1) with fixed program tables, PES headers and clock references,
// written into one regular file per TS_writer.
//
// Every function returns 0 on success and 1 on failure; each failure prints one "###"
// line on the error stream. The continuity counters (one per PID) are process-wide and
// go on from one file to the next; only one thread writes at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

constexpr int TS_PACKET_SIZE = 188;
// The longest PES header PES_header builds (PTS, DTS and room to spare).
constexpr int PES_HEADER_MAX_LEN = 32;

// PIDs, stream types and PES stream ids of the one program we write.
constexpr std::uint32_t TS_PAT_PID = 0x0000;
constexpr std::uint32_t TS_SIT_PID = 0x001F;
constexpr std::uint32_t TS_PMT_PID = 0x0100;
constexpr std::uint32_t TS_PCR_PID = 0x1001;
constexpr std::uint32_t TS_VIDEO_PID = 0x1011;
constexpr std::uint32_t TS_AUDIO_PID = 0x1100;
constexpr std::uint8_t TS_STREAM_TYPE_H264 = 0x1B;
constexpr std::uint8_t TS_STREAM_TYPE_AAC_ADTS = 0x0F;
constexpr std::uint8_t PES_STREAM_ID_VIDEO = 0xE0;
constexpr std::uint8_t PES_STREAM_ID_AUDIO = 0xC0;

// Output kinds; a regular file is the only one the writer opens.
constexpr int TS_W_FILE = 2;

union TS_writer_output {
  int fd;  // the open file (-1: none)
  int socket;
};

// Packets are built in place in the writer's buffer and reach the file in writes of the
// whole buffer: 1024 packets (188 KiB), so a segment costs a handful of write calls.
constexpr std::size_t TS_WRITER_BUFFER_PACKETS = 1024;

// One open transport stream output (created by tswrite_open, freed by tswrite_close).
struct TS_writer {
  int output_kind = TS_W_FILE;
  TS_writer_output output{-1};
  int packets_written = 0;
  int silent = 0;  // 0: print the opening and closing progress lines
  // Packets not yet written to the file (none: each packet is written at once).
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t buffered = 0;  // bytes in buffer
};

// The program association list: program number -> program map PID.
struct TS_program_entry {
  std::uint32_t program_number = 0;
  std::uint32_t pid = 0;
};
using TS_program_list = std::vector<TS_program_entry>;

// One elementary stream of a program map.
struct TS_pmt_stream {
  std::uint8_t stream_type = 0;
  std::uint32_t elementary_PID = 0;
  std::vector<std::uint8_t> ES_info;  // descriptors
};

// The description a program map section is built from.
struct TS_pmt {
  std::uint32_t program_number = 0;
  std::uint32_t version_number = 0;
  std::uint32_t PCR_pid = 0;
  std::vector<std::uint8_t> program_info;  // descriptors
  std::vector<TS_pmt_stream> streams;
};

// Opens a file output ("wb": created or truncated). On success *out is the new handle;
// on failure *out is null. multicast_if and port are for network kinds and not used.
int tswrite_open(int output_kind, const char* name, const char* multicast_if, int port, int silent, TS_writer** out);
// Writes one whole packet and counts it. pid, got_pcr and pcr are not used for files.
int tswrite_write(TS_writer* tswriter, const std::uint8_t (&packet)[TS_PACKET_SIZE], std::uint32_t pid, int got_pcr,
                  std::uint64_t pcr);
// Closes the file and frees the handle (also when closing fails). A null handle is a success.
int tswrite_close(TS_writer* tswriter, int silent);

// Writes the program tables (PAT, PMT of the variant, SIT) after checking the program:
// PCR PID and every elementary PID in 16..8190, num_progs entries of prog_pid/prog_type.
// Variant 0: audio and video; 1: audio only; anything else: video only.
int write_TS_program_data2(TS_writer* tswriter, std::uint32_t transport_stream_id, std::uint32_t program_number,
                           std::uint32_t pmt_pid, std::uint32_t pcr_pid, int num_progs,
                           std::span<const std::uint32_t> prog_pid, std::span<const std::uint8_t> prog_type,
                           int variant);
int write_pat_and_pmt(TS_writer* tswriter, std::uint32_t transport_stream_id, const TS_program_list& prog_list,
                      std::uint32_t pmt_pid, const TS_pmt& pmt, int variant);
// Checks the association section built from prog_list, then writes the fixed one on PID 0.
int write_pat(TS_writer* tswriter, std::uint32_t transport_stream_id, const TS_program_list& prog_list);
// Checks the map section built from pmt, then writes the fixed one of the variant on
// pmt_pid and the fixed selection information section on PID 0x001F.
int write_pmt(TS_writer* tswriter, std::uint32_t pmt_pid, const TS_pmt& pmt, int variant);

// Fills in a program description (PCR PID must lie in 16..8190).
int build_pmt(std::uint32_t program_number, std::uint32_t version_number, std::uint32_t PCR_pid, TS_pmt* pmt);
// Adds a stream without descriptors (PID must lie in 16..8190).
int add_stream_to_pmt(TS_pmt* pmt, std::uint32_t elementary_PID, std::uint8_t stream_type);

// The header of a packet that carries one whole section of data_len (<= 183) bytes: the
// pointer field skips the 0xFF filler so that the section ends at the packet's end.
// Increments the PID's continuity counter.
int TS_program_packet_hdr(std::uint32_t pid, int data_len, std::uint8_t (&TS_hdr)[TS_PACKET_SIZE], int* TS_hdr_len);

// A clock reference packet: adaptation field only, the fourth header byte as given
// (0x20: no payload, counter 0). The PID's counter is left alone. PID in 16..8190.
int write_TS_packet_with_pcr(TS_writer* tswriter, std::uint32_t pid, std::uint8_t stream_id, int got_pcr,
                             std::uint64_t pcr_base, std::uint32_t pcr_extn);

// One access unit as one PES packet, cut into as many transport packets as it needs.
// got_dts also asks for a PCR (base = dts) in the first packet. key_frame picks the
// access unit delimiter written into a video PES header.
int write_ES_as_TS_PES_packet_with_pts_dts(TS_writer* tswriter, const std::uint8_t* data, int data_len,
                                           std::uint32_t pid, std::uint8_t stream_id, int got_pts, std::uint64_t pts,
                                           int got_dts, std::uint64_t dts, int key_frame);
// Builds the PES header for data_len bytes of data into PES_hdr (*PES_hdr_len bytes).
int PES_header(int data_len, std::uint8_t stream_id, int got_pts, std::uint64_t pts, int got_dts, std::uint64_t dts,
               std::uint8_t (&PES_hdr)[PES_HEADER_MAX_LEN], int* PES_hdr_len, int key_frame);
// Encodes a 33-bit time stamp with its 4 guard bits (2: PTS alone, 3: PTS before DTS,
// 1: DTS after PTS). Larger values are reduced first, with a "!!!" line.
void encode_pts_dts(std::uint8_t (&data)[5], int guard_bits, std::uint64_t value);
// Packetises a PES header and its data on pid: the first packet starts the payload unit
// (when set_pusi) and, when start and got_pcr, carries the PCR; the last one ends with
// the last data byte (stuffing goes into the adaptation field).
int write_some_TS_PES_packet(TS_writer* tswriter, const std::uint8_t* pes_hdr, int pes_hdr_len,
                             const std::uint8_t* data, int data_len, int start, int set_pusi, std::uint32_t pid,
                             std::uint8_t stream_id, int got_pcr, std::uint64_t pcr_base, std::uint32_t pcr_extn);
// Composes one packet from three parts (lengths >= 0, adding up to 188) and writes it.
int write_TS_packet_parts(TS_writer* tswriter, const std::uint8_t* part1, int part1_len, const std::uint8_t* part2,
                          int part2_len, const std::uint8_t* part3, int part3_len, std::uint32_t pid, int got_pcr,
                          std::uint64_t pcr);

// CRC-32/MPEG-2 over count bytes, continuing from crc (0xFFFFFFFF to start; no final
// inversion): a section followed by its CRC gives 0.
std::uint32_t crc32_block(std::uint32_t crc, const std::uint8_t* data, int count);

// Tests only: sets every continuity counter back to 0, the state a new process starts in.
void tswrite_reset_continuity_counters_for_tests();
