#pragma once
// Fixed-size circular byte store between one writing and one reading thread.
// Byte-stream mode (RB_Write_X, RB_Read_X, RB_GetFirst_XB) moves raw bytes; record mode
// (RB_Write_X2, RB_Read_X2, RB_GetLen_X) stores length-prefixed records read back whole.
// One buffer is used in one mode only. Nothing blocks: no room or no data is a failure.
#include <cstdint>
#include <memory>
#include <mutex>

class CQD_Net_RingBuffer {
 public:
  CQD_Net_RingBuffer();  // no storage until RB_Init
  ~CQD_Net_RingBuffer();
  CQD_Net_RingBuffer(const CQD_Net_RingBuffer&) = delete;
  CQD_Net_RingBuffer& operator=(const CQD_Net_RingBuffer&) = delete;

  // Allocates capacity zeroed bytes (capacity must be non-zero). False if that fails.
  bool RB_Init(std::uint32_t capacity);
  // Frees the storage; the buffer then behaves as one without storage.
  void RB_Destroy();
  // Drops everything unread (safe from a third thread).
  void RB_Clear();

  std::uint32_t RB_MAXSize() const;
  // Bytes that can be read; 0 (and a log line) without storage.
  std::uint32_t RB_MaxReadSize();
  // Free bytes (an empty buffer reports its capacity); 0 (and a log line) without storage.
  std::uint32_t RB_MaxWriteSize();

  // Byte stream: stores n bytes; n must be smaller than the free bytes.
  bool RB_Write_X(const void* data, std::uint32_t n, std::uint32_t* written = nullptr);
  // Byte stream: removes and copies exactly n bytes.
  bool RB_Read_X(void* dst, std::uint32_t n);
  // Byte stream: copies the next n bytes without removing them.
  bool RB_GetFirst_XB(void* dst, std::uint32_t n);

  // Record: stores one record of len bytes; *used gets the bytes it occupies.
  bool RB_Write_X2(const void* data, std::uint32_t len, std::uint32_t* used = nullptr);
  // Record: removes one record and copies its data; *len gets its length. A record longer
  // than dstCapacity is dropped whole (with a log line) instead of overrunning dst.
  bool RB_Read_X2(void* dst, std::uint32_t dstCapacity, std::uint32_t* len);
  // Record: data length of the record at the read position; 0 when empty or no storage.
  std::uint32_t RB_GetLen_X();

 private:
  std::uint32_t ReadableLocked() const;
  std::uint32_t WritableLocked() const;
  void CopyIn(std::uint32_t pos, const std::uint8_t* src, std::uint32_t n);
  void CopyOut(std::uint32_t pos, std::uint8_t* dst, std::uint32_t n) const;

  std::unique_ptr<std::uint8_t[]> m_pRB;
  std::uint32_t m_ulWritePos = 0;
  std::uint32_t m_ulReadPos = 0;
  std::uint32_t m_ulSize = 0;
  mutable std::mutex m_hCondition;
};
