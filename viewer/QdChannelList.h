#pragma once
// The channel list over the picture: the box's channels from its frequency table (number
// and frequency), the favourites first, the playing one marked; moved through with the
// arrow keys, chosen with Enter, and found by typing its number. The favourites are the
// property store's favourite-channel list, kept with each box.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace viewer {

struct ChannelRow {
  int channel = 0;
  std::string frequency;
  bool favourite = false;
  bool playing = false;
  bool operator==(const ChannelRow&) const = default;
};

// The rows: the favourites the table has, in their order, then every other channel by
// number. Entries whose channel is not a number are left out.
std::vector<ChannelRow> ChannelRows(const std::map<std::string, std::string>& table, const std::vector<int>& favourites,
                                    int playing);

// The favourites in the store's form (a fixed number of slots, 0 for a free one) and back;
// a channel is listed once, numbers below 1 are no channel.
std::vector<int> FavouritesFromStore(const std::vector<int>& stored);
std::vector<int> FavouritesToStore(const std::vector<int>& favourites, std::size_t slots);
// The current channel in or out of the favourites (added at the end).
void ToggleFavourite(std::vector<int>& favourites, int channel);
// The favourite after the current channel (the first one when it is none of them); nothing
// without favourites.
std::optional<int> NextFavourite(const std::vector<int>& favourites, int current);

// The list's selection and type-ahead.
class ChannelListModel {
 public:
  void setRows(std::vector<ChannelRow> rows);  // selects the playing row (else the first)
  const std::vector<ChannelRow>& rows() const { return m_rows; }
  int selected() const { return m_selected; }  // -1 with no rows
  void move(int by);                           // up (-1) and down (+1), stopping at the ends
  void selectChannel(int channel);             // that channel's row, when it is listed
  // A digit typed: the typed number so far selects the first row whose number it starts.
  void typeDigit(int digit);
  void endTypeAhead() { m_typed.clear(); }
  const std::string& typed() const { return m_typed; }
  std::optional<int> chosen() const;  // the selected row's channel

 private:
  std::vector<ChannelRow> m_rows;
  int m_selected = -1;
  std::string m_typed;
};

}  // namespace viewer
