/*
 * Builds the rows of the channel list from the box's table and the favourites, and moves a
 * selection through them. ChannelRows makes the rows, ChannelListModel::setRows takes them, and
 * move, selectChannel and typeDigit then change the selected index that chosen turns back into a
 * channel. The favourites functions work on plain vectors and keep no state.
 */
#include "viewer/QdChannelList.h"

#include <algorithm>
#include <climits>

#include "Platform/Numbers.h"

namespace viewer {

namespace {

std::optional<int> ChannelNumber(const std::string& text) { return Platform::ParseInt(text, 1, INT_MAX); }

}  // namespace

// Expects favourites without duplicates, as FavouritesFromStore returns them: a number listed
// twice would get two rows.
std::vector<ChannelRow> ChannelRows(const std::map<std::string, std::string>& table, const std::vector<int>& favourites,
                                    int playing) {
  // Keyed by number because the table is keyed by text, where "10" sorts before "9".
  std::map<int, std::string> byNumber;
  for (const auto& [ch, frq] : table) {
    if (auto n = ChannelNumber(ch)) byNumber.emplace(*n, frq);
  }
  std::vector<ChannelRow> rows;
  for (int f : favourites) {
    auto it = byNumber.find(f);
    // A favourite the box's table lacks gets no row but stays in the caller's favourites.
    if (it == byNumber.end()) continue;
    rows.push_back({f, it->second, true, f == playing});
  }
  for (const auto& [n, frq] : byNumber) {
    if (std::find(favourites.begin(), favourites.end(), n) != favourites.end()) continue;
    rows.push_back({n, frq, false, n == playing});
  }
  return rows;
}

std::vector<int> FavouritesFromStore(const std::vector<int>& stored) {
  std::vector<int> out;
  for (int n : stored) {
    if (n >= 1 && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  }
  return out;
}

// The result always has exactly slots entries: {7, 3} with 4 slots gives {7, 3, 0, 0}, and
// favourites beyond the slots are dropped from the end.
std::vector<int> FavouritesToStore(const std::vector<int>& favourites, std::size_t slots) {
  std::vector<int> out = FavouritesFromStore(favourites);
  if (out.size() > slots) out.resize(slots);
  out.resize(slots, 0);
  return out;
}

void ToggleFavourite(std::vector<int>& favourites, int channel) {
  if (channel < 1) return;
  auto it = std::find(favourites.begin(), favourites.end(), channel);
  if (it != favourites.end()) {
    favourites.erase(it);
  } else {
    favourites.push_back(channel);
  }
}

std::optional<int> NextFavourite(const std::vector<int>& favourites, int current) {
  if (favourites.empty()) return std::nullopt;
  auto it = std::find(favourites.begin(), favourites.end(), current);
  // The increment runs only when the channel was found, so the end iterator is never advanced.
  // After the last favourite it wraps: with {5, 9}, 9 leads to 5.
  if (it == favourites.end() || ++it == favourites.end()) return favourites.front();
  return *it;
}

void ChannelListModel::setRows(std::vector<ChannelRow> rows) {
  m_rows = std::move(rows);
  m_typed.clear();
  m_selected = m_rows.empty() ? -1 : 0;
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    if (m_rows[i].playing) {
      m_selected = static_cast<int>(i);
      break;
    }
  }
}

void ChannelListModel::move(int by) {
  m_typed.clear();
  // Without rows the upper bound below would be -1, under the lower bound 0, which std::clamp does
  // not allow.
  if (m_rows.empty()) return;
  m_selected = std::clamp(m_selected + by, 0, static_cast<int>(m_rows.size()) - 1);
}

void ChannelListModel::selectChannel(int channel) {
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    if (m_rows[i].channel == channel) m_selected = static_cast<int>(i);
  }
}

// With rows 120, 12 and 7, typing 1 selects 120 by its beginning, and a following 2 selects 12 as
// the exact number. When nothing matches, the selection stays and the digits are kept.
void ChannelListModel::typeDigit(int digit) {
  if (digit < 0 || digit > 9 || m_rows.empty()) return;
  // A fifth digit starts a new number instead of extending the old one.
  if (m_typed.size() >= 4) m_typed.clear();
  m_typed += static_cast<char>('0' + digit);
  // The exact number first, else the first whose number begins with what was typed.
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    if (std::to_string(m_rows[i].channel) == m_typed) {
      m_selected = static_cast<int>(i);
      return;
    }
  }
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    if (std::to_string(m_rows[i].channel).rfind(m_typed, 0) == 0) {
      m_selected = static_cast<int>(i);
      return;
    }
  }
}

std::optional<int> ChannelListModel::chosen() const {
  if (m_selected < 0 || m_selected >= static_cast<int>(m_rows.size())) return std::nullopt;
  return m_rows[static_cast<std::size_t>(m_selected)].channel;
}

}  // namespace viewer
