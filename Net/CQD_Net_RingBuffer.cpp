/*
 * Keeps a byte queue in one circular array for writers and readers on different threads: each RB_
 * method takes the lock itself, and the Locked and Copy helpers expect it to be held. Equal
 * positions mean empty, so a write must leave at least one byte free. RB_Write_X and RB_Read_X
 * move plain bytes, RB_Write_X2 and RB_Read_X2 whole records. Nothing in the storage tells the two
 * kinds apart, so a reader must match its writer. Transfers fail until RB_Init has provided
 * storage.
 */
#include "Net/CQD_Net_RingBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Platform/Log.h"

namespace {
// The length word plus len rounded up to a multiple of 4: 5 gives 4 + 8 = 12. In 64 bits the sum
// cannot wrap for any 32-bit length.
constexpr std::uint64_t RecordSize(std::uint64_t len) { return 4 + ((len + 3) & ~std::uint64_t{3}); }
}  // namespace

CQD_Net_RingBuffer::CQD_Net_RingBuffer() = default;
CQD_Net_RingBuffer::~CQD_Net_RingBuffer() = default;

bool CQD_Net_RingBuffer::RB_Init(std::uint32_t capacity) {
  if (capacity == 0) return false;
  // Allocated before the lock is taken and without exceptions, so a failure leaves an existing
  // buffer as it was. On success the old storage and its unread data are gone.
  std::unique_ptr<std::uint8_t[]> storage(new (std::nothrow) std::uint8_t[capacity]());
  if (!storage) return false;
  std::lock_guard lock(m_hCondition);
  m_pRB = std::move(storage);
  m_ulSize = capacity;
  m_ulWritePos = 0;
  m_ulReadPos = 0;
  return true;
}

void CQD_Net_RingBuffer::RB_Destroy() {
  std::lock_guard lock(m_hCondition);
  m_pRB.reset();
  m_ulSize = 0;
  m_ulWritePos = 0;
  m_ulReadPos = 0;
}

void CQD_Net_RingBuffer::RB_Clear() {
  std::lock_guard lock(m_hCondition);
  // Moves the reader up to the writer; the stored bytes stay until overwritten.
  m_ulReadPos = m_ulWritePos;
}

std::uint32_t CQD_Net_RingBuffer::RB_MAXSize() const {
  std::lock_guard lock(m_hCondition);
  return m_ulSize;
}

std::uint32_t CQD_Net_RingBuffer::ReadableLocked() const {
  if (m_ulReadPos == m_ulWritePos) return 0;
  if (m_ulReadPos < m_ulWritePos) return m_ulWritePos - m_ulReadPos;
  // Wrapped data runs to the end and on from 0: size 16, read 12 and write 4 give 4 + 16 - 12 = 8.
  return m_ulWritePos + m_ulSize - m_ulReadPos;
}

// Includes the byte that must stay free: an empty ring of 16 gives 16, but the largest plain write
// is 15.
std::uint32_t CQD_Net_RingBuffer::WritableLocked() const {
  if (m_ulWritePos >= m_ulReadPos) return m_ulReadPos + m_ulSize - m_ulWritePos;
  return m_ulReadPos - m_ulWritePos;
}

std::uint32_t CQD_Net_RingBuffer::RB_MaxReadSize() {
  std::lock_guard lock(m_hCondition);
  if (!m_pRB) {
    Platform::Log("RB error:m_pRB == NULL\n");
    return 0;
  }
  return ReadableLocked();
}

std::uint32_t CQD_Net_RingBuffer::RB_MaxWriteSize() {
  std::lock_guard lock(m_hCondition);
  if (!m_pRB) {
    Platform::Log("RB error:m_pRB == NULL\n");
    return 0;
  }
  return WritableLocked();
}

// Copies n bytes into the storage from pos on, wrapping to index 0 at the end.
void CQD_Net_RingBuffer::CopyIn(std::uint32_t pos, const std::uint8_t* src, std::uint32_t n) {
  // With size 16, pos 12 and n 8, 4 bytes go to the end and 4 to index 0.
  std::uint32_t first = std::min(n, m_ulSize - pos);
  std::memcpy(m_pRB.get() + pos, src, first);
  if (n > first) std::memcpy(m_pRB.get(), src + first, n - first);
}

void CQD_Net_RingBuffer::CopyOut(std::uint32_t pos, std::uint8_t* dst, std::uint32_t n) const {
  std::uint32_t first = std::min(n, m_ulSize - pos);
  std::memcpy(dst, m_pRB.get() + pos, first);
  if (n > first) std::memcpy(dst + first, m_pRB.get(), n - first);
}

bool CQD_Net_RingBuffer::RB_Write_X(const void* data, std::uint32_t n, std::uint32_t* written) {
  if (n == 0) {
    Platform::Log("RB error:write data len = 0 \n");
    return false;
  }
  std::lock_guard lock(m_hCondition);
  if (!m_pRB) Platform::Log("RB error:m_pRB == NULL\n");
  // >= rather than >: a write that filled the ring would make both positions equal, and the data
  // would count as empty.
  if (!m_pRB || n >= WritableLocked()) {
    Platform::Log("RB error:buffer is full,can not write any more\n");
    return false;
  }
  CopyIn(m_ulWritePos, static_cast<const std::uint8_t*>(data), n);
  // Summed in 64 bits so that it cannot wrap before the modulo.
  m_ulWritePos = static_cast<std::uint32_t>((std::uint64_t{m_ulWritePos} + n) % m_ulSize);
  if (written) *written = n;
  return true;
}

