// Centring the grid and the notice of a terminal that is too small.
#include "frontends/terminal/grid_layout.hpp"

#include <algorithm>

#include "console/screen.hpp"

namespace talav::terminal {

GridPlace PlaceGrid(int terminalRows, int terminalColumns, int gridRows) {
  if (terminalRows < gridRows || terminalColumns < kColumns) return {};
  return {true, (terminalRows - gridRows) / 2, (terminalColumns - kColumns) / 2};
}

std::vector<NoticeLine> TooSmallNotice(int terminalRows, int terminalColumns, int gridRows) {
  const std::wstring size = L"80\u00D7" + std::to_wstring(gridRows);
  std::vector<std::wstring> lines = {L"Terminal too small", L"needs " + size};
  if (terminalRows < 2) lines = {size};
  std::vector<NoticeLine> notice;
  const int count = static_cast<int>(lines.size());
  const int top = std::max(0, (terminalRows - count) / 2);
  for (int n = 0; n < count; ++n) {
    const int width = static_cast<int>(lines[n].size());
    notice.push_back({top + n, std::max(0, (terminalColumns - width) / 2), lines[n]});
  }
  return notice;
}

}  // namespace talav::terminal
