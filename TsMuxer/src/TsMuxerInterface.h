#pragma once
// The segmenter's face of the transport stream writer. No state: every method forwards
// to the writer's functions and returns 0 for success and -1 for failure (the two PES
// methods: 0 or 1).
#include <cstdint>
#include <span>

#include "TsMuxer/src/TsWriter.h"

class TsMuxerInterface {
 public:
  // Opens fileName as a new transport stream file into *out (null on failure).
  int TSWriterInit(TS_writer** out, const char* fileName);
  // Closes the file and frees the handle; a null handle is a success.
  int TSWriterUninit(TS_writer* tsWriter);
  // Writes PAT, PMT and SIT for numProgs streams (progPids with their progType stream
  // types); streamType picks the table variant (0 audio and video, 1 audio, else video).
  // The program always is transport stream 1, program 1, PMT PID 0x0100, PCR PID 0x1001:
  // streamId, programNumber, pmtPid and pcrPid are not used.
  int WriteTSProgramData(TS_writer* tsWriter, std::uint32_t streamId, std::uint32_t programNumber, std::uint32_t pmtPid,
                         std::uint32_t pcrPid, int numProgs, std::span<const std::uint32_t> progPids,
                         std::span<const std::uint8_t> progType, int streamType);
  // A clock reference packet on pid; streamId is the packet's fourth byte (0x20).
  int WriteTSPacketWithPcr(TS_writer* tsWriter, std::uint32_t pid, std::uint8_t streamId, int gotPcr,
                           std::uint64_t pcrBase, std::uint32_t pcrExtn);
  // One ADTS frame as one audio PES (PTS = DTS = pts, 90 kHz) with a PCR. 0 or 1.
  int WriteTSPacketWithAAC(const std::uint8_t* data, int len, TS_writer* tsWriter, std::uint32_t audioPid,
                           std::uint64_t pts);
  // One H.264 access unit as one video PES behind an access unit delimiter. 0 or 1.
  int WriteTSPacketWithH264(const std::uint8_t* data, int len, int isIdr, TS_writer* tsWriter, std::uint32_t videoPid,
                            std::uint64_t pts);
};