// Delivers all n bytes or none. An empty ring fails without a log line, unlike a ring with too
// little data.
bool CQD_Net_RingBuffer::RB_Read_X(void* dst, std::uint32_t n) {
  std::lock_guard lock(m_hCondition);
  if (!m_pRB) return false;
  std::uint32_t readable = ReadableLocked();
  if (readable == 0) return false;
  if (n == 0 || n > m_ulSize) {
    Platform::Log("RB error:read size error\n");
    return false;
  }
  if (n > readable) {
    Platform::Log("RB error:buffer is not enough data to read\n");
    return false;
  }
  CopyOut(m_ulReadPos, static_cast<std::uint8_t*>(dst), n);
  m_ulReadPos = static_cast<std::uint32_t>((std::uint64_t{m_ulReadPos} + n) % m_ulSize);
  return true;
}

// Leaves the read position alone, so the next read delivers the same bytes again.
bool CQD_Net_RingBuffer::RB_GetFirst_XB(void* dst, std::uint32_t n) {
  std::lock_guard lock(m_hCondition);
  if (!m_pRB) return false;
  std::uint32_t readable = ReadableLocked();
  if (readable == 0) return false;
  if (n == 0 || n > m_ulSize) {
    Platform::Log("RB error:get size error(0 or >m_ulSize)\n");
    return false;
  }
  if (n > readable) return false;
  CopyOut(m_ulReadPos, static_cast<std::uint8_t*>(dst), n);
  return true;
}

// A record is its 4-byte length word, then its data, padded to a multiple of 4. When it
// does not fit before the end, the length word stays at the end and the data goes on at
// index 0 (positions and capacities are multiples of 4, so the word never straddles).
bool CQD_Net_RingBuffer::RB_Write_X2(const void* data, std::uint32_t len, std::uint32_t* used) {
  if (len == 0) {
    Platform::Log("RB error:write data len = 0 \n");
    return false;
  }
  std::lock_guard lock(m_hCondition);
  std::uint64_t size = RecordSize(len);
  if (!m_pRB) Platform::Log("RB error:m_pRB == NULL\n");
  if (!m_pRB || size >= WritableLocked() || m_ulSize % 4 != 0) {
    Platform::Log("RB error:buffer is full,can not write any more\n");
    return false;
  }
  const auto* src = static_cast<const std::uint8_t*>(data);
  std::uint32_t s = static_cast<std::uint32_t>(size);
  std::uint32_t w = m_ulWritePos;
  std::uint32_t toEnd = m_ulSize - w;
  std::memcpy(m_pRB.get() + w, &len, 4);
  // A record that finishes exactly at the end takes the other branch: its second copy has 0 bytes
  // and the position becomes 0.
  if (w + s < m_ulSize) {
    std::memcpy(m_pRB.get() + w + 4, src, len);
    m_ulWritePos = w + s;
  } else {
    // Only the bytes that exist are copied: the padding may reach past the data's end.
    std::uint32_t before = std::min(toEnd - 4, len);
    // With size 32, w 24 and len 9, s is 16 and toEnd 8: 4 bytes follow the length word, 5 go to
    // index 0, and the position becomes 8.
    std::memcpy(m_pRB.get() + w + 4, src, before);
    std::memcpy(m_pRB.get(), src + before, len - before);
    m_ulWritePos = s - toEnd;
  }
  if (used) *used = s;
  return true;
}

bool CQD_Net_RingBuffer::RB_Read_X2(void* dst, std::uint32_t dstCapacity, std::uint32_t* len) {
  std::lock_guard lock(m_hCondition);
  if (!m_pRB) return false;
  std::uint32_t readable = ReadableLocked();
  if (readable == 0) return false;
  std::uint32_t l;
  std::memcpy(&l, m_pRB.get() + m_ulReadPos, 4);
  // Given out before the checks, so the caller learns the length even when the record is too big
  // for dst.
  if (len) *len = l;
  std::uint64_t size = RecordSize(l);
  if (size > m_ulSize) {
    Platform::Log("RB error:read size error\n");
    return false;
  }
  if (size > readable) {
    Platform::Log("RB error:buffer is not enough data to read\n");
    return false;
  }
  std::uint32_t s = static_cast<std::uint32_t>(size);
  std::uint32_t r = m_ulReadPos;
  std::uint32_t toEnd = m_ulSize - r;
  std::uint32_t next = r + s < m_ulSize ? r + s : s - toEnd;
  if (l > dstCapacity) {
    Platform::Log("RB error:record of %u bytes does not fit the reader's %u bytes, dropped\n", l, dstCapacity);
    // Skips the whole record; otherwise each later read with the same capacity would fail on it
    // again.
    m_ulReadPos = next;
    return false;
  }
  auto* out = static_cast<std::uint8_t*>(dst);
  if (r + s < m_ulSize) {
    std::memcpy(out, m_pRB.get() + r + 4, l);
  } else {
    std::uint32_t before = std::min(toEnd - 4, l);
    std::memcpy(out, m_pRB.get() + r + 4, before);
    std::memcpy(out + before, m_pRB.get(), l - before);
  }
  m_ulReadPos = next;
  return true;
}

// Length of the next record without taking it. 0 means there is none, since RB_Write_X2 refuses
// empty records. The lock is free again on return, so with several readers another may take that
// record first.
std::uint32_t CQD_Net_RingBuffer::RB_GetLen_X() {
  std::lock_guard lock(m_hCondition);
  if (!m_pRB || ReadableLocked() < 4) return 0;
  std::uint32_t l;
  std::memcpy(&l, m_pRB.get() + m_ulReadPos, 4);
  return l;
}
