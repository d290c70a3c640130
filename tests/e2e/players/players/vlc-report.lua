-- Prints, every 100 ms, VLC's counters of the input: "zarnex-vlc" followed by the
-- pictures displayed and lost and the audio buffers played and lost.
while true do
  local input = vlc.object.input()
  if input then
    local s = vlc.input.item():stats()
    io.stdout:write(string.format("zarnex-vlc %d %d %d %d\n", s.displayed_pictures, s.lost_pictures, s.played_abuffers, s.lost_abuffers))
    io.stdout:flush()
  end
  vlc.misc.mwait(vlc.misc.mdate() + 100000)
end
