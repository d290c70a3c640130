/*
 * Maps calls for opening a file, writing its tables, clock packets and audio or video frames onto
 * the TsWriter functions. The handle that TSWriterInit stores is passed to the other methods and
 * is freed by TSWriterUninit. Nothing here enforces an order, so the caller decides when tables
 * are repeated between frames.
 */
#include "TsMuxer/src/TsMuxerInterface.h"

int TsMuxerInterface::TSWriterInit(TS_writer** out, const char* fileName) {
  if (out == nullptr) return -1;
  return tswrite_open(TS_W_FILE, fileName, nullptr, 0, 0, out) ? -1 : 0;
}

// The 0 is the silent flag, so a successful close logs the packet count.
int TsMuxerInterface::TSWriterUninit(TS_writer* tsWriter) { return tswrite_close(tsWriter, 0) ? -1 : 0; }

int TsMuxerInterface::WriteTSProgramData(TS_writer* tsWriter, std::uint32_t /*streamId*/,
                                         std::uint32_t /*programNumber*/, std::uint32_t /*pmtPid*/,
                                         std::uint32_t /*pcrPid*/, int numProgs,
                                         std::span<const std::uint32_t> progPids,
                                         std::span<const std::uint8_t> progType, int streamType) {
  return write_TS_program_data2(tsWriter, 1, 1, TS_PMT_PID, TS_PCR_PID, numProgs, progPids, progType, streamType) ? -1
                                                                                                                  : 0;
}

int TsMuxerInterface::WriteTSPacketWithPcr(TS_writer* tsWriter, std::uint32_t pid, std::uint8_t streamId, int gotPcr,
                                           std::uint64_t pcrBase, std::uint32_t pcrExtn) {
  return write_TS_packet_with_pcr(tsWriter, pid, streamId, gotPcr, pcrBase, pcrExtn) ? -1 : 0;
}

int TsMuxerInterface::WriteTSPacketWithAAC(const std::uint8_t* data, int len, TS_writer* tsWriter,
                                           std::uint32_t audioPid, std::uint64_t pts) {
  // Passing pts as both times has two effects: equal times put only a PTS in the PES header, while
  // the DTS flag makes the first packet carry a PCR with the same value.
  return write_ES_as_TS_PES_packet_with_pts_dts(tsWriter, data, len, audioPid, PES_STREAM_ID_AUDIO, 1, pts, 1, pts, 0);
}

int TsMuxerInterface::WriteTSPacketWithH264(const std::uint8_t* data, int len, int isIdr, TS_writer* tsWriter,
                                            std::uint32_t videoPid, std::uint64_t pts) {
  // isIdr ends up choosing the picture type byte of the access unit delimiter in PES_header.
  return write_ES_as_TS_PES_packet_with_pts_dts(tsWriter, data, len, videoPid, PES_STREAM_ID_VIDEO, 1, pts, 1, pts,
                                                isIdr);
}
