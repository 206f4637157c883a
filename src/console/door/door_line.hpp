// The door's line: the caller's bytes in and out, telnet or raw, its
// bound and its pacing. Keys are read only while the key queue has room
// and no faster than the InputAllowance; telnet commands are taken out
// and answered. Output for the caller's screen is escaped for telnet and
// goes after what waits; a new frame may follow once the line has taken
// the last one.
#pragma once

#include <optional>
#include <string>

#include "console/clock.hpp"
#include "console/door/input_allowance.hpp"
#include "console/door/telnet.hpp"
#include "console/door/transport.hpp"

namespace talav::door {

class DoorLine {
 public:
  DoorLine(Transport& transport, bool telnet, ClockReader now);

  // The telnet opening, on a telnet line.
  void Open();
  // Bytes for the caller's screen, after what waits; they never wait
  // themselves. Throws LineClosed.
  void Send(std::string bytes);
  // The last bytes of the session, all sent as long as the caller takes them.
  void SendLast(std::string bytes);
  // Whether the next frame may go now.
  bool ReadyForMore() { return transport_.ReadyForMore(); }
  // Sleeps until the caller sends, the line can take more, a signal comes
  // or `until` passes; appends the caller's data bytes (telnet's commands
  // taken out) to `data`, at most `keyRoom` of them. Throws LineClosed.
  void Read(std::optional<Clock::time_point> until, std::size_t keyRoom, bool frameWaiting, std::string& data);
  // The telnet answers owed to the caller for what was read.
  void SendReplies();

  bool Telnet() const { return telnet_; }
  TelnetFilter& telnet() { return filter_; }
  Transport& transport() { return transport_; }
  const Transport& transport() const { return transport_; }

 private:
  std::string Escaped(std::string bytes) const;

  Transport& transport_;
  bool telnet_;
  ClockReader now_;
  TelnetFilter filter_;
  InputAllowance allowance_;
};

}  // namespace talav::door
